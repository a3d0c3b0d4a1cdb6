// Arbitrary module bytes through every command's reply handling.
//
// Input: a 13-byte head that picks the export and its arguments, then the
// bytes the line holds. The head is
//   key (2 bytes, low first)  the export's catalogue key, so that a seed stays
//                             with its export however the catalogue is ordered
//   peer and current module   bits 0-1 the far end (silent, hung up, closed)
//   ID, channel               -2 .. 33 and -2 .. 5 (the channel is also the
//                             status byte of the *_ChanelSts exports)
//   four values               16-bit signed, low byte first
// The line is a socket pair: the library's descriptor reads the fuzz bytes
// through the same read path a serial port uses, and its requests go to the
// other end, which nobody reads.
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

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CorvaneApp.h"
#include "ExportCatalogue.h"
#include "TestSeam.h"

namespace {

// The line holds everything before the read starts, so nothing need be
// waited for; the tries stay as they are, so that every path is taken.
constexpr corvane::ReadTiming kNoWaiting{
    {0, 0, 0, 0, 0},
    {corvane::kPortReadTiming.normal.startTries, 0, corvane::kPortReadTiming.normal.bodyTries, 0},
    {corvane::kPortReadTiming.fast.startTries, 0, corvane::kPortReadTiming.fast.bodyTries, 0},
};

constexpr size_t kHeadBytes = 13;

using corvane::catalogue::Args;
using corvane::catalogue::Export;
using corvane::catalogue::kList;
using corvane::catalogue::kListSize;
using corvane::catalogue::kN0;
using corvane::catalogue::OutputPointers;
using corvane::catalogue::Outputs;

// The catalogue's outputs, each in an allocation of exactly its type.
struct SeparateOutputs {
  std::unique_ptr<int> n[3];
  std::unique_ptr<unsigned char> c[4];
  std::unique_ptr<int[]> list;
  SeparateOutputs() : list(new int[kListSize]) {
    const Outputs preset;
    for (int k = 0; k < 3; ++k) n[k].reset(new int(preset.n[k]));
    for (int k = 0; k < 4; ++k) c[k].reset(new unsigned char(preset.c[k]));
    std::copy(preset.list.begin(), preset.list.end(), list.get());
  }
  OutputPointers Pointers() const {
    return {{n[0].get(), n[1].get(), n[2].get()}, {c[0].get(), c[1].get(), c[2].get(), c[3].get()},
            list.get()};
  }
  Outputs Values() const {
    Outputs v;
    for (int k = 0; k < 3; ++k) v.n[k] = *n[k];
    for (int k = 0; k < 4; ++k) v.c[k] = *c[k];
    std::copy(list.get(), list.get() + kListSize, v.list.begin());
    return v;
  }
};

std::string g_dir;
std::string g_paramFile;

// The exports that run over the line, by key; an input's first two bytes
// choose the one of that key, or the next one up.
std::vector<const Export*> g_byKey;

const Export& Chosen(uint16_t selector) {
  auto at = std::lower_bound(g_byKey.begin(), g_byKey.end(), selector,
                             [](const Export* e, uint16_t s) { return e->Key() < s; });
  return at == g_byKey.end() ? *g_byKey.front() : **at;
}

[[noreturn]] void Fault(const Export& e, const char* what) {
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(e.name.size()), e.name.data(), what);
  std::abort();
}

// What the scan wrote: a count of 0..31, that many ascending IDs, nothing more.
void CheckScanList(const Export& e, int result, const Outputs& o) {
  int count = o.n[0];
  if (count < 0 || count > kListSize) Fault(e, "count out of range");
  if (result != (count > 0 ? 1 : 0)) Fault(e, "result does not match the count");
  for (int k = 0; k < kListSize; ++k) {
    int id = o.list[k];
    if (k >= count) {
      if (id != corvane::catalogue::kUnset) Fault(e, "list written past the count");
    } else if (id < 1 || id > 31 || (k > 0 && id <= o.list[k - 1])) {
      Fault(e, "list not ascending module IDs");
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

  for (const Export& e : corvane::catalogue::kExports)
    if (e.OnTheLine()) g_byKey.push_back(&e);
  std::sort(g_byKey.begin(), g_byKey.end(),
            [](const Export* a, const Export* b) { return a->Key() < b->Key(); });
  for (size_t k = 1; k < g_byKey.size(); ++k)
    if (g_byKey[k]->Key() == g_byKey[k - 1]->Key()) Fault(*g_byKey[k], "shares its key with another");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeadBytes) return -1;
  const Export& e = Chosen(static_cast<uint16_t>(data[0] | data[1] << 8));
  const Peer peer = static_cast<Peer>((data[2] & 3) % 3);
  Args x{};
  x.id = data[3] % 36 - 2;
  x.channel = data[4] % 8 - 2;
  for (int k = 0; k < 4; ++k)
    x.v[k] = static_cast<int16_t>(data[5 + 2 * k] | data[6 + 2 * k] << 8);
  x.file = g_paramFile.c_str();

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

  SeparateOutputs out;
  int result;
  {
    CCorvaneApp app;
    corvane::TestSeam::SetReadTiming(app, kNoWaiting);
    corvane::TestSeam::AttachLine(app, sv[0]);
    app.m_nDesID = static_cast<uint8_t>(data[2] >> 2);
    result = e.onApp(app, x, out.Pointers());
    corvane::TestSeam::DetachLine(app);
  }
  ::close(sv[0]);
  if (sv[1] >= 0) ::close(sv[1]);

  if (result != 0 && result != 1) Fault(e, "result is neither 0 nor 1");
  const Outputs o = out.Values();
  unsigned changed = o.Changed();
  if (changed & ~e.writes) Fault(e, "an output it does not have was written");
  if (result == 0 && (changed & ~e.writtenOnFailure)) Fault(e, "output written on failure");
  // The scans' outputs carry rules of their own: the list with its count,
  // and the first ID that answered.
  if (e.writes & kList) {
    CheckScanList(e, result, o);
  } else if (e.kind == corvane::catalogue::Kind::Line && (e.writes & kN0) && result == 1 &&
             (o.n[0] < 1 || o.n[0] > 31)) {
    Fault(e, "the scan found an ID outside 1..31");
  }
  return 0;
}
