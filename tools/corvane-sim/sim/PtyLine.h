// A simulated line of modules on a pseudo-terminal: the simulator owns the
// master side and links the slave where the library looks for its port.
//
//   corvane::sim::PtyLine line({.link = dir + "/COM3", .modules = {3, 10}});
//   if (!line.Start()) FAIL() << line.Error();
//   ... library calls on port 3 with CORVANE_PORT_DIR=dir ...
//   line.Module(10)->channels[2].intensity;   line.Log();
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FrameText.h"
#include "sim/Faults.h"
#include "sim/FrameReader.h"
#include "sim/Line.h"
#include "sim/Module.h"

namespace corvane::sim {

struct LogEntry {
  enum class Kind { Request, Reply, Skipped, Note };
  Kind kind = Kind::Note;
  Clock::time_point time{};
  std::vector<uint8_t> bytes;  // as they went over the line
  std::string text;            // "module 10: set CH2 intensity 200"
  // "<- 24 06 0A 57 05 02 C8 94 0D 0A  module 10: set CH2 intensity 200"
  std::string ToString() const;
};


struct PtyLineConfig {
  std::string link{};            // where the slave is linked, e.g. $CORVANE_PORT_DIR/COM3
  std::vector<int> modules{10};  // factory IDs, 1..31, each once
  std::string flashDir{};        // empty: no flash files
  int baudCode = 1;              // factory line-speed code: 9600 bit/s
  ModuleIdentity identity{};
  Faults faults{};
  size_t logLimit = 10000;  // oldest entries go first
  // Called on the line's thread for each new entry (for -v); must not call
  // back into the PtyLine.
  std::function<void(const LogEntry&)> onLog{};
};

class PtyLine {
 public:
  explicit PtyLine(PtyLineConfig config);
  ~PtyLine();
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  // Powers the modules up (each from its flash file when it exists) and
  // plugs the line in. false, with Error(), when the configuration or the
  // pseudo-terminal fails.
  bool Start();
  // Unplugs and powers down; a later Start is a restart.
  void Stop();
  // Pulls the cable: the pty closes (the host's open port hangs up) and the
  // link goes; the modules keep their state. Plug gives a new pty at the link.
  void Unplug();
  bool Plug();
  bool Plugged() const { return thread_.joinable(); }

  const std::string& Error() const { return error_; }
  const std::string& LinkPath() const { return config_.link; }
  const std::string& SlavePath() const { return slavePath_; }
  // The speed (bit/s) the host has set on its side; 0 for a speed no module uses.
  int HostSpeed() const;

  std::vector<LogEntry> Log() const;
  void ClearLog();
  // Waits until `until` holds for the log; false after `timeout`.
  bool WaitForLog(const std::function<bool(const std::vector<LogEntry>&)>& until,
                  std::chrono::milliseconds timeout) const;

  // The state of the module that answers to `id` now (after an ID change, the new ID).
  std::optional<ModuleState> Module(int id) const;
  std::vector<ModuleState> Modules() const;
  // Changes a module's state from a test; false if no module answers to `id`.
  bool Update(int id, const std::function<void(ModuleState&)>& change);
  void SetFaults(const Faults& faults);
  // Sends bytes now, outside any exchange (stray bytes on the line).
  void Inject(std::vector<uint8_t> bytes);

 private:
  struct Transmission {
    Clock::time_point start;  // its first byte is on the wire from here
    std::vector<uint8_t> bytes;
    std::chrono::nanoseconds byteTime{0};
    size_t sent = 0;
  };

  void Run();
  void Process(std::vector<FrameReader::Piece>& pieces, Clock::time_point now);
  void Enqueue(Transmission t);  // with mu_ held
  // Writes the bytes that are due; returns when the next one is, if any.
  std::optional<Clock::time_point> Flush(Clock::time_point now, bool* blocked);
  void Append(LogEntry::Kind kind, Clock::time_point time, std::vector<uint8_t> bytes,
              std::string text);  // with mu_ held
  void Wake();
  bool Fail(const std::string& what);

  PtyLineConfig config_;
  std::string error_;
  std::string slavePath_;
  int master_ = -1;
  int slave_ = -1;  // our own open of the slave: shows the host's termios, keeps the master alive
  int wake_ = -1;   // eventfd: stop, injected bytes, new faults
  std::atomic<bool> stop_{false};
  std::thread thread_;
  FrameReader reader_;  // line thread only

  mutable std::mutex mu_;
  mutable std::condition_variable logChanged_;
  std::unique_ptr<Line> line_;
  FaultInjector injector_;
  std::deque<Transmission> queue_;
  std::deque<LogEntry> log_;
  std::vector<LogEntry> unannounced_;  // for onLog, outside the lock
};

}  // namespace corvane::sim
