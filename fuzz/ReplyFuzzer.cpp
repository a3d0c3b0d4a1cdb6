// Arbitrary module bytes through every command's reply handling.
//
// Input: a 12-byte head that picks the command and its arguments, then the
// bytes the line holds. The line is a socket pair: the library's descriptor
// reads the fuzz bytes through the same read path a serial port uses, and its
// requests go to the other end, which nobody reads.
//
// Checked beyond the sanitizers: every output lives in an allocation of its
// own size (a write of the wrong width is out of bounds), starts as a
// sentinel and may change only when the command returns 1, apart from the
// outputs that are written on failure by design.
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "CorvaneApp.h"
#include "TestSeam.h"

namespace {

// The line holds everything before the read starts, so nothing need be
// waited for; the tries stay as they are, so that every path is taken.
constexpr corvane::ReadTiming kNoWaiting{
    {0, 0, 0, 0, 0},
    {corvane::kPortReadTiming.normal.startTries, 0, corvane::kPortReadTiming.normal.bodyTries, 0},
    {corvane::kPortReadTiming.fast.startTries, 0, corvane::kPortReadTiming.fast.bodyTries, 0},
};

constexpr size_t kHeadBytes = 12;
constexpr int kIntSentinel = INT_MIN + 12345;
constexpr unsigned char kByteSentinel = 0xA5;
constexpr int kListSize = 31;  // the scan's ID list must hold 31

struct Args {
  int id;       // -2 .. 33
  int channel;  // -2 .. 5, also the status byte of the *_ChanelSts commands
  int v[4];     // 16-bit signed
};

// Each output in an allocation of exactly its type.
struct Outputs {
  std::unique_ptr<int> i[3];
  std::unique_ptr<unsigned char> b[4];
  std::unique_ptr<int[]> list;
  Outputs() : list(new int[kListSize]) {
    for (auto& p : i) p.reset(new int(kIntSentinel));
    for (auto& p : b) p.reset(new unsigned char(kByteSentinel));
    for (int k = 0; k < kListSize; ++k) list[k] = kIntSentinel;
  }
};

// Masks of output slots: ints are bits 0..2, bytes bits 4..7.
constexpr unsigned I0 = 1, I1 = 2, I2 = 4, B0 = 16, B1 = 32, B2 = 64, B3 = 128;

// The scans' outputs carry rules of their own.
enum class Scan { No, First, All };

struct Case {
  const char* name;
  int (*run)(CCorvaneApp&, const Args&, Outputs&);
  unsigned writes;            // slots the command may write on success
  unsigned writtenOnFailure;  // slots it may write when it returns 0
  Scan scan = Scan::No;
};

#define CASE(name, writes, onFailure, body, ...)                       \
  {name,                                                               \
   [](CCorvaneApp& a, const Args& x, Outputs& o) -> int {              \
     (void)x;                                                          \
     (void)o;                                                          \
     return body;                                                      \
   },                                                                  \
   writes, onFailure, ##__VA_ARGS__}

std::string g_dir;
std::string g_paramFile;

const Case kCases[] = {
    CASE("ConnectSts", 0, 0, a.KQ_MVD_Slave_ConnectSts()),
    CASE("Get_SlaveIP", I0, 0, a.KQ_MVD_Light_Get_SlaveIP(o.i[0].get()), Scan::First),
    // The count is written whatever the outcome.
    CASE("Get_AllSlaveIP", I0, I0, a.KQ_MVD_Light_Get_AllSlaveIP(o.list.get(), o.i[0].get()),
         Scan::All),
    CASE("Slave_Init", 0, 0, a.KQ_MVD_Light_Slave_Init(x.id)),
    CASE("Set_SlaveIP", 0, 0, a.KQ_MVD_Light_Set_SlaveIP(x.id, x.v[0])),
    CASE("Set_CommMod", 0, 0, a.KQ_MVD_Light_Set_CommMod(x.id, x.v[0])),
    CASE("Get_CommMod", I0, 0, a.KQ_MVD_Light_Get_CommMod(x.id, o.i[0].get())),
    CASE("Set_Baudrate", 0, 0, a.KQ_MVD_Light_Set_Baudrate(x.id, x.v[0])),
    CASE("Get_Baudrate", I0, 0, a.KQ_MVD_Light_Get_Baudrate(x.id, o.i[0].get())),
    CASE("SaveLightParam", 0, 0, a.KQ_MVD_SaveLightParam(x.id, g_paramFile.c_str())),
    CASE("LoadLightParam", 0, 0, a.KQ_MVD_LoadLightParam(x.id, g_paramFile.c_str())),
    CASE("Set_Intensity", 0, 0, a.KQ_MVD_Light_Set_Intensity(x.id, x.channel, x.v[0])),
    CASE("Get_Intensity", I0, 0, a.KQ_MVD_Light_Get_Intensity(x.id, x.channel, o.i[0].get())),
    CASE("Set_AllIntensity", 0, 0,
         a.KQ_MVD_Light_Set_AllIntensity(x.id, x.v[0], x.v[1], x.v[2], x.v[3])),
    CASE("SetChStsOnOff", 0, 0, a.KQ_MVD_Light_SetChStsOnOff(x.id, x.channel, x.v[0])),
    CASE("Set_AllChStsOnOff", 0, 0, a.KQ_MVD_Light_Set_AllChStsOnOff(x.id, x.v[0])),
    CASE("Get_AllChStsOnOff", I0, 0, a.KQ_MVD_Light_Get_AllChStsOnOff(x.id, o.i[0].get())),
    CASE("SelChn", 0, 0, a.KQ_MVD_Light_SelChn(x.id, x.channel)),
    CASE("Set_Intensity_ChanelSts", 0, 0,
         a.KQ_MVD_Light_Set_Intensity_ChanelSts(x.id, x.channel, x.v[0], x.v[1], x.v[2], x.v[3])),
    CASE("Set_TriggerDelay", 0, 0, a.KQ_MVD_Light_Set_TriggerDelay(x.id, x.channel, x.v[0])),
    CASE("Get_TriggerDelay", I0, 0,
         a.KQ_MVD_Light_Get_TriggerDelay(x.id, x.channel, o.i[0].get())),
    CASE("Set_StrobeDuration", 0, 0, a.KQ_MVD_Light_Set_StrobeDuration(x.id, x.channel, x.v[0])),
    CASE("Get_StrobeDuration", I0, 0,
         a.KQ_MVD_Light_Get_StrobeDuration(x.id, x.channel, o.i[0].get())),
    CASE("SetCHMode", 0, 0, a.KQ_MVD_Light_SetCHMode(x.id, x.channel, x.v[0])),
    CASE("GetCHMode", I0, 0, a.KQ_MVD_Light_GetCHMode(x.id, x.channel, o.i[0].get())),
    CASE("Set_CurrentOut", 0, 0, a.KQ_MVD_Light_Set_CurrentOut(x.id, x.channel, x.v[0])),
    CASE("Get_CurrentOut", I0, 0, a.KQ_MVD_Light_Get_CurrentOut(x.id, x.channel, o.i[0].get())),
    CASE("Set_AllCurrentOut", 0, 0,
         a.KQ_MVD_Light_Set_AllCurrentOut(x.id, x.v[0], x.v[1], x.v[2], x.v[3])),
    CASE("Set_CurrentOut_ChanelSts", 0, 0,
         a.KQ_MVD_Light_Set_CurrentOut_ChanelSts(x.id, x.channel, x.v[0], x.v[1], x.v[2], x.v[3])),
    CASE("SaveParamToFlash", 0, 0, a.KQ_MVD_Light_SaveParamToFlash(x.id)),
    CASE("Get_ManuInfo", I0 | I1 | I2 | B0 | B1 | B2 | B3, 0,
         a.KQ_MVD_Light_Get_ManuInfo(x.id, o.i[0].get(), o.b[0].get(), o.b[1].get(),
                                     o.i[1].get(), o.b[2].get(), o.b[3].get(), o.i[2].get())),
    // The PLD version is written after the first of its two exchanges.
    CASE("Get_CurrentVer", B0 | B1 | B2, B2,
         a.KQ_MVD_Light_Get_CurrentVer(x.id, o.b[0].get(), o.b[1].get(), o.b[2].get())),
};
constexpr int kCaseCount = sizeof kCases / sizeof kCases[0];

[[noreturn]] void Fault(const Case& c, const char* what) {
  std::fprintf(stderr, "%s: %s\n", c.name, what);
  std::abort();
}

unsigned ChangedSlots(const Outputs& o) {
  unsigned changed = 0;
  for (int k = 0; k < 3; ++k)
    if (*o.i[k] != kIntSentinel) changed |= 1u << k;
  for (int k = 0; k < 4; ++k)
    if (*o.b[k] != kByteSentinel) changed |= 16u << k;
  return changed;
}

// What the scan wrote: a count of 0..31, that many ascending IDs, nothing more.
void CheckScanList(const Case& c, int result, const Outputs& o) {
  int count = *o.i[0];
  if (count < 0 || count > kListSize) Fault(c, "count out of range");
  if (result != (count > 0 ? 1 : 0)) Fault(c, "result does not match the count");
  for (int k = 0; k < kListSize; ++k) {
    int id = o.list[k];
    if (k >= count) {
      if (id != kIntSentinel) Fault(c, "list written past the count");
    } else if (id < 1 || id > 31 || (k > 0 && id <= o.list[k - 1])) {
      Fault(c, "list not ascending module IDs");
    }
  }
}

// The other end of the socket pair, as the input chooses it.
enum class Peer { Silent, HungUp, Closed };

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A write to a closed peer must fail, not end the process.
  ::signal(SIGPIPE, SIG_IGN);
  // The schedules' sleeps are of 0 ms; without this each still costs the
  // default 50 us of timer slack.
  ::prctl(PR_SET_TIMERSLACK, 1UL);
  // The parameter file is rewritten often: memory-backed where there is one.
  std::string dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  dir += "/corvane-replyfuzz-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) std::abort();
  g_dir = dir;
  std::atexit([] { std::filesystem::remove_all(g_dir); });
  g_paramFile = dir + "/Option.ini";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeadBytes) return -1;
  const Case& c = kCases[data[0] % kCaseCount];
  const Peer peer = static_cast<Peer>((data[1] & 3) % 3);
  Args x{};
  x.id = data[2] % 36 - 2;
  x.channel = data[3] % 8 - 2;
  for (int k = 0; k < 4; ++k)
    x.v[k] = static_cast<int16_t>(data[4 + 2 * k] | data[5 + 2 * k] << 8);

  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
  const uint8_t* line = data + kHeadBytes;
  size_t lineSize = size - kHeadBytes;
  while (lineSize > 0) {
    ssize_t n = ::write(sv[1], line, lineSize);
    if (n <= 0) std::abort();
    line += n;
    lineSize -= static_cast<size_t>(n);
  }
  if (peer == Peer::HungUp) ::shutdown(sv[1], SHUT_WR);
  if (peer == Peer::Closed) {
    ::close(sv[1]);
    sv[1] = -1;
  }

  Outputs o;
  int result;
  {
    CCorvaneApp app;
    corvane::TestSeam::SetReadTiming(app, kNoWaiting);
    corvane::TestSeam::AttachLine(app, sv[0]);
    app.m_nDesID = static_cast<uint8_t>(data[1] >> 2);
    result = c.run(app, x, o);
    corvane::TestSeam::DetachLine(app);
  }
  ::close(sv[0]);
  if (sv[1] >= 0) ::close(sv[1]);

  if (result != 0 && result != 1) Fault(c, "result is neither 0 nor 1");
  unsigned changed = ChangedSlots(o);
  if (changed & ~c.writes) Fault(c, "an output it does not have was written");
  if (result == 0 && (changed & ~c.writtenOnFailure)) Fault(c, "output written on failure");
  if (c.scan == Scan::All) {
    CheckScanList(c, result, o);
  } else if (o.list[0] != kIntSentinel) {
    Fault(c, "the ID list was written");
  }
  if (c.scan == Scan::First && result == 1 && (*o.i[0] < 1 || *o.i[0] > 31))
    Fault(c, "the scan found an ID outside 1..31");
  return 0;
}
