// Cutting the host's byte stream into frames.
#include <gtest/gtest.h>

#include "SimTestSupport.h"
#include "sim/FrameReader.h"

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

}  // namespace
}  // namespace corvane::sim::test
