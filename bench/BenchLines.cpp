/*
 * Builds the serial lines the benchmarks talk over and the two ways of opening them, raw and
 * through the library. Each line is a pseudo-terminal whose slave end is linked into one private
 * port folder, so a port number leads to it by path. The far end is a forked child that replies at
 * once, nobody, or a simulator. The shared lines are function-local statics, so a benchmark pays
 * for a line only when it first asks for it.
 */
#include "BenchLines.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "Corvane.h"
#include "Frame.h"
#include "LineFacts.h"

namespace corvane::bench {
namespace {

// Reads errno, so call it straight after the call that failed.
[[noreturn]] void Die(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

struct PortDirHolder {
  std::string path;
  PortDirHolder() {
    // mkdtemp overwrites the X's in place, hence a writable array and not a literal.
    char name[] = "/tmp/corvane-bench-XXXXXX";
    if (!::mkdtemp(name)) Die("cannot create a port folder");
    path = name;
    ::setenv("CORVANE_PORT_DIR", path.c_str(), 1);
  }
  ~PortDirHolder() {
    // With an error code remove_all reports failure instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// A raw pseudo-terminal pair; the slave is opened here too, so the master
// never reads a hang-up while the host has its port closed.
void OpenPty(int* master, int* slave, std::string* slavePath) {
  *master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (*master < 0 || ::grantpt(*master) != 0 || ::unlockpt(*master) != 0) Die("no pseudo-terminal");
  *slavePath = ::ptsname(*master);
  *slave = ::open(slavePath->c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  if (*slave < 0 || ::tcgetattr(*slave, &t) != 0) Die("cannot open " + *slavePath);
  ::cfmakeraw(&t);
  ::tcsetattr(*slave, TCSANOW, &t);
}

// symlink fails on an existing name, so a stale link goes first; finding none is fine.
void Link(const std::string& target, const std::string& link) {
  ::unlink(link.c_str());
  if (::symlink(target.c_str(), link.c_str()) != 0) Die("cannot link " + link);
}

Frame AnswerTo(const uint8_t* request) {
  const uint8_t id = request[2];
  switch (request[3]) {
    case FC_WRITE: return BuildFrame(id, RC_WRITE_ACK, {});
    case FC_PING: return BuildFrame(id, RC_PING_ACK, {});
    case FC_READ: return BuildFrame(id, request[4], {request[5], 0x01, 0x02});  // channel, value
    default: return BuildFrame(id, request[3], {});
  }
}

// The peer process: read what is there, answer every complete frame at once.
[[noreturn]] void ServeInstantly(int master) {
  // A frame has at most 255 + 4 = 259 bytes, so an unfinished one leaves room for the next read.
  uint8_t pending[512];
  size_t have = 0;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, -1) < 0 && errno != EINTR) ::_exit(1);
    ssize_t n = ::read(master, pending + have, sizeof pending - have);
    if (n <= 0) continue;
    have += static_cast<size_t>(n);
    size_t at = 0;
    while (at < have) {
      if (pending[at] != START_BYTE) { ++at; continue; }
      if (have - at < 2) break;
      // The length byte leaves out four bytes of the frame: a 3 there means 7 bytes in all.
      const size_t size = pending[at + 1] + 4u;
      if (have - at < size) break;
      Frame reply = AnswerTo(pending + at);
      [[maybe_unused]] ssize_t w = ::write(master, reply.bytes, static_cast<size_t>(reply.size));
      at += size;
    }
    // Moves the unfinished frame to the front, where the next read appends to it; the ranges may
    // overlap.
    std::memmove(pending, pending + at, have - at);
    have -= at;
    if (have == sizeof pending) have = 0;  // noise only: start afresh
  }
}

}  // namespace

const std::string& PortDir() {
  static PortDirHolder dir;
  return dir.path;
}

std::string PortPath(int portNumber) {
  // Must come before DevicePath: the first call makes the folder and sets the environment
  // variable.
  PortDir();
  return DevicePath(portNumber);
}

int OpenRawPort(const std::string& path, int baud) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  // glibc's cfsetspeed takes the bit rate itself as well as its constant.
  if (fd < 0 || ::tcgetattr(fd, &t) != 0 || ::cfsetspeed(&t, static_cast<speed_t>(baud)) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
  ::tcflush(fd, TCIOFLUSH);
  return fd;
}

// Counts the reply's bytes without checking them; replyLength must not exceed kMaxFrameBytes. The
// 1200 ms limit applies to each wait, not to the whole exchange. A 7-byte reply may come as 4
// bytes and then 3.
bool RawExchange(int fd, const Frame& request, int replyLength) {
  if (::write(fd, request.bytes, static_cast<size_t>(request.size)) != request.size) return false;
  uint8_t reply[kMaxFrameBytes];
  for (int got = 0; got < replyLength;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1200) != 1) return false;
    ssize_t r = ::read(fd, reply + got, static_cast<size_t>(replyLength - got));
    if (r <= 0) return false;
    got += static_cast<int>(r);
  }
  return true;
}

InstantPeer::InstantPeer(int portNumber) : link_(PortPath(portNumber)) {
  int slave = -1;
  OpenPty(&master_, &slave, &slavePath_);
  Link(slavePath_, link_);
  // Taken before the fork, so that the child can tell whether its parent is still the same.
  const pid_t parent = ::getpid();
  child_ = ::fork();
  if (child_ < 0) Die("cannot start the peer");
  if (child_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after prctl; one already gone shows as a
    // changed parent id.
    if (::getppid() != parent) ::_exit(0);
    ServeInstantly(master_);
  }
  ::close(slave);  // the child keeps its copy open
}

InstantPeer::~InstantPeer() {
  if (child_ > 0) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  ::close(master_);
  ::unlink(link_.c_str());
}

SilentLine::SilentLine(int portNumber) : link_(PortPath(portNumber)) {
  std::string slavePath;
  OpenPty(&master_, &slave_, &slavePath);
  Link(slavePath, link_);
}

SilentLine::~SilentLine() {
  ::close(slave_);
  ::close(master_);
  ::unlink(link_.c_str());
}

// The folder is completed inside the peer's constructor, so at exit it is removed after the peer.
const InstantPeer& Instant() {
  static InstantPeer peer(kInstantPort);
  return peer;
}

void EnsureSilentLine() { static SilentLine line(kSilentPort); }

// Keyed by port number alone: baudCode and fullLine count only on the call that creates the line.
sim::PtyLine& WireLine(int portNumber, int baudCode, bool fullLine) {
  static std::map<int, std::unique_ptr<sim::PtyLine>> lines;
  auto& line = lines[portNumber];
  if (!line) {
    std::vector<int> modules{kModuleId};
    if (fullLine) {
      modules.clear();
      for (int id = kFirstModuleId; id <= kLastModuleId; ++id) modules.push_back(id);
    }
    sim::Faults faults;
    faults.wireTiming = true;
    line = std::make_unique<sim::PtyLine>(sim::PtyLineConfig{
        .link = PortPath(portNumber), .modules = modules, .baudCode = baudCode, .faults = faults,
        .logLimit = 8192});  // an iteration of the gateway's writers at 115200 bit/s
    if (!line->Start()) throw std::runtime_error("simulator: " + line->Error());
  }
  return *line;
}

bool OpenLibraryPort(int portNumber, int baud) {
  const std::string file = PortDir() + "/Option.ini";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // library loads it. Each call overwrites the same file.
  std::ofstream(file) << "[SlaveIP=" << kModuleId << "]\nCOM=" << portNumber
                      << "\nBaudrate=" << baud << "\nDesID=" << kModuleId << "\n";
  KQ_MVD_LoadLightParam(kModuleId, file.c_str());
  return KQ_MVD_ComPort_Connect() == 1;
}

}  // namespace corvane::bench
