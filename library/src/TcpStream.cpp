#include "TcpStream.h"

#include <mutex>
#include <set>

#include "corvane/line.h"

namespace corvane::serial {
namespace {

constexpr int kConnectMs = 2000;

// A TCP address is no device that a lock could make ours, so the lines of
// this process keep to one each this way (a device's lock covers both).
std::mutex g_inUseMutex;
std::set<std::string> g_inUse;

// The claim on an address: released when the last connection holding it
// lets go.
std::shared_ptr<void> Claim(const std::string& address) {
  std::lock_guard<std::mutex> lock(g_inUseMutex);
  if (!g_inUse.insert(address).second) return nullptr;
  return std::shared_ptr<void>(new std::string(address), [](void* p) {
    auto* claimed = static_cast<std::string*>(p);
    {
      std::lock_guard<std::mutex> lock(g_inUseMutex);
      g_inUse.erase(*claimed);
    }
    delete claimed;
  });
}

// "tcp://host:port", "tcp://[::1]:port": false when there is no port.
bool Split(const std::string& port, std::string& host, std::string& service) {
  std::string rest = port.substr(sizeof CORVANE_TCP_SCHEME - 1);
  std::size_t colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size()) return false;
  host = rest.substr(0, colon);
  service = rest.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return !host.empty();
}

int Open(const std::string& port, int, Connection& c) {
  if (!c.claim) {
    c.claim = Claim(port);
    if (!c.claim) return CORVANE_ERR_BUSY;
  }
  std::string host, service;
  if (!Split(port, host, service)) return CORVANE_ERR_NO_PORT;
  int error = 0;
  Handle s = tcp::Connect(host, service, kConnectMs, &error);
  if (s == kNoHandle) return StatusOfOpenError(error);
  c.handle = s;
  return CORVANE_OK;
}

int Read(Connection& c, uint8_t* buffer, int n, const CommTimeouts& timeouts, bool* lost) {
  return tcp::Read(c.handle, buffer, n, timeouts, &c.ahead, lost);
}

int Write(Connection& c, const uint8_t* bytes, int n, int* error) {
  return tcp::Write(c.handle, bytes, n, error);
}

// A socket has no queue of its own to send from: both is input only.
void Discard(Connection& c, bool) {
  tcp::DiscardInput(c.handle);
  c.ahead = {};
}

void Close(Connection& c) {
  tcp::Close(c.handle);
  c.handle = kNoHandle;
  c.ahead = {};
}

}  // namespace

const Transport kTcpStream{Open, Read, Write, Discard, Close};

}  // namespace corvane::serial
