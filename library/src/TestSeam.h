// The one way tests and fuzzers reach inside a state object or a line: put
// a descriptor of their own under it (a socket pair) and change how long its
// reply reads wait. Nothing in the shipped library uses it.
#pragma once

#include "CorvaneApp.h"
#include "ReadTiming.h"

namespace corvane {

struct TestSeam {
  // The descriptor becomes the open port; the caller still owns it and must
  // DetachLine before closing it.
  static void AttachLine(CCorvaneApp& app, int fd) {
    app.m_line.Abandon();
    app.m_line.fd_ = fd;
  }
  static void DetachLine(CCorvaneApp& app) { app.m_line.Abandon(); }
  static void SetReadTiming(CCorvaneApp& app, const ReadTiming& timing) {
    SetReadTiming(app.m_line, timing);
  }
  static void SetReadTiming(corvane_line& line, const ReadTiming& timing) {
    line.readTiming_ = timing;
  }
};

}  // namespace corvane
