// Why a port did not open, or why a module went quiet. The library answers
// only 1 or 0, so the tool looks at the device itself after a failure.
#pragma once

#include <string>

namespace corvane::cli {

// The device the library opens for port n (see Corvane.h).
std::string DevicePathOf(int port);

struct Diagnosis {
  std::string reason;   // short machine-readable word: "not-found", "permission", ...
  std::string message;  // one sentence for a person, naming the device
};

// After KQ_MVD_ComPort_Connect failed for `port` at `baud` bit/s.
Diagnosis DiagnoseOpenFailure(int port, int baud);

// After a command failed with the port open: the module did not answer,
// unless the device itself has gone.
Diagnosis DiagnoseNoAnswer(int port, int moduleId);

}  // namespace corvane::cli
