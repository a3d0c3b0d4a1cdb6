// The port a run talks through, and what to tell the user when the library
// returns a status other than CORVANE_OK. The status codes say why; the tool
// looks at the device only to tell who may open it and where a dangling link
// leads.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "corvane/line.h"

namespace corvane::cli {

// Exit status of the tool.
enum Exit : int {
  kOk = 0,
  kFailed = 1,        // a module did not answer, or refused
  kUsage = 2,         // bad command line
  kPortFailed = 3,    // the port could not be opened
  kFileFailed = 4,    // a parameter file could not be read or written
  kOutputFailed = 5,  // standard output could not be written
};

struct Diagnosis {
  std::string reason;   // short machine-readable word: "not-found", "permission", ...
  std::string message;  // one sentence for a person, naming the port
};

struct Failure {
  Exit exit;
  Diagnosis diagnosis;
};

struct Port {
  std::string name;           // what corvane_line_open takes
  std::optional<int> number;  // when the port was given as a number
};

// A serial server's raw TCP port: "tcp://HOST:PORT".
bool IsTcpUrl(const std::string& port);

// --port as given: a number stands for corvane_port_device().
Port ResolvePort(const std::string& option);

using LineHandle = std::unique_ptr<corvane_line, void (*)(corvane_line*)>;

// Opens the port; on failure the Failure that says why.
std::optional<Failure> OpenLine(const Port& port, int baud, LineHandle& line);

// A command to `module` (0: none in particular) returned `status`.
Failure CommandFailure(int status, const Port& port, int module);

}  // namespace corvane::cli
