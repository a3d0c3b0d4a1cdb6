// Keeps docs/lines.md in step with corvane/line.h: its status table names
// every code once, with the code's value and the text the library gives.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "DocTables.h"
#include "corvane/line.h"

namespace {

using corvane::doc::Row;

// A new status code has to be added here as well: a page row with an unlisted name fails, but an
// unlisted code that the page lacks goes unnoticed.
const std::map<std::string, int> kStatusCodes = {
    {"CORVANE_OK", CORVANE_OK},
    {"CORVANE_ERR_ARGUMENT", CORVANE_ERR_ARGUMENT},
    {"CORVANE_ERR_NO_PORT", CORVANE_ERR_NO_PORT},
    {"CORVANE_ERR_PERMISSION", CORVANE_ERR_PERMISSION},
    {"CORVANE_ERR_BUSY", CORVANE_ERR_BUSY},
    {"CORVANE_ERR_NO_ANSWER", CORVANE_ERR_NO_ANSWER},
    {"CORVANE_ERR_BAD_REPLY", CORVANE_ERR_BAD_REPLY},
    {"CORVANE_ERR_LINE_LOST", CORVANE_ERR_LINE_LOST},
    {"CORVANE_ERR_IO", CORVANE_ERR_IO},
    {"CORVANE_ERR_ID_TAKEN", CORVANE_ERR_ID_TAKEN},
};

TEST(LinesDoc, StatusTableMatchesTheHeader) {
  const auto rows = corvane::doc::Tables(CORVANE_LINES_DOC,
                                         {"Code", "Value", "Text", "Causes", "What to do"});
  std::map<std::string, int> seen;
  for (const Row& r : rows) {
    // Ends the test on a short row before r[1] to r[3] are indexed.
    ASSERT_EQ(r.size(), 5u);
    SCOPED_TRACE(r[0]);
    auto code = kStatusCodes.find(r[0]);
    ASSERT_NE(code, kStatusCodes.end()) << "not a status code of corvane/line.h";
    EXPECT_EQ(std::stoi(r[1]), code->second);
    EXPECT_EQ(r[2], corvane_status_text(code->second));
    EXPECT_FALSE(r[3].empty());
    ++seen[r[0]];
  }
  // seen[name] creates a 0 for a code without a row, so a missing row (0) and a repeated one (2)
  // both fail. A reworded table header fails here too, because Tables then returns no rows.
  for (const auto& [name, value] : kStatusCodes) EXPECT_EQ(seen[name], 1) << name;
}

}  // namespace
