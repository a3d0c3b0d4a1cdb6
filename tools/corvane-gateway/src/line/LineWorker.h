// One line and the one thread that uses it: it opens the port (again and
// again while it is missing), finds and reads the modules, then runs the
// clients' writes in the order they came and the background poll that keeps
// the image fresh. Clients' threads queue their writes through Write.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/Options.h"
#include "corvane/line.h"
#include "line/ExchangeStats.h"
#include "line/Image.h"
#include "line/Poll.h"
#include "model/Values.h"

namespace corvane::gateway {

// How a client's write ended.
enum class WriteResult {
  kOk,         // acknowledged (after a fault on the line: read back and held)
  kNoAnswer,   // the module did not answer
  kNotHeld,    // refused reply, or the module does not hold the value read back
  kIdTaken,    // the new module ID answers already
  kLineLost,   // the line is lost or not served yet
  kBusy,       // not sent: the queue was full, the write waited too long, or stopping
  kAbandoned,  // not sent: its connection closed
};

class LineWorker {
 public:
  using Clock = std::chrono::steady_clock;

  // `stopping`: the gateway's stop flag; call Wake after setting it.
  // `served` is called on the line's thread when it is served the first time.
  LineWorker(const LineConfig& config, const std::atomic<bool>& stopping, std::function<void()> served);
  ~LineWorker();  // joins the thread, closes the line
  LineWorker(const LineWorker&) = delete;
  LineWorker& operator=(const LineWorker&) = delete;

  void Start();
  void Wake();
  void Join();

  const Image& image() const { return image_; }
  const ExchangeStats& stats() const { return stats_; }
  const std::string& name() const { return config_.device; }
  // The line has been served at least once.
  bool Served() const { return served_; }
  // Its thread is not stuck: it is in an exchange or a wait that has not
  // overrun, or it has just made progress.
  bool Progressing(Clock::time_point now) const { return now.time_since_epoch().count() <= dueBy_.load(); }

  // Queues one request's writes to `module` and waits for them: sent in
  // order, in one go, each acknowledged one into the image, stopping at the
  // first that fails. `peer`: the client's socket; when it has closed by
  // the write's turn, nothing is sent (-1: no socket to watch).
  WriteResult Write(int module, const std::vector<LineWrite>& writes, int peer);

 private:
  struct Job {
    int module;
    std::vector<LineWrite> writes;
    int peer;
    Clock::time_point queued;
    bool done = false;
    WriteResult result = WriteResult::kOk;
    // Its client's own, so that an answer wakes no other client (they
    // would hold up the line's thread on the queue's lock).
    std::condition_variable answered{};
  };
  void Run();
  bool OpenPort();
  bool Fill();
  void Reopen();
  void NowServed();
  void Serve();
  Job* PopJob();
  void FailQueued(WriteResult result);
  void Finish(Job& job, WriteResult result);
  static void Answer(Job& job, WriteResult result);  // under the queue's lock
  void RunJob(Job& job);
  WriteResult RunWrite(int& module, const LineWrite& write);
  WriteResult ReadBack(int module, const LineWrite& write);
  void Apply(int& module, const LineWrite& write);
  void PollStep();

  // One exchange, timed and noted for `module`.
  template <class Call>
  int Exchange(int module, Call call);
  // Reads one step of a value into `values`; after a fault, twice.
  int Read(int module, const ReadStep& step, int* values);
  int ReadModule(int module, Readings readings);
  void Note(int module, int status, Clock::duration took);
  bool InFaultWindow() const;
  int HeartbeatModule() const;
  bool WaitUntil(Clock::time_point until);  // false once stopping
  // The thread comes back by `until` (plus a margin).
  void ExpectProgressBy(Clock::time_point until);

  LineConfig config_;
  const std::atomic<bool>& stopping_;
  corvane_line* line_ = nullptr;
  Image image_;
  ExchangeStats stats_;
  Poll poll_;
  std::function<void()> onServed_;
  std::atomic<bool> served_{false};
  std::atomic<Clock::rep> dueBy_{0};

  std::mutex mutex_;  // the queue
  std::condition_variable queued_;  // a job came (or Wake)
  std::deque<Job*> queue_;
  Clock::time_point lastQueued_{};

  // The line thread's own.
  std::thread thread_;
  Clock::time_point lastExchange_{};
  Clock::time_point lastAnswered_{};  // when the last write was answered
  Clock::duration exchangeTime_{};  // of a clean exchange, smoothed
  int exchangesSincePoll_ = 0;
  int openStatus_ = CORVANE_OK;  // of the last failed open, told once
  int cleanSinceFault_;
  Clock::time_point lastFault_ = Clock::time_point::min();
  std::array<int, CORVANE_LAST_MODULE_ID + 1> failures_{};  // failed exchanges in a row, by module
};

}  // namespace corvane::gateway
