/*
 * A ticket lock with a second kind of holder: writers enter in ticket order, the poll only while
 * no ticket is outstanding.
 */
#include "line/Gate.h"

namespace corvane::gateway {

void Gate::LockWrite() {
  std::unique_lock lock(mutex_);
  uint64_t ticket = nextTicket_++;
  changed_.wait(lock, [&] { return serving_ == ticket && !polling_; });
}

void Gate::UnlockWrite() {
  {
    std::lock_guard lock(mutex_);
    ++serving_;
  }
  // Waiters share one condition but wait for different tickets, so waking just one could pick a
  // thread that cannot proceed.
  changed_.notify_all();
}

bool Gate::LockPoll() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return closed_ || (serving_ == nextTicket_ && !polling_); });
  if (closed_) return false;
  polling_ = true;
  return true;
}

void Gate::UnlockPoll() {
  {
    std::lock_guard lock(mutex_);
    polling_ = false;
  }
  changed_.notify_all();
}

void Gate::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

}  // namespace corvane::gateway
