// Cutting the host's byte stream into frames.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "SimTestSupport.h"
#include "TempDir.h"
#include "sim/FrameReader.h"

extern char** environ;

namespace corvane::sim::test {
namespace {

// "F:<hex>" for a frame, "S:<hex>" for skipped bytes.
std::vector<std::string> Pieces(const std::vector<FrameReader::Piece>& pieces) {
  std::vector<std::string> out;
  for (const auto& p : pieces) out.push_back((p.frame ? "F:" : "S:") + Hex(p.bytes));
  return out;
}

TEST(FrameReaderTest, CutsFramesByTheirLengthByte) {
  struct Case {
    const char* what;
    std::vector<const char*> chunks;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"one frame", {"24 03 0A 5A 53 0D 0A"}, {"F:24 03 0A 5A 53 0D 0A"}},
      {"two frames in one read",
       {"24 03 0A 5A 53 0D 0A 24 03 03 5A 5A 0D 0A"},
       {"F:24 03 0A 5A 53 0D 0A", "F:24 03 03 5A 5A 0D 0A"}},
      {"a frame split over reads",
       {"24 06 0A", "57 05 02", "C8 94 0D 0A"},
       {"F:24 06 0A 57 05 02 C8 94 0D 0A"}},
      {"24, 0D and 0A inside a frame are data",
       {"24 06 0A 57 05 0D 77 24 0D 0A"},
       {"F:24 06 0A 57 05 0D 77 24 0D 0A"}},
      {"stray bytes before a frame",
       {"0D 0A 00 24 03 0A 5A 53 0D 0A"},
       {"S:0D 0A 00", "F:24 03 0A 5A 53 0D 0A"}},
      {"a bad checksum costs only its $",
       {"24 03 0A 5A 54 0D 0A 24 03 0A 5A 53 0D 0A"},
       {"S:24 03 0A 5A 54 0D 0A", "F:24 03 0A 5A 53 0D 0A"}},
      {"a length byte too large to be a frame",
       {"24 F0 24 03 0A 5A 53 0D 0A"},
       {"S:24 F0", "F:24 03 0A 5A 53 0D 0A"}},
      {"a $ inside garbage does not swallow the next frame",
       {"24 05 24 03 0A 5A 53 0D 0A"},
       {"S:24 05", "F:24 03 0A 5A 53 0D 0A"}},
  };
  for (const Case& c : cases) {
    FrameReader reader;
    std::vector<FrameReader::Piece> out;
    for (const char* chunk : c.chunks) {
      Bytes b = FromHex(chunk);
      reader.Feed(b.data(), b.size(), Clock::now(), out);
    }
    EXPECT_EQ(Pieces(out), c.pieces) << c.what;
    EXPECT_FALSE(reader.Deadline()) << c.what << ": nothing should wait";
  }
}

// A frame that never completes is given up after the gap, and a frame that
// follows inside the same bytes is still found.
TEST(FrameReaderTest, GivesUpAnIncompleteFrameAfterTheGap) {
  FrameReader reader;
  std::vector<FrameReader::Piece> out;
  const auto t0 = Clock::now();
  Bytes b = FromHex("24 0A 24 03 0A 5A 53 0D 0A");  // claims 14 bytes, has 9
  reader.Feed(b.data(), b.size(), t0, out);
  EXPECT_TRUE(out.empty());
  ASSERT_TRUE(reader.Deadline());
  reader.Expire(t0 + FrameReader::kGap / 2, out);
  EXPECT_TRUE(out.empty());
  reader.Expire(t0 + FrameReader::kGap, out);
  EXPECT_EQ(Pieces(out), (std::vector<std::string>{"S:24 0A", "F:24 03 0A 5A 53 0D 0A"}));
  EXPECT_FALSE(reader.Deadline());
}

// Streams that never let the search settle: each "$" claims more bytes than
// come before the next one, or every read ends in a fresh "$". Megabytes of
// them leave the reader holding no more than a few frames, lose no byte, and
// a frame sent afterwards is still found.
TEST(FrameReaderTest, StaysBoundedUnderEndlessGarbage) {
  struct Case {
    const char* what;
    Bytes pattern;  // repeated; empty: random bytes
  };
  constexpr size_t kTotal = 4 << 20, kChunk = 4096;
  Bytes endsInStart(kChunk, 0x00);
  endsInStart.back() = START_BYTE;
  const Case cases[] = {
      {"every $ claims the longest frame", FromHex("24 1C")},
      {"every read ends in a $", endsInStart},
      {"$ after $", FromHex("24")},
      {"random bytes", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameReader reader;
    std::mt19937 random(7);
    std::vector<FrameReader::Piece> out;
    size_t fed = 0, given = 0, largest = 0, largestPiece = 0;
    Bytes chunk(kChunk);
    while (fed < kTotal) {
      for (size_t i = 0; i < kChunk; ++i)
        chunk[i] = c.pattern.empty() ? uint8_t(random()) : c.pattern[(fed + i) % c.pattern.size()];
      reader.Feed(chunk.data(), chunk.size(), Clock::now(), out);
      fed += chunk.size();
      largest = std::max(largest, reader.Buffered());
      for (const auto& p : out) {
        given += p.bytes.size();
        if (!p.frame) largestPiece = std::max(largestPiece, p.bytes.size());
      }
      out.clear();
    }
    EXPECT_LE(largest, FrameReader::kMaxBuffered);
    EXPECT_LE(largestPiece, FrameReader::kMaxSkipped);
    EXPECT_EQ(given + reader.Buffered(), fed) << "every byte comes out once";

    const Bytes frame = FromHex("24 03 0A 5A 53 0D 0A");
    const auto now = Clock::now();
    reader.Feed(frame.data(), frame.size(), now, out);
    reader.Expire(now + FrameReader::kGap, out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(Pieces({out.back()}), (std::vector<std::string>{"F:" + Hex(frame)}));
    EXPECT_EQ(reader.Buffered(), 0u);
  }
}

// A sanitizer's process keeps freed memory in quarantine and runs the
// reader many times slower: a smaller stream, and its size is not measured.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Resident memory of a process in KiB, from /proc; -1 when it is gone.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Reads until `n` bytes came or the line stayed silent for `silence`.
Bytes ReadReply(int fd, size_t n, std::chrono::milliseconds silence) {
  Bytes got;
  uint8_t buf[64];
  pollfd p{fd, POLLIN, 0};
  while (got.size() < n && ::poll(&p, 1, int(silence.count())) > 0) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r <= 0) break;
    got.insert(got.end(), buf, buf + r);
  }
  return got;
}

// The program itself, with a host that never stops sending garbage that
// keeps a "$" candidate open: its memory stays flat and it still answers.
TEST(FrameReaderTest, TheSimulatorStaysSmallUnderAHostileStreamAndStillAnswers) {
  corvane::test::TempDir dir;
  const std::string link = dir.Path("COM3");
  std::vector<std::string> args{CORVANE_SIM_PATH, "--link", link, "--modules", "10"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, CORVANE_SIM_PATH, &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  ASSERT_EQ(spawned, 0);
  struct Reap {
    pid_t pid;
    ~Reap() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reap{pid};
  for (int i = 0; i < 1000 && !std::filesystem::exists(link); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0) << link;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  termios t{};
  ASSERT_EQ(::tcgetattr(fd, &t), 0);
  ::cfmakeraw(&t);
  ::cfsetspeed(&t, B9600);
  ASSERT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);

  const Bytes ping = FromHex("24 03 0A 5A 53 0D 0A");
  const auto answers = [&] {
    if (::write(fd, ping.data(), ping.size()) != ssize_t(ping.size()))
      return std::string("(write failed)");
    return Hex(ReadReply(fd, 7, std::chrono::seconds(10)));
  };
  const std::string ack = answers();
  ASSERT_EQ(ack.size(), std::string("24 03 0A 61 68 0D 0A").size()) << ack;
  const long before = ResidentKiB(pid);

  // Each "$" claims the longest frame and the next "$" follows before it ends.
  constexpr size_t kTotal = kSanitized ? 4 << 20 : 32 << 20;
  Bytes garbage(64 << 10);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = i % 2 ? 0x1C : START_BYTE;
  for (size_t sent = 0; sent < kTotal;) {
    const ssize_t w = ::write(fd, garbage.data(), garbage.size());
    ASSERT_GT(w, 0) << "the simulator stopped reading";
    sent += size_t(w);
  }
  EXPECT_EQ(answers(), ack) << "the module answers after the garbage";
  const long after = ResidentKiB(pid);
  ASSERT_GT(before, 0);
  if (kSanitized) GTEST_SKIP() << "its memory is measured without sanitizers";
  // Its log keeps the latest entries, a few MB at most; the garbage was 32 MB.
  EXPECT_LT(after - before, 12 << 10)
      << "VmRSS " << before << " kB before, " << after << " kB after";
}

}  // namespace
}  // namespace corvane::sim::test
