// What the tool does differently on Windows: file names and arguments are
// UTF-8 here, while Windows hands them over in the legacy code page unless
// asked through the wide-character calls.
#pragma once

#include <string>
#include <vector>

namespace corvane::cli {

// The command line in UTF-8 (on POSIX: argv as it is).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// access(2) for a UTF-8 file name: 0, or -1 with errno. `mode` is F_OK,
// R_OK or W_OK.
int Access(const std::string& file, int mode);

// The folder part of a path ("." for a bare name); on Windows "\" and a
// drive's "C:" count too.
std::string FolderOf(const std::string& file);

}  // namespace corvane::cli
