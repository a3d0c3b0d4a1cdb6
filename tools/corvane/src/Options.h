// The command line: global options anywhere, then the command's words.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvane::cli {

struct Options {
  std::string port = "1";  // a port number, a device path or tcp://HOST:PORT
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

// "2400, 9600, 38400 or 115200": the line speeds the modules take.
std::string SpeedList();

// Fills `options`; on a usage error returns false and sets `error` to the
// first one. The whole line is read either way, so that --json holds
// wherever it stands.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

}  // namespace corvane::cli
