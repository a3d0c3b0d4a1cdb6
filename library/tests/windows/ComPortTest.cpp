// libCorvane.dll on a COM port: corvane-sim runs natively behind a COM port
// of the Wine prefix, and behind ser2net's TCP port (with-sim.sh starts
// both). Through the exports and through the line interface.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Corvane.h"
#include "UnderWine.h"
#include "corvane/line.h"

namespace {

int TestCom() {
  const char* n = std::getenv("CORVANE_TEST_COM");
  return n ? std::atoi(n) : 0;
}

std::string TestTcp() {
  const char* url = std::getenv("CORVANE_TEST_TCP");
  return url ? url : "";
}

// Asks with-sim.sh to unplug ("unplug") or plug in ("replug") the COM
// port's simulator, and waits until it has (5 s at most).
bool Plug(const char* what) {
  const char* control = std::getenv("CORVANE_TEST_CONTROL");
  if (!control) return false;
  const std::string request = std::string(control) + "\\" + what;
  HANDLE file = ::CreateFileA(request.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(file);
  for (int i = 0; i < 500; ++i) {
    if (::GetFileAttributesA(request.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    ::Sleep(10);
  }
  return false;
}

// CPU time of this process, user and kernel.
std::chrono::milliseconds CpuTime() {
  FILETIME created, exited, kernel, user;
  ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto ticks = [](FILETIME f) {
    return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
  };
  return std::chrono::milliseconds((ticks(kernel) + ticks(user)) / 10000);
}

class ComPort : public ::testing::Test {
 protected:
  void SetUp() override {
    com = TestCom();
    if (com == 0) GTEST_SKIP() << "needs a simulator behind a COM port (with-sim.sh)";
  }
  void TearDown() override { KQ_MVD_Light_Disconnect(); }
  int com = 0;
};

TEST_F(ComPort, ExportsConnectSetAndReadBack) {
  ASSERT_EQ(KQ_MVD_Light_Set_PortNum_Config(com), 1);
  ASSERT_EQ(KQ_MVD_ComPort_Connect(), 1);
  ASSERT_EQ(KQ_MVD_Light_Slave_Connect(3), 3);  // the module it made current

  for (int channel = 0; channel < 4; ++channel) {
    SCOPED_TRACE(channel);
    int value = -1;
    EXPECT_EQ(KQ_MVD_Light_Set_Intensity(3, channel, 40 + channel), 1);
    EXPECT_EQ(KQ_MVD_Light_Get_Intensity(3, channel, &value), 1);
    EXPECT_EQ(value, 40 + channel);
    EXPECT_EQ(KQ_MVD_Light_Set_TriggerDelay(3, channel, 1000 + channel), 1);
    EXPECT_EQ(KQ_MVD_Light_Get_TriggerDelay(3, channel, &value), 1);
    EXPECT_EQ(value, 1000 + channel);
  }
  int code = -1, mode = -1;
  EXPECT_EQ(KQ_MVD_Light_Get_Baudrate(3, &code), 1);
  EXPECT_EQ(code, 1);  // 9600 bit/s
  EXPECT_EQ(KQ_MVD_Light_Get_CommMod(3, &mode), 1);
}

// A program built with MSVC finds the two functions of C++ linkage under
// MSVC's names; they are the same functions as the GCC names.
TEST_F(ComPort, TheMsvcNamesAreTheSameFunctions) {
  HMODULE dll = ::GetModuleHandleW(L"libCorvane.dll");
  ASSERT_NE(dll, nullptr);
  using Getter = int (*)(int, int*);
  const struct {
    const char* msvc;
    Getter direct;
  } names[] = {
      {"?KQ_MVD_Light_Get_Baudrate@@YAHHPEAH@Z", &KQ_MVD_Light_Get_Baudrate},
      {"?KQ_MVD_Light_Get_CommMod@@YAHHPEAH@Z", &KQ_MVD_Light_Get_CommMod},
  };
  ASSERT_EQ(KQ_MVD_Light_Set_PortNum_Config(com), 1);
  ASSERT_EQ(KQ_MVD_ComPort_Connect(), 1);
  for (const auto& n : names) {
    SCOPED_TRACE(n.msvc);
    auto found = reinterpret_cast<Getter>(reinterpret_cast<void*>(::GetProcAddress(dll, n.msvc)));
    ASSERT_NE(found, nullptr);
    int viaMsvcName = -1, direct = -2;
    EXPECT_EQ(found(10, &viaMsvcName), 1);
    EXPECT_EQ(n.direct(10, &direct), 1);
    EXPECT_EQ(viaMsvcName, direct);
  }
}

TEST_F(ComPort, ScanFindsTheModulesOfTheLine) {
  ASSERT_EQ(KQ_MVD_Light_Set_PortNum_Config(com), 1);
  ASSERT_EQ(KQ_MVD_ComPort_Connect(), 1);
  int ids[32] = {};
  int count = 0;
  ASSERT_EQ(KQ_MVD_Light_Get_AllSlaveIP(ids, &count), 1);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(ids[0], 3);
  EXPECT_EQ(ids[1], 10);
}

// A module that is not on the line costs its read timeouts, waited in the
// port's own timeouts, not by spinning.
TEST_F(ComPort, ASilentModuleFailsWithoutBusyWaiting) {
  ASSERT_EQ(KQ_MVD_Light_Set_PortNum_Config(com), 1);
  ASSERT_EQ(KQ_MVD_ComPort_Connect(), 1);
  auto wallStart = std::chrono::steady_clock::now();
  auto cpuStart = CpuTime();
  int value = -1;
  EXPECT_EQ(KQ_MVD_Light_Get_Intensity(7, 0, &value), 0);
  auto wall = std::chrono::steady_clock::now() - wallStart;
  auto cpu = CpuTime() - cpuStart;
  EXPECT_EQ(value, -1);
  EXPECT_GE(wall, std::chrono::milliseconds(500)) << "gave up before the module had its time";
  EXPECT_LT(cpu * 4, wall) << "the wait used the processor";
}

TEST_F(ComPort, LineOpensByNumberNameAndDeviceName) {
  const std::string number = std::to_string(com);
  for (const std::string& port : {"COM" + number, "\\\\.\\COM" + number}) {
    SCOPED_TRACE(port);
    corvane_line* line = nullptr;
    ASSERT_EQ(corvane_line_open(port.c_str(), 9600, &line), CORVANE_OK);
    int value = -1;
    EXPECT_EQ(corvane_set_intensity(line, 10, 2, 99), CORVANE_OK);
    EXPECT_EQ(corvane_get_intensity(line, 10, 2, &value), CORVANE_OK);
    EXPECT_EQ(value, 99);
    EXPECT_EQ(corvane_ping(line, 7), CORVANE_ERR_NO_ANSWER);
    int ids[31], count = 0;
    EXPECT_EQ(corvane_scan(line, ids, &count), CORVANE_OK);
    EXPECT_EQ(count, 2);
    corvane_line_close(line);
  }
}

TEST_F(ComPort, StatusOfPortsThatCannotBeOpened) {
  const struct {
    std::string port;
    int status;
  } cases[] = {
      {"COM251", CORVANE_ERR_NO_PORT},           // no such device
      {"\\\\.\\NoSuchDevice", CORVANE_ERR_NO_PORT},
      {"NUL", CORVANE_ERR_NO_PORT},              // a device, but no serial port
      {"tcp://127.0.0.1:1", CORVANE_ERR_NO_PORT},  // nothing listens
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    corvane_line* line = reinterpret_cast<corvane_line*>(1);
    EXPECT_EQ(corvane_line_open(c.port.c_str(), 9600, &line), c.status);
    EXPECT_EQ(line, nullptr);
  }
}

// The adapter goes while the line is open: the call that sees it and every
// later one fail as lost, at once, until it is back; the next call then
// reopens the port by itself.
TEST_F(ComPort, AnUnpluggedPortIsLostUntilItIsBack) {
  corvane_line* line = nullptr;
  ASSERT_EQ(corvane_line_open(("COM" + std::to_string(com)).c_str(), 9600, &line), CORVANE_OK);
  ASSERT_EQ(corvane_set_intensity(line, 3, 0, 11), CORVANE_OK);
  ASSERT_TRUE(Plug("unplug"));
  int value = -1;
  EXPECT_EQ(corvane_get_intensity(line, 3, 0, &value), CORVANE_ERR_LINE_LOST);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(corvane_get_intensity(line, 3, 0, &value), CORVANE_ERR_LINE_LOST);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500))
      << "a lost line waits for nothing";
  ASSERT_TRUE(Plug("replug"));
  EXPECT_EQ(corvane_get_intensity(line, 3, 0, &value), CORVANE_OK);
  corvane_line_close(line);
}

// Windows refuses a second open of a port that is open; Wine does not.
TEST_F(ComPort, APortThatIsOpenIsBusy) {
  if (UnderWine()) GTEST_SKIP() << "Wine does not refuse a second open of a COM port";
  const std::string port = "COM" + std::to_string(com);
  corvane_line* line = nullptr;
  ASSERT_EQ(corvane_line_open(port.c_str(), 9600, &line), CORVANE_OK);
  corvane_line* second = nullptr;
  EXPECT_EQ(corvane_line_open(port.c_str(), 9600, &second), CORVANE_ERR_BUSY);
  ASSERT_EQ(KQ_MVD_Light_Set_PortNum_Config(com), 1);
  EXPECT_EQ(KQ_MVD_ComPort_Connect(), 0);
  corvane_line_close(line);
}

// Winsock: a serial server's raw TCP port.
TEST_F(ComPort, LineThroughASerialServer) {
  const std::string url = TestTcp();
  if (url.empty()) GTEST_SKIP() << "ser2net is not installed";
  corvane_line* line = nullptr;
  ASSERT_EQ(corvane_line_open(url.c_str(), 9600, &line), CORVANE_OK);
  int value = -1;
  EXPECT_EQ(corvane_ping(line, 3), CORVANE_OK);
  EXPECT_EQ(corvane_set_strobe_duration(line, 3, 1, 4321), CORVANE_OK);
  EXPECT_EQ(corvane_get_strobe_duration(line, 3, 1, &value), CORVANE_OK);
  EXPECT_EQ(value, 4321);
  EXPECT_EQ(corvane_ping(line, 7), CORVANE_ERR_NO_ANSWER);
  corvane_line* second = nullptr;
  EXPECT_EQ(corvane_line_open(url.c_str(), 9600, &second), CORVANE_ERR_BUSY);
  corvane_line_close(line);
}

// Lines on two threads at once: each reply goes to its own call.
TEST_F(ComPort, TwoThreadsShareALine) {
  corvane_line* line = nullptr;
  ASSERT_EQ(corvane_line_open(("COM" + std::to_string(com)).c_str(), 9600, &line), CORVANE_OK);
  std::vector<std::thread> threads;
  int wrong[2] = {0, 0};
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        int value = -1, written = (t * 100 + i) % 256;
        if (corvane_set_intensity(line, 3, t, written) != CORVANE_OK ||
            corvane_get_intensity(line, 3, t, &value) != CORVANE_OK || value != written)
          ++wrong[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong[0] + wrong[1], 0);
  corvane_line_close(line);
}

}  // namespace
