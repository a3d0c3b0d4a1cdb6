// Injected faults: what each does to a reply, and that a seed repeats a run.
#include <gtest/gtest.h>

#include <functional>

#include "SimTestSupport.h"
#include "sim/Faults.h"

namespace corvane::sim::test {
namespace {

// Feeds one known good reply, kRead, through FaultInjector and checks the bytes, delay and note
// that come out. The first test sets one kind of fault per case, at rate 1, and uses Accepted to
// see whether ReplyAccepted would still take the result. The second runs two injectors side by
// side to show that equal seeds give equal sequences. The last checks the line-time arithmetic.
const Bytes kRead = FrameBytes(10, REG_INTENSITY, {2, 200});  // 9 bytes
constexpr ReplyCheck kReadCheck{.length = 9, .code = REG_INTENSITY};

bool Accepted(const Bytes& b) {
  // The size test comes first because ReplyAccepted is told to look at 9 bytes, more than a
  // shortened reply holds.
  return b.size() >= 9 && ReplyAccepted(b.data(), 9, kReadCheck, 10);
}

TEST(FaultsTest, EachFaultDoesWhatItSays) {
  struct Case {
    const char* what;
    Faults faults;
    std::function<void(const ShapedReply&)> check;
  };
  const Case cases[] = {
      {"none",
       {},
       [](const ShapedReply& s) {
         EXPECT_EQ(s.bytes, kRead);
         EXPECT_EQ(s.note, "");
       }},
      {"drop", {.drop = 1}, [](const ShapedReply& s) { EXPECT_TRUE(s.bytes.empty()); }},
      {"corrupt",
       {.corrupt = 1},
       [](const ShapedReply& s) {
         ASSERT_EQ(s.bytes.size(), kRead.size());
         EXPECT_FALSE(Accepted(s.bytes));
         // Index 6 is the checksum of the 9-byte frame: 0xC0 becomes 0x3F.
         EXPECT_EQ(s.bytes[6], kRead[6] ^ 0xFF);
       }},
      {"short",
       {.shortReply = 1},
       [](const ShapedReply& s) {
         EXPECT_GE(s.bytes.size(), 1u);
         // At most 6 of the 9 bytes remain, so the checksum, CR and LF are gone.
         EXPECT_LE(s.bytes.size(), kRead.size() - 3);
         EXPECT_EQ(s.bytes[0], START_BYTE);
       }},
      {"late",
       {.latency = std::chrono::milliseconds(5),
        .late = 1,
        .lateBy = std::chrono::milliseconds(1500)},
       [](const ShapedReply& s) {
         EXPECT_EQ(s.delay, std::chrono::milliseconds(1505));
         EXPECT_EQ(s.bytes, kRead);
       }},
      {"noise",
       {.noise = 1},
       [](const ShapedReply& s) {
         ASSERT_GT(s.bytes.size(), kRead.size());
         const size_t stray = s.bytes.size() - kRead.size();
         EXPECT_LE(stray, 8u);
         // A stray $ would look like the start of a frame ahead of the real one.
         for (size_t i = 0; i < stray; ++i) EXPECT_NE(s.bytes[i], START_BYTE);
         EXPECT_EQ(Bytes(s.bytes.begin() + stray, s.bytes.end()), kRead);
       }},
      {"wrong ID",
       {.wrongId = 1},
       [](const ShapedReply& s) {
         ASSERT_EQ(s.bytes.size(), kRead.size());
         EXPECT_EQ(s.bytes[2], 3) << "the other module's ID";
         EXPECT_EQ(s.bytes[6], XorOf(s.bytes.data(), 1, 5)) << "only the ID check catches it";
         EXPECT_FALSE(Accepted(s.bytes));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultInjector injector(c.faults);
    // Repeated because the short length and the stray bytes may differ from one call to the next.
    for (int i = 0; i < 20; ++i) c.check(injector.Shape(kRead, {3}));
  }
}

TEST(FaultsTest, ASeedRepeatsTheRunAndRatesHold) {
  const Faults f{.jitter = std::chrono::milliseconds(3), .drop = 0.3, .noise = 0.1, .seed = 42};
  FaultInjector a(f), b(f);
  int dropped = 0;
  const int n = 2000;
  for (int i = 0; i < n; ++i) {
    ShapedReply x = a.Shape(kRead, {}), y = b.Shape(kRead, {});
    ASSERT_EQ(x.bytes, y.bytes) << i;
    ASSERT_EQ(x.delay, y.delay) << i;
    ASSERT_LE(x.delay, std::chrono::milliseconds(3));
    if (x.note.find("dropped") != std::string::npos) ++dropped;
  }
  // 600 drops are expected, give or take 100, which is nearly five standard deviations for 2000
  // independent draws.
  EXPECT_NEAR(dropped, 0.3 * n, 0.05 * n);
  FaultInjector other({.drop = 0.3, .seed = 43});
  int same = 0;
  // Starts seed 42 from its first draw; a and b are already 2000 replies in.
  FaultInjector again(f);
  for (int i = 0; i < 100; ++i)
    same += other.Shape(kRead, {}).bytes == again.Shape(kRead, {}).bytes;
  EXPECT_LT(same, 100) << "another seed, another run";
}

TEST(FaultsTest, WireTimeIsTenBitTimesPerByte) {
  EXPECT_EQ(WireTime(96, 9600), std::chrono::milliseconds(100));
  // 10 bits at 115200 baud last 86805.55 ns; the fraction is cut off, not rounded.
  EXPECT_EQ(WireTime(1, 115200), std::chrono::nanoseconds(86805));
  EXPECT_EQ(WireTime(10, 0), std::chrono::nanoseconds(0));
}

}  // namespace
}  // namespace corvane::sim::test
