// Opening, reopening and closing the port; device names; exclusive access.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "CorvaneApp.h"
#include "LineFacts.h"
#include "PtyPeer.h"
#include "Terminal.h"

using namespace corvane::test;
namespace serial = corvane::serial;

namespace {

// The literal stands for \\.\COM10, the form Windows needs from port 10 on. The number is only
// formatted, not checked, so 0 and -2 get names too.
TEST(PortNames, ShortFormUpToNineLongFormFromTen) {
  EXPECT_EQ(corvane::PortName(9), "COM9");
  EXPECT_EQ(corvane::PortName(10), "\\\\.\\COM10");
  EXPECT_EQ(corvane::PortName(0), "COM0");
  EXPECT_EQ(corvane::PortName(-2), "COM-2");
}

TEST(PortNames, DevicePathFollowsThePortFolder) {
  ::unsetenv("CORVANE_PORT_DIR");
  // Ports count from 1 and ttyS devices from 0, so port 10 is ttyS9. Numbers below 1 have no
  // device and give an empty path.
  EXPECT_EQ(corvane::DevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(corvane::DevicePath(10), "/dev/ttyS9");
  EXPECT_EQ(corvane::DevicePath(0), "");
  EXPECT_EQ(corvane::DevicePath(-1), "");
  ::setenv("CORVANE_PORT_DIR", "/tmp/ports", 1);
  // In a port folder the number is used unshifted, and the name stays short above nine, unlike
  // PortName.
  EXPECT_EQ(corvane::DevicePath(3), "/tmp/ports/COM3");
  EXPECT_EQ(corvane::DevicePath(12), "/tmp/ports/COM12");
  ::unsetenv("CORVANE_PORT_DIR");
}

TEST(Port, FreshStateHasDefaultsAndNoPort) {
  CCorvaneApp app;
  // Starts at 0 so that the 1 expected below can only come from the call.
  int port = 0;
  EXPECT_EQ(app.KQ_MVD_Light_Get_PortNum_Config(&port), 1);
  EXPECT_EQ(port, 1);
  EXPECT_EQ(app.m_nBaudrate, 9600);
  EXPECT_EQ(app.m_nDesID, 10);
  EXPECT_TRUE(app.m_arrSlaveParam.empty());
  EXPECT_FALSE(app.IsPortOpen());
}

TEST(Port, CommandsWithNoPortFailAtOnceAndWriteNothing) {
  PtyPeer peer;
  CCorvaneApp app;
  app.m_nPortNum = peer.portNumber();  // configured, never opened
  EXPECT_EQ(app.KQ_MVD_Slave_ConnectSts(), 0);
  // Waits a while for a frame, since bytes sent by mistake could arrive after the call has
  // returned.
  EXPECT_FALSE(peer.WaitForFrames(1, 200));
}

TEST(Port, OpensConfiguresAndReopens) {
  PtyPeer peer;
  CCorvaneApp app;
  EXPECT_EQ(app.KQ_MVD_Light_Set_PortNum_Config(peer.portNumber()), 1);
  EXPECT_TRUE(app.IsPortOpen());
  EXPECT_EQ(app.KQ_MVD_ComPort_Connect(), 1) << "reopening closes the open port first";
  EXPECT_EQ(app.KQ_MVD_Light_Disconnect(), 1);
  EXPECT_FALSE(app.IsPortOpen());
  EXPECT_EQ(app.KQ_MVD_Light_Disconnect(), 1) << "twice in a row";
  EXPECT_EQ(app.KQ_MVD_ComPort_Connect(), 1) << "and open again after closing";
}

TEST(Port, MissingPortFailsAndKeepsTheNewNumber) {
  PtyPeer peer;
  CCorvaneApp app;
  ASSERT_EQ(app.KQ_MVD_Light_Set_PortNum_Config(peer.portNumber()), 1);
  EXPECT_EQ(app.KQ_MVD_Light_Set_PortNum_Config(7), 0);
  EXPECT_FALSE(app.IsPortOpen()) << "the open port was closed before the failed open";
  int port = 0;
  app.KQ_MVD_Light_Get_PortNum_Config(&port);
  // The getter reports the number last configured, whether or not that port opened.
  EXPECT_EQ(port, 7);
  for (int n : {0, -1}) EXPECT_EQ(app.KQ_MVD_Light_Set_PortNum_Config(n), 0) << n;
}

// flock locks belong to the open file description, not to the process. Two separate opens in this
// one process therefore conflict just as two programs would, both for the holder here and for the
// second app below.
TEST(Port, APortHeldElsewhereDoesNotOpen) {
  PtyPeer peer;
  int holder = ::open(peer.linkPath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  CCorvaneApp app;
  app.m_nPortNum = peer.portNumber();
  EXPECT_EQ(app.KQ_MVD_ComPort_Connect(), 0);
  EXPECT_FALSE(app.IsPortOpen());
  ::close(holder);
  EXPECT_EQ(app.KQ_MVD_ComPort_Connect(), 1) << "free again once the holder lets go";
  CCorvaneApp second;
  second.m_nPortNum = peer.portNumber();
  EXPECT_EQ(second.KQ_MVD_ComPort_Connect(), 0) << "and now we hold it";
}

TEST(Port, ANonTerminalOrAnUnsupportedSpeedIsRefused) {
  PtyPeer peer;
  // An ordinary file under a port's name can be opened, but it has no terminal settings.
  std::string file = peer.dir() + "/COM4";
  { FILE* f = std::fopen(file.c_str(), "w"); std::fclose(f); }
  CCorvaneApp app;
  app.m_nPortNum = 4;
  EXPECT_EQ(app.KQ_MVD_ComPort_Connect(), 0);
  EXPECT_FALSE(app.IsPortOpen());
  app.m_nPortNum = peer.portNumber();
  app.m_nBaudrate = 12345;
  EXPECT_EQ(app.KQ_MVD_ComPort_Connect(), 0);
  EXPECT_FALSE(app.IsPortOpen());
  app.m_nBaudrate = 115200;
  // The same object must open normally after both refusals, so a refused attempt may not leave the
  // port locked.
  EXPECT_EQ(app.KQ_MVD_ComPort_Connect(), 1);
}

// What another program set on the terminal before us: cooked input with
// echo, 7 data bits, even parity, two stop bits, 4800 bit/s.
termios DistinctSettings(int fd) {
  termios t{};
  EXPECT_EQ(::tcgetattr(fd, &t), 0);
  t.c_lflag |= ICANON | ECHO;
  // The character size is a field of several bits, so it is cleared first: CS7 or-ed onto CS8
  // would still read as CS8.
  t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB;
  t.c_iflag |= IXON | IXOFF;
  ::cfsetispeed(&t, B4800);
  ::cfsetospeed(&t, B4800);
  EXPECT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);
  // tcsetattr reports success if it could make even one of the changes, so the settings are read
  // back. The caller then compares with what the terminal really holds, not with what was asked
  // for.
  EXPECT_EQ(::tcgetattr(fd, &t), 0);
  return t;
}

// Compares field by field, because a memcmp of the whole struct would also cover padding. The
// speeds go through their accessors, as where they are stored depends on the platform.
bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && ::cfgetispeed(&a) == ::cfgetispeed(&b) &&
         ::cfgetospeed(&a) == ::cfgetospeed(&b) && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(Port, ClosingPutsBackTheSettingsTheTerminalHad) {
  PtyPeer peer;
  // Settings belong to the terminal, not to a descriptor, so this second one sees what the app
  // sets and restores. It takes no flock, which would keep the app from opening the port.
  int other = ::open(peer.linkPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(other, 0);
  const termios before = DistinctSettings(other);
  CCorvaneApp app;
  termios now{};

  ASSERT_EQ(app.KQ_MVD_Light_Set_PortNum_Config(peer.portNumber()), 1);
  ASSERT_EQ(app.KQ_MVD_ComPort_Connect(), 1) << "a reopening must not save our own settings";
  ASSERT_EQ(::tcgetattr(other, &now), 0);
  EXPECT_FALSE(now.c_lflag & ICANON) << "raw while open";
  EXPECT_EQ(::cfgetospeed(&now), B9600);
  app.KQ_MVD_Light_Disconnect();
  ASSERT_EQ(::tcgetattr(other, &now), 0);
  EXPECT_TRUE(SameSettings(now, before)) << "after a close";

  app.m_nBaudrate = 12345;  // refused after the settings were read
  EXPECT_EQ(app.KQ_MVD_ComPort_Connect(), 0);
  ASSERT_EQ(::tcgetattr(other, &now), 0);
  EXPECT_TRUE(SameSettings(now, before)) << "after a refused opening";
  ::close(other);
}

// The read-ahead's bounds are the library's own, but a read must stay inside
// the caller's buffer whatever they hold.
TEST(Port, AReadAheadWithBoundsOutOfOrderReadsNothingFromIt) {
  const struct {
    // The pairs cover reversed bounds, a negative begin, an end far too large and both negative.
    // The last, 70 to 80, is in order and positive, so a check for order and sign alone would let
    // it through.
    int begin, end;
  } states[] = {{10, 3}, {-5, 2}, {0, 1000}, {-100, -50}, {70, 80}};
  for (const auto& state : states) {
    SCOPED_TRACE(std::to_string(state.begin) + ".." + std::to_string(state.end));
    int sv[2];
    // A socket pair can stand in for the terminal, as Read is handed just a descriptor. The three
    // bytes are queued before the read starts, so no second thread is needed.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ASSERT_EQ(::write(sv[1], "$ab", 3), 3);
    serial::ReadAhead ahead;
    ahead.begin = state.begin;
    ahead.end = state.end;
    std::vector<uint8_t> buffer(3);  // exactly the size asked for, so a stray write is caught
    EXPECT_EQ(serial::Read(sv[0], buffer.data(), 3, {0, 0, 20, 0, 0}, &ahead), 3);
    // Bytes taken from the read-ahead would come before or instead of these, so an exact match
    // shows that none were used.
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "$ab");
    // Read must also leave the bounds usable for the next call: 0 <= begin <= end.
    EXPECT_GE(ahead.begin, 0);
    EXPECT_LE(ahead.begin, ahead.end);
    ::close(sv[0]);
    ::close(sv[1]);
  }
}

}  // namespace
