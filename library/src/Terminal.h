// The serial terminal backend (termios on POSIX, the communications
// functions on Windows): its table, and the functions beneath it, which the
// simulator's tests use on their own. One implementation per platform
// (TerminalPosix.cpp, TerminalWin32.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "Transport.h"

namespace corvane::serial {

extern const Transport kTerminal;

// Failures are reported as errno values on every platform, so that one
// table turns them into status codes.
//
// Opens a device for reading and writing, exclusively (POSIX: TIOCEXCL and a
// non-blocking flock; Windows: no sharing). kNoHandle on failure, with
// *error: ENOENT when missing, EWOULDBLOCK when held elsewhere (also by
// another handle of this process), EACCES when not permitted.
Handle Open(const std::string& device, int* error = nullptr);
bool IsTerminal(Handle fd);
// The name in byIdFolder of the link that leads to the same device as
// `device` (its serial number is part of it, "usb-FTDI_..._A10KZ3X1-if00-
// port0"); empty where there is none, and on Windows.
std::string DeviceIdentity(const std::string& device, const std::string& byIdFolder);
// Raw 8N1 at baud bit/s, receiver on, modem status ignored, no flow
// control, DTR and RTS cleared where the device has them. The settings it
// found go to `saved` before anything is changed. false when the device is
// no terminal or rejects the setting.
bool Configure(Handle fd, int baud, SavedTerminal& saved);
// Discards both queues.
void Purge(Handle fd);
// Discards what has been received and not read.
void DiscardInput(Handle fd);
// Puts back the saved settings (if any) and closes.
void Close(Handle fd, const SavedTerminal& saved);

// Reads up to n bytes with the timeouts above; the count that arrived
// (possibly 0). A vanished device (hang-up, error, end of stream) reads as
// silence for the whole timeout, and sets *lost when given.
// With `ahead`, bytes come from it first, and a read for fewer bytes than it
// holds takes what the device has into it.
int Read(Handle fd, uint8_t* buffer, int n, const CommTimeouts& timeouts,
         ReadAhead* ahead = nullptr, bool* lost = nullptr);
// Writes all bytes; the number written. *error (when given) gets the errno
// of a write that stopped short (ETIMEDOUT for a device that takes nothing).
int Write(Handle fd, const uint8_t* bytes, int n, int* error = nullptr);

}  // namespace corvane::serial
