/*
 * Writes each message to stderr as one prefixed line, carrying on after a short or interrupted
 * write and giving up silently when stderr fails.
 */
#include "Log.h"

#include <unistd.h>

#include <cerrno>

namespace corvane::gateway {

void Log(const std::string& message) {
  std::string line = "corvane-gateway: " + message + "\n";
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to tell it
    data += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace corvane::gateway
