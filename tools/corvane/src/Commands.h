// The tool's commands: each opens what it needs, calls the library and
// reports through Output. One invocation, one port opening; nothing persists.
#pragma once

#include <optional>
#include <string>

#include "Options.h"
#include "Output.h"
#include "PortDiagnosis.h"

namespace corvane::cli {

// Exit status of the tool.
enum Exit : int {
  kOk = 0,
  kFailed = 1,      // a module did not answer, or refused
  kUsage = 2,       // bad command line
  kPortFailed = 3,  // the port could not be opened
  kFileFailed = 4,  // a parameter file could not be read or written
};

struct Failure {
  Exit exit;
  Diagnosis diagnosis;
};

// Runs options.words; nullopt on success.
std::optional<Failure> RunCommand(const Options& options, Output& out);

std::string HelpText();

}  // namespace corvane::cli
