// Reading the docs' Markdown tables: the doc tests check them against the
// library.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace corvane::doc {

using Row = std::vector<std::string>;

inline std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Cells of a "| a | b |" line, trimmed, backticks removed.
inline Row Cells(const std::string& line) {
  Row cells;
  std::string cell;
  for (size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '|') {
      cells.push_back(Trim(cell));
      cell.clear();
    } else if (line[i] != '`') {
      cell += line[i];
    }
  }
  return cells;
}

// The body rows of every table in the page at `path` whose header is
// exactly `header`.
inline std::vector<Row> Tables(const char* path, const Row& header) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::vector<Row> rows;
  std::string line;
  bool inTable = false, wanted = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != '|') {
      inTable = false;
      continue;
    }
    Row cells = Cells(line);
    if (!inTable) {
      inTable = true;
      wanted = cells == header;
      continue;
    }
    if (wanted && !cells.empty() && cells[0].find_first_not_of("-") != std::string::npos)
      rows.push_back(cells);
  }
  return rows;
}

}  // namespace corvane::doc
