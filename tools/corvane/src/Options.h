// The command line: global options anywhere, then the command's words.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvane::cli {

struct Options {
  int port = 1;
  int baud = 9600;
  int id = 10;
  std::optional<int> channel;
  bool json = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> words;  // the command and its arguments
};

// A whole decimal int, nothing else (no sign unless allowMinus).
std::optional<int> ParseInt(const std::string& text, bool allowMinus = false);

// Fills `options`; on a usage error returns false and sets `error`.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

}  // namespace corvane::cli
