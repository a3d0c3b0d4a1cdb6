// A line: one open port (a terminal or a TCP stream to a serial server) and
// the exchange of frames over it. The C interface of corvane/line.h hands
// these out; the exports run on one of their own, with the rules they have
// always had.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "Frame.h"
#include "ReadTiming.h"
#include "Transport.h"
#include "corvane/line.h"

namespace corvane {
struct TestSeam;
}

struct corvane_line {
  // What a line does beyond the plain exchange. The exports keep none of
  // it: bytes past a reply wait for the next read, their own reply checks
  // hold, and a vanished port stays open until they reopen it.
  struct Rules {
    bool discardBeforeRequest;  // what came since the last exchange is not a reply to this one
    bool alwaysCheckId;         // every reply must echo the module's ID
    bool reopenAfterLoss;       // a lost port fails at once until it is back, then reopens
    bool shortWriteFails;       // a request written only in part is a failure, not read after
  };
  static constexpr Rules kLineRules{true, true, true, true};
  static constexpr Rules kExportRules{false, false, false, false};

  enum class ReadSpeed { Normal, Fast };

  explicit corvane_line(Rules rules) : rules_(rules) {}
  ~corvane_line() { Close(); }
  corvane_line(const corvane_line&) = delete;
  corvane_line& operator=(const corvane_line&) = delete;

  // Held by a command for all of its exchanges.
  std::mutex mutex;

  // ---- Port ----
  // `port` is a device path or "tcp://HOST:PORT"; any speed the terminal
  // interface offers. A status code of corvane/line.h.
  int Open(const std::string& port, int baud);
  void Close();
  // Forgets the port without closing it: the operating system closes it at
  // process end.
  void Abandon();
  bool IsOpen() const { return port_.handle != corvane::serial::kNoHandle; }
  // CORVANE_OK when the port is open, after reopening a lost one that is
  // back; CORVANE_ERR_LINE_LOST while it is not.
  int Ready();
  void Purge();  // both queues, the read-ahead included

  // ---- Bytes ----
  int Write(const uint8_t* bytes, int count);  // the number written
  // Reads a reply of `length` bytes: looks for "$" (discarding a bounded
  // number of other bytes), then the body, with the speed's retry schedule.
  // The count read, 0 when no "$" came, -1 for a length of 0 or below.
  int ReadReply(uint8_t* buffer, int length, ReadSpeed speed);

  // ---- Exchange ----
  // Writes the request to `module`, reads check.length bytes into reply
  // (room for kMaxFrameBytes) and applies the checks. A status code.
  int Exchange(int module, const corvane::Frame& request, corvane::ReplyCheck check,
               uint8_t* reply, ReadSpeed speed = ReadSpeed::Normal);

  const corvane::ReadTiming& readTiming() const { return readTiming_; }

 private:
  friend struct corvane::TestSeam;

  int OpenPort();    // address_ at baud_
  void ClosePort();  // the descriptor only; the line keeps its address
  void MarkLost();

  Rules rules_;
  const corvane::serial::Transport* transport_ = nullptr;  // while a port is open
  corvane::serial::Connection port_;
  std::string address_;  // as opened, for reopening
  int baud_ = 0;
  bool lost_ = false;
  bool noiseExhausted_ = false;  // the last reply read gave up on other bytes
  bool hungUp_ = false;          // the last read saw the port vanish
  corvane::ReadTiming readTiming_ = corvane::kPortReadTiming;
};
