// tcp:// lines through a real serial server: Debian's ser2net in raw mode on
// the loopback, in front of simulated modules on a pseudo-terminal.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <fstream>

#include "LineSupport.h"

namespace corvane::lines {
namespace {

constexpr int kId = 10;

std::string FindSer2net() {
  for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"})
    if (::access(path, X_OK) == 0) return path;
  return "";
}

// A loopback TCP port that was free a moment ago.
int FreeTcpPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  int port = -1;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

// Whether something listens on 127.0.0.1:port, read from the kernel's table
// instead of connecting: a connection would make the server open the device.
bool Listening(int port) {
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  while (std::getline(table, line)) {
    char local[64], remote[64], state[8];
    if (std::sscanf(line.c_str(), " %*d: %63s %63s %7s", local, remote, state) == 3 &&
        std::string(local) == wanted && std::string(state) == "0A")
      return true;
  }
  return false;
}

class Ser2net : public ::testing::Test {
 protected:
  void SetUp() override {
    program = FindSer2net();
    if (program.empty()) GTEST_SKIP() << "ser2net is not installed (apt-get install ser2net)";
    sim = std::make_unique<PtyLine>(PtyLineConfig{.link = dir.Path("tty"), .modules = {kId}});
    ASSERT_TRUE(sim->Start()) << sim->Error();
    port = FreeTcpPort();
    ASSERT_GT(port, 0);
    url = "tcp://127.0.0.1:" + std::to_string(port);
    // ser2net 4 reads YAML; a raw accepter passes bytes through untouched.
    config = dir.Write("ser2net.yaml",
                       "%YAML 1.1\n"
                       "---\n"
                       "connection: &sim\n"
                       "  accepter: tcp,127.0.0.1," + std::to_string(port) + "\n"
                       "  enable: on\n"
                       "  connector: serialdev," + sim->LinkPath() + ",9600n81,local\n");
    ASSERT_TRUE(StartServer());
  }
  void TearDown() override {
    if (HasFailure() && !program.empty())
      std::cout << "ser2net output:\n" << TempDir::Read(dir.Path("ser2net.log"));
  }

  // In the foreground (-n), without UUCP lock files (-u).
  ::testing::AssertionResult StartServer() {
    if (!server.Run({program, "-n", "-u", "-c", config}, dir.Path("ser2net.log")))
      return ::testing::AssertionFailure() << "fork failed";
    if (!WaitFor([&] { return Listening(port) || !server.Running(); }, milliseconds(5000)) ||
        !server.Running())
      return ::testing::AssertionFailure() << "ser2net does not listen on " << port;
    return ::testing::AssertionSuccess();
  }

  TempDir dir;
  std::string program, config, url;
  int port = -1;
  std::unique_ptr<PtyLine> sim;
  Child server;
};

TEST_F(Ser2net, PingSetAndGetThroughTheServer) {
  corvane_line* line = nullptr;
  ASSERT_EQ(corvane_line_open(url.c_str(), 9600, &line), CORVANE_OK);
  EXPECT_EQ(corvane_ping(line, kId), CORVANE_OK);
  EXPECT_EQ(corvane_set_intensity(line, kId, 2, 200), CORVANE_OK);
  EXPECT_EQ(corvane_set_trigger_delay(line, kId, 1, 40000), CORVANE_OK);
  int intensity = -1, delay = -1;
  EXPECT_EQ(corvane_get_intensity(line, kId, 2, &intensity), CORVANE_OK);
  EXPECT_EQ(corvane_get_trigger_delay(line, kId, 1, &delay), CORVANE_OK);
  EXPECT_EQ(intensity, 200);
  EXPECT_EQ(delay, 40000);
  EXPECT_EQ(sim->Module(kId)->channels[2].intensity, 200);
  EXPECT_EQ(sim->HostSpeed(), 9600) << "the server's setting";
  EXPECT_EQ(corvane_ping(line, kId + 1), CORVANE_ERR_NO_ANSWER);

  corvane_line* second = nullptr;
  EXPECT_EQ(corvane_line_open(url.c_str(), 9600, &second), CORVANE_ERR_BUSY);
  corvane_line_close(line);
  EXPECT_EQ(corvane_line_open(url.c_str(), 9600, &second), CORVANE_OK) << "free once closed";
  corvane_line_close(second);
}

// The server dies: the next call says so within the reply time and the ones
// after it at once; when it is back the line reconnects by itself.
TEST_F(Ser2net, AKilledServerIsLostAndTheLineReconnects) {
  corvane_line* line = nullptr;
  ASSERT_EQ(corvane_line_open(url.c_str(), 9600, &line), CORVANE_OK);
  ASSERT_EQ(corvane_set_intensity(line, kId, 0, 33), CORVANE_OK);
  server.Kill(SIGKILL);

  TimedCall lost([&] { return corvane_ping(line, kId); });
  EXPECT_EQ(lost.status, CORVANE_ERR_LINE_LOST) << corvane_status_text(lost.status);
  EXPECT_LE(lost.wall, Seconds(ExchangeBound(kPortReadTiming, kPortReadTiming.normal)));
  EXPECT_TRUE(lost.Idle());
  TimedCall next([&] { return corvane_ping(line, kId); });
  EXPECT_EQ(next.status, CORVANE_ERR_LINE_LOST);
  EXPECT_LT(next.wall, 0.1) << "nobody listens: nothing to wait for";

  ASSERT_TRUE(StartServer());
  int value = -1;
  EXPECT_EQ(corvane_get_intensity(line, kId, 0, &value), CORVANE_OK);
  EXPECT_EQ(value, 33);
  corvane_line_close(line);
}

}  // namespace
}  // namespace corvane::lines
