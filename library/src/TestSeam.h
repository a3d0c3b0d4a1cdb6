// The one way tests and fuzzers reach inside a state object or a line: put
// a descriptor of their own under it (a socket pair), change how long its
// reply reads wait and where it finds by-id links. Nothing in the shipped library uses it.
#pragma once

#include <string>

#include "CorvaneApp.h"
#include "ReadTiming.h"
#include "Terminal.h"

namespace corvane {

struct TestSeam {
  // The descriptor becomes the open port; the caller still owns it and must
  // DetachLine before closing it.
  static void AttachLine(CCorvaneApp& app, int fd) {
    app.m_line.Abandon();
    app.m_line.transport_ = &serial::kTerminal;
    app.m_line.port_.handle = fd;
  }
  static void DetachLine(CCorvaneApp& app) { app.m_line.Abandon(); }
  static void SetReadTiming(CCorvaneApp& app, const ReadTiming& timing) {
    SetReadTiming(app.m_line, timing);
  }
  static void SetReadTiming(corvane_line& line, const ReadTiming& timing) {
    line.readTiming_ = timing;
  }
  // Where the line looks for the /dev/serial/by-id links of its adapter.
  static void SetByIdFolder(corvane_line& line, const std::string& folder) {
    line.port_.byIdFolder = folder;
  }
};

}  // namespace corvane
