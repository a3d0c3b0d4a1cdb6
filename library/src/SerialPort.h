// POSIX transport: the only code that touches the terminal device or the
// socket of a serial server. Bytes only: frames are the exchange's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::serial {

// Read and write timeouts in milliseconds, as the port is configured with
// them. A read of n bytes returns when n have arrived, when more than
// readInterval passes between two bytes, or when
// n * readTotalMultiplier + readTotalConstant have passed.
struct CommTimeouts {
  uint32_t readInterval;
  uint32_t readTotalMultiplier;
  uint32_t readTotalConstant;
  uint32_t writeTotalMultiplier;  // 0: no write timeout
  uint32_t writeTotalConstant;
};

// Opens a device for reading and writing, exclusively (TIOCEXCL and a
// non-blocking flock). The descriptor, or -errno: -ENOENT when missing,
// -EWOULDBLOCK when held elsewhere (also by another descriptor of this
// process), -EACCES when not permitted.
int Open(const std::string& device);
// Connects to host:service over TCP, waiting at most timeoutMs. The
// descriptor (non-blocking, no Nagle delay), or -errno (-EHOSTUNREACH when
// the name does not resolve).
int OpenTcp(const std::string& host, const std::string& service, int timeoutMs);
bool IsTerminal(int fd);
// A terminal's settings as the port found them, so that closing gives the
// device back to the next program as it was. Opaque here, so that the
// callers need no terminal header.
struct SavedTerminal {
  bool valid = false;
  alignas(std::max_align_t) unsigned char settings[64];
};

// Raw 8N1 at baud bit/s, receiver on, modem status ignored, no flow
// control, DTR and RTS cleared where the device has them. The settings it
// found go to `saved` before anything is changed. false when the device is
// no terminal or rejects the setting.
bool Configure(int fd, int baud, SavedTerminal& saved);
// Discards both queues.
void Purge(int fd);
// Discards what has been received and not read: the terminal's input queue,
// or what a socket holds.
void DiscardInput(int fd);
// Puts back the saved settings (if any) and closes.
void Close(int fd, const SavedTerminal& saved);

// Bytes taken from the device before the reader asked for them. The reply
// reads look for the start byte one byte at a time; with this, a reply that
// is already waiting costs one system call, not one per piece. It is the
// front of the receive queue: empty it whenever the queues are discarded.
struct ReadAhead {
  uint8_t bytes[64];
  int begin = 0;
  int end = 0;
};

// Reads up to n bytes with the timeouts above; the count that arrived
// (possibly 0). A vanished device (hang-up, error, end of stream) reads as
// silence for the whole timeout, and sets *lost when given.
// With `ahead`, bytes come from it first, and a read for fewer bytes than it
// holds takes what the device has into it.
int Read(int fd, uint8_t* buffer, int n, const CommTimeouts& timeouts,
         ReadAhead* ahead = nullptr, bool* lost = nullptr);
// Writes all bytes; the number written. *error (when given) gets the errno
// of a write that stopped short (ETIMEDOUT for a device that takes nothing).
// To a socket, a peer that has gone fails the write instead of raising
// SIGPIPE.
int Write(int fd, const uint8_t* bytes, int n, int* error = nullptr, bool socket = false);

void SleepMs(int ms);

}  // namespace corvane::serial
