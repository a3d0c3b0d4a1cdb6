// The one way tests and fuzzers reach inside a state object: put a line of
// their own under it (a socket pair, a descriptor they own) and change how
// long its reply reads wait. Nothing in the shipped library uses it.
#pragma once

#include "CorvaneApp.h"
#include "ReadTiming.h"

namespace corvane {

struct TestSeam {
  // The descriptor becomes the open port; the caller still owns it and must
  // DetachLine before closing it.
  static void AttachLine(CCorvaneApp& app, int fd) {
    app.m_hComm = fd;
    app.m_readAhead = {};
  }
  static void DetachLine(CCorvaneApp& app) {
    app.m_hComm = CCorvaneApp::kNoPort;
    app.m_readAhead = {};
  }
  static void SetReadTiming(CCorvaneApp& app, const ReadTiming& timing) {
    app.m_readTiming = timing;
  }
};

}  // namespace corvane
