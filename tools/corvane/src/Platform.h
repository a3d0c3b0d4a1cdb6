// What the tool does differently on Windows: arguments are UTF-8 here,
// while Windows hands them over in the legacy code page unless asked through
// the wide-character calls.
#pragma once

#include <string>
#include <vector>

namespace corvane::cli {

// The command line in UTF-8 (on POSIX: argv as it is).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace corvane::cli
