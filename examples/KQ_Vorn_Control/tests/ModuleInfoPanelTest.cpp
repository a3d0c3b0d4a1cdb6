/*
 * These tests press the dialog's two module-info buttons against a simulated line and compare the
 * edit texts, the simulator's request log and the recorded message boxes. A test calls
 * ConnectModule first, which opens the port, sets the dialog's module and clears the log. Model
 * and Version then click a button and return what its edit shows. The failure cases fill the edits
 * first, so that an empty text proves they were cleared.
 */
#include <gtest/gtest.h>

#include <string>

#include "DialogTestSupport.h"
#include "Resource.h"
#include "PanelFixture.h"

namespace {

using kqtest::Click;

class ModuleInfoPanelTest : public kqtest::PanelFixture {
 protected:
  // Changes the simulated record of module 10, whatever module the dialog is set to. A failed
  // ASSERT here ends this helper, not the calling test.
  void SetIdentity(const corvane::sim::ModuleIdentity& identity) {
    ASSERT_TRUE(line.Update(10, [&](corvane::sim::ModuleState& m) { m.identity = identity; }));
  }
  std::string Model() {
    Click(*dlg, IDC_BTN_MODULE_MODEL);
    return dlg->GetDlgItemText(IDC_EDIT_MODULE_MODEL);
  }
  std::string Version() {
    Click(*dlg, IDC_BTN_MODULE_VERSION);
    return dlg->GetDlgItemText(IDC_EDIT_MODULE_VERSION);
  }
};

// One record as the module holds it, with the two edit texts it must produce.
struct IdentityCase {
  uint16_t board;
  uint8_t boardVersion, boardRevision;
  uint8_t softVersion, softRevision, pld;
  const char* model;
  const char* version;
};

TEST_F(ModuleInfoPanelTest, ShowsTheModulesRecordInItsExactFormats) {
  // A software revision of 100 or more carries into the version: 1 and 123 show as 2.23, 255 and
  // 255 as 257.55. The board revision is padded to two digits, and a PLD value of 0 reads DNP
  // instead of a hex number.
  const IdentityCase cases[] = {
      {1234, 1, 2, 3, 10, 0, "板型号: SN1234 \r\nPCB硬件版本:1.02 \r\n",
       "模块软件版本： 3.10 \r\n模块PLD版本：  DNP"},
      {0, 2, 5, 1, 123, 0x2B, "板型号: SN0 \r\nPCB硬件版本:2.05 \r\n",
       "模块软件版本： 2.23 \r\n模块PLD版本：  0x2b"},
      {65535, 0, 0, 255, 255, 0xFF, "板型号: SN65535 \r\nPCB硬件版本:0.00 \r\n",
       "模块软件版本： 257.55 \r\n模块PLD版本：  0xff"},
      {7, 10, 99, 0, 1, 0x01, "板型号: SN7 \r\nPCB硬件版本:10.99 \r\n",
       "模块软件版本： 0.01 \r\n模块PLD版本：  0x1"},
  };
  // Connecting once is enough, because each press reads the record afresh.
  ConnectModule(10);
  for (const IdentityCase& c : cases) {
    SCOPED_TRACE(c.model);
    corvane::sim::ModuleIdentity identity;
    identity.boardNumber = c.board;
    identity.boardVersion = c.boardVersion;
    identity.boardRevision = c.boardRevision;
    identity.softVersion = c.softVersion;
    identity.softRevision = c.softRevision;
    identity.pldVersion = c.pld;
    SetIdentity(identity);
    // Each press replaces the whole text of its edit.
    EXPECT_EQ(Model(), c.model);
    EXPECT_EQ(Version(), c.version);
  }
  EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(ModuleInfoPanelTest, AddressesTheDialogsModuleNotTheIdEdit) {
  ConnectModule(3);
  // Only the edit now says 10; m_nModuleID stays 3, and the requests must follow it.
  dlg->SetDlgItemInt(IDC_EDIT_MODULE_ID, 10);
  Model();
  Version();
  EXPECT_EQ(Requests(), (std::vector<std::string>{"module 3: read manufacturing record", "module 3: read PLD version",
                                                  "module 3: read software version"}));
}

// A failed read must not leave an earlier module's numbers, nor zeros that
// were never read, looking like this module's.
TEST_F(ModuleInfoPanelTest, FailedReadEmptiesTheEdit) {
  ConnectModule(10);
  ASSERT_FALSE(Model().empty());
  ASSERT_FALSE(Version().empty());

  struct {
    const char* what;
    int moduleId;
    bool portOpen;
  } const failures[] = {
      {"port closed", 10, false},
      {"no module chosen yet", -1, true},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.what);
    // Reopens the port and resets m_nModuleID, both of which the previous case may have spoiled.
    ConnectModule(10);
    ASSERT_FALSE(Model().empty());
    if (!f.portOpen) KQ_MVD_Light_Disconnect();
    dlg->m_nModuleID = f.moduleId;
    EXPECT_EQ(Model(), "");
    EXPECT_EQ(Version(), "");
  }
  EXPECT_TRUE(boxes.Texts().empty());
}

// Module 5 is not on the line: each read waits out the reply time.
TEST_F(ModuleInfoPanelTest, SilentModuleEmptiesTheEdit) {
  ConnectModule(10);
  ASSERT_FALSE(Version().empty());
  dlg->m_nModuleID = 5;
  line.ClearLog();
  EXPECT_EQ(Version(), "");
  // A single request: once the PLD read fails, the software version is not asked for.
  EXPECT_EQ(Requests(), std::vector<std::string>{"module 5: read PLD version (no such module)"});
}

}  // namespace
