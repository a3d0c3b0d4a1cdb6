// Messages on stderr, one line each (journald takes them as they are).
#pragma once

#include <string>

namespace corvane::gateway {

// Writes "corvane-gateway: MESSAGE\n" in one write, so that lines of
// different threads never mix.
void Log(const std::string& message);

}  // namespace corvane::gateway
