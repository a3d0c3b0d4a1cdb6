// The corvane-sim command line.
#pragma once

#include <string>

#include "sim/PtyLine.h"

namespace corvane::sim {

struct CommandLine {
  PtyLineConfig config;
  bool verbose = false;
  bool daemon = false;  // return once the link is there, the line served in the background
  bool help = false;
};

// Parses the arguments after the program name. false, with a message that
// names the offending option, for anything it does not understand.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine& out, std::string& error);

std::string HelpText();

}  // namespace corvane::sim
