// The TCP stream backend: a raw byte stream to a serial server,
// "tcp://HOST:PORT". TcpStream.cpp holds its table, the address and the
// claim; the socket calls are one implementation per platform
// (TcpStreamPosix.cpp, TcpStreamWin32.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "Transport.h"

namespace corvane::serial {

extern const Transport kTcpStream;

namespace tcp {

// Connects to host:service, waiting at most timeoutMs. The socket (no
// Nagle delay), or kNoHandle with *error (EHOSTUNREACH when the name does
// not resolve).
Handle Connect(const std::string& host, const std::string& service, int timeoutMs, int* error);
// As the terminal's Read and Write; a peer that has gone fails a write
// instead of raising SIGPIPE.
int Read(Handle s, uint8_t* buffer, int n, const CommTimeouts& timeouts, ReadAhead* ahead,
         bool* lost);
int Write(Handle s, const uint8_t* bytes, int n, int* error);
// Reads what the socket holds without waiting, a bounded amount.
void DiscardInput(Handle s);
void Close(Handle s);

}  // namespace tcp
}  // namespace corvane::serial
