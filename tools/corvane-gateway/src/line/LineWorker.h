// One line: its port, its image and the thread that keeps the image fresh.
// Clients' writes run on their own threads, through Write.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/Options.h"
#include "corvane/line.h"
#include "line/Gate.h"
#include "line/Image.h"
#include "map/RegisterMap.h"

namespace corvane::gateway {

class LineWorker {
 public:
  explicit LineWorker(const LineConfig& config);
  ~LineWorker();  // stops and closes the line
  LineWorker(const LineWorker&) = delete;
  LineWorker& operator=(const LineWorker&) = delete;

  // Opens the port: CORVANE_OK or why not.
  int Open();
  // Finds the modules (the configured ones, else a scan) and reads every
  // value of each. Returns early once Stop was called.
  void Fill();
  void StartPolling();
  // Ends the poll (after its exchange) and lets a running Fill return.
  void Stop();

  const Image& image() const { return image_; }
  const std::string& name() const { return config_.device; }

  // Sends one request's writes to `module`, in address order and in one
  // turn on the line, each acknowledged one into the image. The status of
  // the first that failed (the rest are not sent), or CORVANE_OK. The
  // addresses and values must have passed the map's checks.
  int Write(int module, Table table, int first, const std::vector<int>& values);

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr int kStopped = 1;  // not a status of the line: Stop was called

  // Runs one exchange (`run`, which also stores what it read) in a turn of
  // its own when `turn`, and notes its status for `module`.
  template <class Run>
  int Exchange(bool turn, int module, Run run);
  int ReadModule(int module, bool everything, bool turn);
  int Ping(int module, bool turn);
  int Probe(int module, bool turn);  // the scan's short wait
  void Note(int module, int status);
  void PollLoop();
  void PollCycle();
  void Reopen();
  int HeartbeatModule() const;
  bool SleepUntil(Clock::time_point until);  // false once stopping

  LineConfig config_;
  corvane_line* line_ = nullptr;
  Image image_;
  Gate gate_;
  std::atomic<bool> stopping_{false};
  std::atomic<Clock::rep> lastExchange_{0};  // Clock ticks since its epoch
  std::array<std::atomic<int>, 32> misses_{};  // no answer in a row, by module
  std::array<Clock::time_point, 32> retryAt_{};  // poll thread only
  std::mutex sleepMutex_;
  std::condition_variable wake_;
  std::thread poll_;
};

}  // namespace corvane::gateway
