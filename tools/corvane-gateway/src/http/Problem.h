// An error answer of the HTTP API (application/problem+json): its status,
// a short name for its kind and a detail that says what to change.
#pragma once

#include <string>

namespace corvane::gateway {

struct Problem {
  int status;
  std::string kind;    // "out-of-range": the last part of its type URI
  std::string detail;  // names the field and its range where there is one
  int retryAfterS = 0; // sent as Retry-After when not 0
};

}  // namespace corvane::gateway
