// A scripted module on the far end of a real pseudo-terminal.
//
// The test holds the master side; the library reaches the slave through
// $CORVANE_PORT_DIR/COM<n>, which this fixture links and sets. Every byte the
// library writes is recorded; each request frame (delimited by its length
// byte) takes the next scripted reply, or the responder's answer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FrameText.h"

namespace corvane::test {

using corvane::FromHex;
using corvane::Hex;

using Bytes = std::vector<uint8_t>;

// Bytes sent after a pause, measured from the end of the previous chunk (or
// from the request for the first chunk).
struct Chunk {
  int delayMs;
  Bytes bytes;
};
using Script = std::vector<Chunk>;  // empty: no answer

class PtyPeer {
 public:
  explicit PtyPeer(int portNumber = 3);
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  int portNumber() const { return portNumber_; }
  const std::string& dir() const { return dir_; }
  const std::string& linkPath() const { return link_; }

  // The next request gets this answer.
  void Reply(Script script);
  void Reply(Bytes bytes) { Reply(Script{{0, std::move(bytes)}}); }
  void Silence() { Reply(Script{}); }
  // Answers requests when no scripted reply is queued (default: silence).
  using Responder = std::function<Script(const Bytes& request)>;
  void SetResponder(Responder responder);
  // Pulls the plug: closes the master side (the library's open slave then
  // hangs up) and removes the link.
  void Unplug();
  // Writes bytes now, outside any exchange.
  void Send(const Bytes& bytes);

  Bytes Received() const;                 // every byte the library wrote
  std::vector<Bytes> Frames() const;      // the same, cut into request frames
  void ClearReceived();
  // Waits until `count` request frames have arrived; false on timeout.
  bool WaitForFrames(size_t count, int timeoutMs = 3000) const;

 private:
  void Run();
  void HandleBytes(const uint8_t* p, size_t n);
  void Play(const Script& script);

  int portNumber_;
  int master_ = -1;
  int slaveKeeper_ = -1;  // keeps the master readable while the library has the port closed
  std::string dir_, link_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  Bytes received_;
  std::vector<Bytes> frames_;
  Bytes pending_;  // bytes of an incomplete request
  std::deque<Script> scripts_;
  Responder responder_;
  std::thread thread_;
};

// Hex text of bytes, "24 03 0A", for assertion messages.

}  // namespace corvane::test
