// The tool's commands: each opens what it needs, calls the library's line
// interface and reports through Output. One invocation, one port opening;
// nothing persists.
#pragma once

#include <optional>
#include <string>

#include "Options.h"
#include "Output.h"
#include "Port.h"

namespace corvane::cli {

// Runs options.words; nullopt on success.
std::optional<Failure> RunCommand(const Options& options, Output& out);

// The whole help, or that of one command (nullopt for an unknown one).
std::string HelpText();
std::optional<std::string> CommandHelp(const std::string& command);

}  // namespace corvane::cli
