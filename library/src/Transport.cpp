#include "Transport.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#include "TcpStream.h"
#include "Terminal.h"
#include "corvane/line.h"

namespace corvane::serial {

const Transport& TransportFor(const std::string& port) {
  return port.rfind(CORVANE_TCP_SCHEME, 0) == 0 ? kTcpStream : kTerminal;
}

int StatusOfOpenError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ECONNREFUSED:
    case ETIMEDOUT:
    case ENOTTY:
    case EISDIR:
      return CORVANE_ERR_NO_PORT;
    case EACCES:
    case EPERM:
    case EROFS:
      return CORVANE_ERR_PERMISSION;
    case EWOULDBLOCK:
    case EBUSY:
      return CORVANE_ERR_BUSY;
    default:
      return CORVANE_ERR_IO;
  }
}

#ifdef _WIN32
void SleepMs(int ms) {
  if (ms > 0) ::Sleep(static_cast<DWORD>(ms));
}
#else
void SleepMs(int ms) {
  timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

#endif

}  // namespace corvane::serial
