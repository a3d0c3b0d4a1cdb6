#include "Terminal.h"

#include "corvane/line.h"

namespace corvane::serial {
namespace {

int OpenTerminal(const std::string& port, int baud, Connection& c) {
  int error = 0;
  Handle fd = Open(port, &error);
  if (fd == kNoHandle) return StatusOfOpenError(error);
  if (!IsTerminal(fd)) {
    Close(fd, c.saved);
    return CORVANE_ERR_NO_PORT;
  }
  if (!Configure(fd, baud, c.saved)) {
    Purge(fd);
    Close(fd, c.saved);
    c.saved = {};
    return CORVANE_ERR_ARGUMENT;  // the terminal refused the speed
  }
  // A reopen after a loss must find the adapter it lost, not another one
  // that came up under the same name.
  std::string identity = DeviceIdentity(port, c.byIdFolder);
  if (!c.identity.empty() && identity != c.identity) {
    Close(fd, c.saved);
    c.saved = {};
    return CORVANE_ERR_NO_PORT;
  }
  c.identity = identity;
  c.handle = fd;
  return CORVANE_OK;
}

int ReadTerminal(Connection& c, uint8_t* buffer, int n, const CommTimeouts& timeouts, bool* lost) {
  return Read(c.handle, buffer, n, timeouts, &c.ahead, lost);
}

int WriteTerminal(Connection& c, const uint8_t* bytes, int n, int* error) {
  return Write(c.handle, bytes, n, error);
}

void DiscardTerminal(Connection& c, bool both) {
  if (both)
    Purge(c.handle);
  else
    DiscardInput(c.handle);
  c.ahead = {};
}

void CloseTerminal(Connection& c) {
  Close(c.handle, c.saved);
  c.handle = kNoHandle;
  c.saved = {};
  c.ahead = {};
}

}  // namespace

const Transport kTerminal{OpenTerminal, ReadTerminal, WriteTerminal, DiscardTerminal,
                          CloseTerminal};

}  // namespace corvane::serial
