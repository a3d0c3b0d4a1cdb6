/*
 * Plays the device at the far end of a serial port: a thread reads what is written to a
 * pseudo-terminal, cuts it into frames and answers from a queue of scripts or, when that is empty,
 * from a responder. The test's threads and the reading thread share the recorded bytes, the
 * frames, the queue and the responder under one mutex, and waiting tests are woken after each
 * read. A script has to be queued before the request it answers arrives.
 */
#include "PtyPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace corvane::test {

PtyPeer::PtyPeer(int portNumber) : portNumber_(portNumber) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
    throw std::runtime_error("cannot create a pseudo-terminal");
  std::string slave = ::ptsname(master_);
  slaveKeeper_ = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  // Raw mode keeps the terminal layer from echoing bytes or translating CR and LF, which would
  // spoil binary frames.
  termios t{};
  ::tcgetattr(slaveKeeper_, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(slaveKeeper_, TCSANOW, &t);

  char templ[] = "/tmp/corvane-peer-XXXXXX";
  if (!::mkdtemp(templ)) throw std::runtime_error("cannot create a port folder");
  dir_ = templ;
  link_ = dir_ + "/COM" + std::to_string(portNumber_);
  std::filesystem::create_symlink(slave, link_);
  ::setenv("CORVANE_PORT_DIR", dir_.c_str(), 1);
  thread_ = std::thread([this] { Run(); });
}

PtyPeer::~PtyPeer() {
  Unplug();
  ::unsetenv("CORVANE_PORT_DIR");
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void PtyPeer::Unplug() {
  // The thread is joined before the descriptors are closed, or it could poll and read a closed
  // one; a script being played is finished first. The check on master_ lets the destructor call
  // this again after a test has.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (master_ < 0) return;
  ::close(slaveKeeper_);
  ::close(master_);
  slaveKeeper_ = master_ = -1;
  std::error_code ec;
  std::filesystem::remove(link_, ec);
}

void PtyPeer::Reply(Script script) {
  std::lock_guard lock(mu_);
  scripts_.push_back(std::move(script));
}

void PtyPeer::SetResponder(Responder responder) {
  std::lock_guard lock(mu_);
  responder_ = std::move(responder);
}

void PtyPeer::Send(const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t r = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (r <= 0) return;
    done += static_cast<size_t>(r);
  }
}

Bytes PtyPeer::Received() const {
  std::lock_guard lock(mu_);
  return received_;
}

std::vector<Bytes> PtyPeer::Frames() const {
  std::lock_guard lock(mu_);
  return frames_;
}

void PtyPeer::ClearReceived() {
  std::lock_guard lock(mu_);
  received_.clear();
  frames_.clear();
  pending_.clear();
}

bool PtyPeer::WaitForFrames(size_t count, int timeoutMs) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return frames_.size() >= count; });
}

void PtyPeer::Run() {
  uint8_t buf[512];
  while (!stop_) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) HandleBytes(buf, static_cast<size_t>(n));
  }
}

void PtyPeer::HandleBytes(const uint8_t* p, size_t n) {
  // Replies are gathered under the lock and played after it is released, so their pauses do not
  // hold up calls from the test.
  std::vector<Script> toPlay;
  {
    std::lock_guard lock(mu_);
    received_.insert(received_.end(), p, p + n);
    pending_.insert(pending_.end(), p, p + n);
    for (;;) {
      // Skip anything before a start byte; a frame is its length byte + 4.
      size_t start = 0;
      while (start < pending_.size() && pending_[start] != 0x24) ++start;
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(start));
      // A length byte of 03 means 3 + 4 = 7 bytes; with fewer, the bytes stay pending until a
      // later read completes them.
      if (pending_.size() < 2 || pending_.size() < static_cast<size_t>(pending_[1]) + 4u) break;
      size_t size = static_cast<size_t>(pending_[1]) + 4u;
      Bytes frame(pending_.begin(), pending_.begin() + static_cast<long>(size));
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(size));
      frames_.push_back(frame);
      if (!scripts_.empty()) {
        toPlay.push_back(std::move(scripts_.front()));
        scripts_.pop_front();
      } else if (responder_) {
        // Runs with mu_ held, so a responder must not call Reply, Frames or another method that
        // locks it.
        toPlay.push_back(responder_(frame));
      }
    }
  }
  cv_.notify_all();
  for (const Script& s : toPlay) Play(s);
}

void PtyPeer::Play(const Script& script) {
  for (const Chunk& c : script) {
    if (c.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
    Send(c.bytes);
  }
}

}  // namespace corvane::test
