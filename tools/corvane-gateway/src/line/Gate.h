// Whose turn it is on one line: clients' writes in the order they came, the
// background poll only when no write waits or runs. The poll takes a turn
// per exchange, so a write waits for at most one of its exchanges.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace corvane::gateway {

class Gate {
 public:
  void LockWrite();
  void UnlockWrite();
  // false (and no turn) once Close was called.
  bool LockPoll();
  void UnlockPoll();
  // Lets a waiting poll go without a turn, and every later one.
  void Close();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t nextTicket_ = 0;  // handed to the next writer
  uint64_t serving_ = 0;     // the writer whose turn it is
  bool polling_ = false;
  bool closed_ = false;
};

// Holds a writer's turn for a scope.
class WriteTurn {
 public:
  explicit WriteTurn(Gate& gate) : gate_(gate) { gate_.LockWrite(); }
  ~WriteTurn() { gate_.UnlockWrite(); }
  WriteTurn(const WriteTurn&) = delete;
  WriteTurn& operator=(const WriteTurn&) = delete;

 private:
  Gate& gate_;
};

}  // namespace corvane::gateway
