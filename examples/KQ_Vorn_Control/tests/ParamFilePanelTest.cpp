#include <gtest/gtest.h>
#include <unistd.h>

#include <QGuiApplication>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "DialogTestSupport.h"
#include "Resource.h"
#include "PanelFixture.h"

namespace {

namespace fs = std::filesystem;
using kqtest::Click;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program runs in `dir` for the object's lifetime, as if started there.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
  ~WorkingDirectory() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

class ParamFilePanelTest : public kqtest::PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    workDir_ = fs::path(PortDir()) / "work";
    fs::create_directory(workDir_);
  }
  fs::path File() const { return workDir_ / "Option.ini"; }
  int LibraryPort() const {
    int port = 0;
    KQ_MVD_Light_Get_PortNum_Config(&port);
    return port;
  }
  // The module the library pings for its presence check.
  std::vector<std::string> PingTarget() {
    line.ClearLog();
    KQ_MVD_Slave_ConnectSts();
    return Requests();
  }

  fs::path workDir_;
};

TEST_F(ParamFilePanelTest, SaveWritesTheDialogsModuleToOptionIniInTheWorkingDirectory) {
  ASSERT_TRUE(line.Update(10, [](corvane::sim::ModuleState& m) { m.channels[2].intensity = 200; }));
  ConnectModule(10);
  // Changed since the connection: the save still names module 10.
  dlg->SetDlgItemInt(IDC_EDIT_MODULE_ID, 3);
  dlg->SetDlgItemInt(IDC_EDIT_PORT, 4);
  const bool hadOwnFile = fs::exists("Option.ini");  // in the test's own folder
  {
    WorkingDirectory inWork(workDir_);
    Click(*dlg, IDC_BTN_SAVE_FILE);
  }
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"参数保存成功!"});
  EXPECT_EQ(dlg->m_nComPort, 4);
  const std::string saved = ReadFile(File());
  EXPECT_NE(saved.find("[SlaveIP=10]"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("[SlaveIP=3]"), std::string::npos) << saved;
  EXPECT_NE(saved.find("COM=3"), std::string::npos) << saved;
  EXPECT_NE(saved.find("CH2Intesity=200"), std::string::npos) << saved;
  // The presence ping, then four reads per channel, all of module 10.
  const std::vector<std::string> requests = Requests();
  ASSERT_EQ(requests.size(), 17u);
  EXPECT_EQ(requests[0], "module 10: ping");
  for (const std::string& r : requests) EXPECT_EQ(r.rfind("module 10: ", 0), 0u) << r;
  if (!hadOwnFile) {
    EXPECT_FALSE(fs::exists("Option.ini"));
  }
}

TEST_F(ParamFilePanelTest, LoadTakesTheIdEditsSectionFromTheWorkingDirectory) {
  std::ofstream(File()) << "[SlaveIP=10]\r\nCOM=3\r\nBaudrate=9600\r\nDesID=10\r\n"
                        << "[SlaveIP=5]\r\nCOM=7\r\nBaudrate=38400\r\nDesID=5\r\n";
  ConnectModule(10);
  dlg->SetDlgItemInt(IDC_EDIT_MODULE_ID, 5);
  {
    WorkingDirectory inWork(workDir_);
    Click(*dlg, IDC_BTN_LOAD_FILE);
  }
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"参数载入成功!"});
  EXPECT_EQ(dlg->m_nModuleID, 5);
  EXPECT_EQ(LibraryPort(), 7);
  // Loading sends nothing; the presence check now asks for module 5.
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(PingTarget(), std::vector<std::string>{"module 5: ping (no such module)"});
  // The line speed takes effect at the next opening.
  KQ_MVD_Light_Set_PortNum_Config(3);
  EXPECT_EQ(line.HostSpeed(), 38400);
}

TEST_F(ParamFilePanelTest, SaveWithoutAnAnsweringModuleLeavesTheFileAlone) {
  struct {
    const char* what;
    bool portOpen;
  } const cases[] = {{"port closed", false}, {"current module silent", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.Clear();
    ConnectModule(10);
    if (c.portOpen)
      KQ_MVD_Light_Slave_Connect(5);
    else
      KQ_MVD_Light_Disconnect();
    dlg->SetDlgItemInt(IDC_EDIT_PORT, 6);
    {
      WorkingDirectory inWork(workDir_);
      Click(*dlg, IDC_BTN_SAVE_FILE);
    }
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"模块没有连接上!"});
    EXPECT_EQ(dlg->m_nComPort, 6);
    EXPECT_FALSE(fs::exists(File()));
  }
}

// The module answers but the file cannot be written (a folder has its
// name): the user is told the save failed.
TEST_F(ParamFilePanelTest, SaveThatCannotWriteTheFileShowsTheFailureText) {
  fs::create_directory(File());
  ConnectModule(10);
  {
    WorkingDirectory inWork(workDir_);
    Click(*dlg, IDC_BTN_SAVE_FILE);
  }
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"参数保存失败!"});
  EXPECT_EQ(Requests().size(), 17u);  // the presence ping and the 16 reads
  EXPECT_TRUE(fs::is_empty(File()));
}

// The library would take any number and make it its current module, which
// no module can answer to; the program refuses such an ID with the failure text.
TEST_F(ParamFilePanelTest, FileButtonsRefuseAnIdNoModuleCanHave) {
  std::ofstream(File()) << "[SlaveIP=0]\r\nCOM=9\r\n";
  ConnectModule(10);
  dlg->SetDlgItemText(IDC_EDIT_MODULE_ID, "abc");
  {
    WorkingDirectory inWork(workDir_);
    Click(*dlg, IDC_BTN_LOAD_FILE);
    dlg->m_nModuleID = -1;  // as before any module was chosen
    Click(*dlg, IDC_BTN_SAVE_FILE);
  }
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"参数载入失败!", "参数保存失败!"}));
  EXPECT_EQ(LibraryPort(), 3);
  EXPECT_EQ(ReadFile(File()), "[SlaveIP=0]\r\nCOM=9\r\n");
  EXPECT_EQ(PingTarget(), std::vector<std::string>{"module 10: ping"});
}

// A working directory longer than the path buffer is refused, not cut to a
// shorter path that names another folder.
TEST_F(ParamFilePanelTest, WorkingDirectoryTooLongForThePathBufferIsRefused) {
  fs::path deep = workDir_;
  while (deep.string().size() < 300) deep /= std::string(40, 'd');
  fs::create_directories(deep);
  ConnectModule(10);
  {
    WorkingDirectory inDeep(deep);
    Click(*dlg, IDC_BTN_LOAD_FILE);
    Click(*dlg, IDC_BTN_SAVE_FILE);
  }
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"参数载入失败!", "参数保存失败!"}));
  EXPECT_EQ(Requests(), std::vector<std::string>{"module 10: ping"});
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(PortDir()))
    EXPECT_NE(entry.path().filename(), "Option.ini") << entry.path();
}

// The wait cursor covers the line's work, not the box the user must answer.
TEST_F(ParamFilePanelTest, MessagesShowWithoutTheWaitCursor) {
  std::vector<bool> waitCursorOverBox;
  const ui::MessageBoxFunction recorder = ui::SetMessageBoxFunction(
      [&](const ui::MessageBoxRequest&) { waitCursorOverBox.push_back(QGuiApplication::overrideCursor() != nullptr); });
  ConnectModule(10);
  {
    WorkingDirectory inWork(workDir_);
    Click(*dlg, IDC_BTN_SAVE_FILE);
    Click(*dlg, IDC_BTN_LOAD_FILE);
    KQ_MVD_Light_Disconnect();
    Click(*dlg, IDC_BTN_SAVE_FILE);
  }
  ui::SetMessageBoxFunction(recorder);
  EXPECT_EQ(waitCursorOverBox, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(ParamFilePanelTest, FlashGoesToTheIdEditsModuleWithoutAWord) {
  struct {
    const char* edit;
    int moduleId;
    std::vector<std::string> requests;
  } const cases[] = {
      {"0", 0, {}},
      {"abc", 0, {}},
      {"3", 3, {"module 3: save settings to flash"}},
  };
  ConnectModule(10);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit);
    line.ClearLog();
    dlg->SetDlgItemText(IDC_EDIT_MODULE_ID, c.edit);
    Click(*dlg, IDC_BTN_SAVE_FLASH);
    EXPECT_EQ(dlg->m_nModuleID, c.moduleId);
    EXPECT_EQ(Requests(), c.requests);
  }
  EXPECT_TRUE(boxes.Texts().empty());
}

}  // namespace
