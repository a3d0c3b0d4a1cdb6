// The lines the benchmarks talk over: real pseudo-terminals, linked where the
// library looks for its ports (DevicePath of Protocol.h, under $CORVANE_PORT_DIR).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "Frame.h"
#include "sim/PtyLine.h"

namespace corvane::bench {

// Port numbers, one line each.
inline constexpr int kInstantPort = 3;
inline constexpr int kSilentPort = 4;
inline constexpr int kWire9600Port = 5;
inline constexpr int kWire115200Port = 6;
inline constexpr int kFullLine9600Port = 7;
inline constexpr int kFullLine115200Port = 8;
// Lines driven side by side from threads of their own, one simulator each.
inline constexpr int kParallel9600Ports[] = {9, 10};
inline constexpr int kParallel115200Ports[] = {11, 12};
// The gateway's lines, three per speed (two polled as by default, one with
// its poll held off), and the plain lines beside them.
inline constexpr int kGateway9600Ports[] = {13, 14, 15};
inline constexpr int kGateway115200Ports[] = {16, 17, 18};
inline constexpr int kGatewayReference9600Port = 19;
inline constexpr int kGatewayReference115200Port = 20;
// A gateway of its own per stop.
inline constexpr int kGatewayStopPort = 21;

inline constexpr int kModuleId = 10;

// A folder of its own, set as $CORVANE_PORT_DIR for this process; removed at exit.
const std::string& PortDir();
std::string PortPath(int portNumber);  // where the library finds port n

// A module that answers at once, in a process of its own on the master side
// (so its work counts for no contender): every complete request frame gets
// its reply written the moment it has been read. Writes are acknowledged,
// pings answered, register reads answered with value 0x0102.
class InstantPeer {
 public:
  explicit InstantPeer(int portNumber);
  ~InstantPeer();
  InstantPeer(const InstantPeer&) = delete;
  InstantPeer& operator=(const InstantPeer&) = delete;
  const std::string& SlavePath() const { return slavePath_; }

 private:
  pid_t child_ = -1;
  int master_ = -1;
  std::string slavePath_, link_;
};

// A pseudo-terminal nobody answers on.
class SilentLine {
 public:
  explicit SilentLine(int portNumber);
  ~SilentLine();
  SilentLine(const SilentLine&) = delete;
  SilentLine& operator=(const SilentLine&) = delete;

 private:
  int master_ = -1, slave_ = -1;
  std::string link_;
};

// The lines, each made on first use and kept for the whole run.
const InstantPeer& Instant();
void EnsureSilentLine();
// The simulator with wire timing at the given line-speed code, one module
// (kModuleId) or the full line of 31.
sim::PtyLine& WireLine(int portNumber, int baudCode, bool fullLine);

// The least a C program does on a line: a raw 8N1 descriptor at baud
// bit/s (-1 when it does not open), and one exchange on it: write the
// frame, poll and read until the reply is complete.
int OpenRawPort(const std::string& path, int baud);
bool RawExchange(int fd, const Frame& request, int replyLength);

// Points the library at port n with the given speed (through a parameter
// file, as a user would) and opens it; false when the open fails.
bool OpenLibraryPort(int portNumber, int baud);

}  // namespace corvane::bench
