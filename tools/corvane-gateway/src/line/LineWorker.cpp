#include "line/LineWorker.h"

#include <poll.h>

#include <algorithm>
#include <utility>

#include "corvane/facts.hpp"
#include "Log.h"

namespace corvane::gateway {

namespace {

using namespace std::chrono_literals;

// Between polls, a ping this long after the last exchange, so that a lost
// port is seen without waiting for the next poll.
constexpr auto kHeartbeat = 500ms;
// A port that is missing or lost is tried again this often.
constexpr auto kReopenInterval = 2s;
// Failed exchanges in a row until a module counts as not answering.
constexpr int kFailuresUntilSilent = 3;
// Its values are served until it has not answered for this many poll periods.
constexpr int kSilentPolls = 3;
// Under writes the poll takes one exchange after this many others, so the
// image still refreshes and a writer's time grows by a tenth at most.
constexpr int kExchangesPerPoll = 10;
// No write queued for this many exchange times: the poll runs freely.
// Until then the line waits for a writer's next request.
constexpr int kWriterGapExchanges = 2;
constexpr size_t kMaxQueuedWrites = 32;
// After an exchange that did not end cleanly, a reply may belong to an
// earlier request (the protocol has no sequence numbers): reads are
// confirmed by a second one, writes by reading the value back, for this
// many clean exchanges and at least this long (a late reply comes within
// a few hundred ms of its request's time-out).
constexpr int kFaultWindowExchanges = 4;
constexpr auto kFaultWindowTime = 2s;
// The longest a line's call takes when the module is silent (an
// initialisation is several exchanges), and a margin for the scheduler.
constexpr auto kLongestCall = 15s;
constexpr auto kProgressMargin = 1s;
constexpr int kStopped = 1;  // not a status of the line: the gateway is stopping

// Statuses that say the port itself is not there.
bool PortGone(int status) {
  return status == CORVANE_ERR_LINE_LOST || status == CORVANE_ERR_NO_PORT ||
         status == CORVANE_ERR_PERMISSION || status == CORVANE_ERR_BUSY ||
         status == CORVANE_ERR_IO;
}

// An exchange that did not end cleanly: what the line holds next may be stale.
bool Unclean(int status) { return status == CORVANE_ERR_NO_ANSWER || status == CORVANE_ERR_BAD_REPLY; }

// The peer closed its end (or the connection failed): nobody waits for the answer.
bool PeerClosed(int fd) {
  if (fd < 0) return false;
  pollfd wait{fd, POLLRDHUP, 0};
  return ::poll(&wait, 1, 0) > 0 && (wait.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

// The time of an exchange of about 20 bytes at `baud`, before one is measured.
LineWorker::Clock::duration WireGuess(int baud) {
  return std::chrono::microseconds(20 * 10 * 1000000LL / std::max(baud, 1));
}

}  // namespace

LineWorker::LineWorker(const LineConfig& config, const std::atomic<bool>& stopping,
                       std::function<void()> served)
    : config_(config),
      stopping_(stopping),
      image_(kSilentPolls * std::chrono::milliseconds(config.pollMs)),
      poll_(std::chrono::milliseconds(config.pollMs)),
      onServed_(std::move(served)),
      exchangeTime_(WireGuess(config.baud)),
      cleanSinceFault_(kFaultWindowExchanges) {
  ExpectProgressBy(Clock::now() + kLongestCall);
}

LineWorker::~LineWorker() {
  Join();
  corvane_line_close(line_);
}

void LineWorker::Start() { thread_ = std::thread([this] { Run(); }); }

void LineWorker::Wake() {
  // Taking the lock, empty, orders this wake-up after a waiter's check of
  // the stop flag: without it the notify could fall between that check and
  // the wait, and be lost.
  {
    std::lock_guard lock(mutex_);
  }
  queued_.notify_all();
}

void LineWorker::Join() {
  if (thread_.joinable()) thread_.join();
}

void LineWorker::ExpectProgressBy(Clock::time_point until) {
  dueBy_ = (until + kProgressMargin).time_since_epoch().count();
}

bool LineWorker::WaitUntil(Clock::time_point until) {
  ExpectProgressBy(until);
  std::unique_lock lock(mutex_);
  queued_.wait_until(lock, until, [&] { return stopping_.load(); });
  return !stopping_;
}

void LineWorker::Run() {
  while (!stopping_ && !OpenPort()) WaitUntil(Clock::now() + kReopenInterval);
  if (!stopping_ && Fill()) {
    image_.SetLost(false);
    NowServed();
  }
  while (!stopping_) {
    if (image_.Lost()) Reopen();
    else Serve();
  }
  // Stopping: what is queued is answered, and not sent.
  FailQueued(WriteResult::kBusy);
}

bool LineWorker::OpenPort() {
  int status = corvane_line_open(config_.device.c_str(), config_.baud, &line_);
  if (status == CORVANE_OK) return true;
  if (status != openStatus_)
    Log(name() + ": cannot open: " + corvane_status_text(status) + "; clients get 0A, trying again every 2 s");
  openStatus_ = status;
  return false;
}

void LineWorker::NowServed() {
  if (!served_.exchange(true)) {
    if (onServed_) onServed_();
  } else {
    Log(name() + ": line found, serving again");
  }
}

// Finds the modules (the configured ones, else a scan) and reads every
// value of each; false when the port went away meanwhile.
bool LineWorker::Fill() {
  std::vector<int> modules = config_.modules;
  if (modules.empty()) {
    // A probe at a time, not corvane_scan: Stop need not wait for 31 of them.
    for (int id = CORVANE_FIRST_MODULE_ID; id <= CORVANE_LAST_MODULE_ID; ++id) {
      int status = Exchange(id, [&] { return corvane_probe(line_, id); });
      if (status == kStopped) return false;
      if (PortGone(status)) break;
      if (status == CORVANE_OK) modules.push_back(id);
    }
    if (modules.empty() && !stopping_) Log(name() + ": no module answers a scan");
  }
  for (int id : modules) image_.Add(id);
  for (int id : modules) {
    int status = ReadModule(id, Readings::kEverything);
    if (status == kStopped) return false;
    if (PortGone(status)) {
      Log(name() + ": line lost while reading its modules");
      return false;
    }
    if (status == CORVANE_ERR_NO_ANSWER) Log(name() + ": module " + std::to_string(id) + " does not answer");
  }
  return true;
}

void LineWorker::Reopen() {
  FailQueued(WriteResult::kLineLost);
  if (!WaitUntil(Clock::now() + kReopenInterval)) return;
  int status = Exchange(HeartbeatModule(), [&] { return corvane_ping(line_, HeartbeatModule()); });
  if (status == kStopped || PortGone(status)) return;
  // Back, but possibly another device or a restarted one: clients keep
  // getting 0A until every module has been read again.
  for (int module : image_.Modules()) {
    int read = ReadModule(module, Readings::kEverything);
    if (read == kStopped || PortGone(read)) return;
  }
  image_.SetLost(false);
  NowServed();
}

// One step: a queued write, a poll read, a heartbeat, or a wait for one.
void LineWorker::Serve() {
  const auto now = Clock::now();
  bool writeWaits, writerActive;
  Clock::time_point writerGapEnds;
  {
    std::lock_guard lock(mutex_);
    writeWaits = !queue_.empty();
    // From the later of the last write's queueing and its answer: a writer
    // sends its next request once answered.
    writerGapEnds = std::max(lastQueued_, lastAnswered_) + kWriterGapExchanges * exchangeTime_;
    writerActive = writeWaits || now < writerGapEnds;
  }
  bool pollTurn = writeWaits ? exchangesSincePoll_ >= kExchangesPerPoll : !writerActive;
  if (pollTurn) {
    if (auto step = poll_.Next(image_, now)) {
      int values[8] = {};
      // A module that does not answer costs one time-out a cycle, not one a value.
      if (Read(step->module, *step, values) == CORVANE_ERR_NO_ANSWER && !image_.Answering(step->module))
        poll_.Skip(step->module);
      exchangesSincePoll_ = 0;
      return;
    }
  }
  if (writeWaits) {
    if (Job* job = PopJob()) RunJob(*job);
    return;
  }
  if (!writerActive && now >= lastExchange_ + kHeartbeat) {
    int module = HeartbeatModule();
    Exchange(module, [&] { return corvane_ping(line_, module); });
    return;
  }
  // Nothing due: wait for a write, or for the poll or heartbeat to be due.
  auto until = writerActive ? writerGapEnds : std::min(poll_.NextCycle(), lastExchange_ + kHeartbeat);
  ExpectProgressBy(until);
  std::unique_lock lock(mutex_);
  queued_.wait_until(lock, until, [&] { return stopping_ || !queue_.empty(); });
}

LineWorker::Job* LineWorker::PopJob() {
  const auto timeout = std::chrono::seconds(config_.writeTimeoutS);
  std::unique_lock lock(mutex_);
  while (!queue_.empty()) {
    Job* job = queue_.front();
    queue_.pop_front();
    if (PeerClosed(job->peer)) Answer(*job, WriteResult::kAbandoned);
    else if (Clock::now() - job->queued > timeout) Answer(*job, WriteResult::kBusy);
    else return job;
  }
  return nullptr;
}

void LineWorker::FailQueued(WriteResult result) {
  std::lock_guard lock(mutex_);
  for (Job* job : queue_) Answer(*job, result);
  queue_.clear();
}

void LineWorker::Finish(Job& job, WriteResult result) {
  std::lock_guard lock(mutex_);
  Answer(job, result);
}

// Under the lock: the client cannot see `done` and destroy the job before
// the notification.
void LineWorker::Answer(Job& job, WriteResult result) {
  job.done = true;
  job.result = result;
  job.answered.notify_one();
}

WriteResult LineWorker::Write(int module, const std::vector<LineWrite>& writes, int peer) {
  if (image_.Lost()) return WriteResult::kLineLost;
  Job job{module, writes, peer, Clock::now()};
  std::unique_lock lock(mutex_);
  if (stopping_ || queue_.size() >= kMaxQueuedWrites) return WriteResult::kBusy;
  queue_.push_back(&job);
  lastQueued_ = job.queued;
  queued_.notify_all();
  auto deadline = job.queued + std::chrono::seconds(config_.writeTimeoutS);
  if (!job.answered.wait_until(lock, deadline, [&] { return job.done; })) {
    if (auto it = std::find(queue_.begin(), queue_.end(), &job); it != queue_.end()) {
      queue_.erase(it);  // its turn has not come: it is not sent
      return WriteResult::kBusy;
    }
    job.answered.wait(lock, [&] { return job.done; });  // on the line now: ends with its exchanges
  }
  return job.result;
}

void LineWorker::RunJob(Job& job) {
  int module = job.module;
  WriteResult result = image_.Has(module) ? WriteResult::kOk : WriteResult::kNoAnswer;
  for (const LineWrite& write : job.writes) {
    if (result != WriteResult::kOk) break;
    result = RunWrite(module, write);
  }
  Finish(job, result);
  lastAnswered_ = Clock::now();
}

WriteResult LineWorker::RunWrite(int& module, const LineWrite& write) {
  const Value& value = *write.value;
  if (value.zeroSendsNothing && write.values[0] == 0) return WriteResult::kOk;
  // Its acknowledgement cannot be told from a late one of an earlier request.
  const bool suspect = InFaultWindow();
  int status = Exchange(module, [&] {
    return write.count > 1 ? value.writeAll(line_, module, write.values.data())
                           : value.write(line_, module, write.channel, write.values[0]);
  });
  if (status == kStopped) return WriteResult::kBusy;
  if (PortGone(status)) return WriteResult::kLineLost;
  if (status == CORVANE_ERR_ID_TAKEN) return WriteResult::kIdTaken;
  if (write.CanReadBack() && (suspect || status == CORVANE_ERR_BAD_REPLY)) {
    WriteResult held = ReadBack(module, write);
    if (held == WriteResult::kOk) Apply(module, write);
    return held;
  }
  if (status == CORVANE_ERR_NO_ANSWER) return WriteResult::kNoAnswer;
  if (status != CORVANE_OK) return WriteResult::kNotHeld;
  Apply(module, write);
  return WriteResult::kOk;
}

// Success only when the module holds what was written.
WriteResult LineWorker::ReadBack(int module, const LineWrite& write) {
  const Value& value = *write.value;
  for (int i = 0; i < write.count; ++i) {
    int channel = write.channel + i;
    ReadStep step{module, &value, value.readChannel ? channel : -1};
    int held[8] = {};
    int status = Read(module, step, held);
    if (status == kStopped) return WriteResult::kBusy;
    if (PortGone(status)) return WriteResult::kLineLost;
    if (status == CORVANE_ERR_NO_ANSWER) return WriteResult::kNoAnswer;
    if (status != CORVANE_OK || held[value.readChannel ? 0 : channel] != write.values[i])
      return WriteResult::kNotHeld;
  }
  return WriteResult::kOk;
}

void LineWorker::Apply(int& module, const LineWrite& write) {
  switch (write.value->effect) {
    case Effect::kStore:
      image_.Store(module, write.slot(), write.values.data(), write.count);
      break;
    case Effect::kStoreOnOff:
      if (write.values[0] <= 1) image_.Store(module, write.slot(), write.values.data(), write.count);
      break;
    case Effect::kNothing:
      break;
    case Effect::kReread:
      ReadModule(module, Readings::kEverything);
      break;
    case Effect::kRenumber: {
      int id = write.values[0];
      if (id == module) break;
      image_.Renumber(module, id);
      failures_[id] = std::exchange(failures_[module], 0);
      Log(name() + ": module " + std::to_string(module) + " is module " + std::to_string(id) + " now");
      module = id;
      break;
    }
  }
}

template <class Call>
int LineWorker::Exchange(int module, Call call) {
  if (stopping_) return kStopped;  // the exchange in flight ends; nothing more is sent
  auto started = Clock::now();
  ExpectProgressBy(started + kLongestCall);
  int status = call();
  Note(module, status, Clock::now() - started);
  ++exchangesSincePoll_;
  return status;
}

int LineWorker::Read(int module, const ReadStep& step, int* values) {
  auto read = [&](int* into) {
    return Exchange(module, [&] {
      return step.channel >= 0 ? step.value->readChannel(line_, module, step.channel, into)
                               : step.value->readWhole(line_, module, into);
    });
  };
  const bool confirm = InFaultWindow();
  if (int status = read(values); status != CORVANE_OK) return status;
  if (confirm) {
    int again[8] = {};
    if (int status = read(again); status != CORVANE_OK) return status;
    // Two that differ: one of them was another request's; neither is kept.
    if (!std::equal(values, values + step.count(), again)) return CORVANE_ERR_BAD_REPLY;
  }
  image_.Store(module, step.slot(), values, step.count());
  return CORVANE_OK;
}

// Reads the module's values; stops at a module that does not answer (any
// more) or a line that is gone. A failed read leaves the value as it was;
// the poll reads it again.
int LineWorker::ReadModule(int module, Readings readings) {
  int result = CORVANE_OK;
  for (const ReadStep& step : ReadSteps(module, image_, readings)) {
    int values[8] = {};
    int status = Read(module, step, values);
    if (status == kStopped || PortGone(status)) return status;
    if (status == CORVANE_ERR_NO_ANSWER) {
      result = status;
      if (!image_.Answering(module)) return status;
    }
  }
  return result;
}

void LineWorker::Note(int module, int status, Clock::duration took) {
  lastExchange_ = Clock::now();
  stats_.Add(status, took);
  if (PortGone(status)) {
    if (image_.SetLost(true))
      Log(name() + ": line lost" +
          (status == CORVANE_ERR_LINE_LOST ? "" : std::string(" (") + corvane_status_text(status) + ")"));
    return;
  }
  const bool unclean = Unclean(status);
  if (unclean) {
    cleanSinceFault_ = 0;
    lastFault_ = lastExchange_;
  } else {
    ++cleanSinceFault_;
    exchangeTime_ = (exchangeTime_ * 7 + took) / 8;
  }
  if (!corvane::is_module_id(module)) return;
  // A refused reply is the module's too (the ID is checked): it answers.
  if (status != CORVANE_ERR_NO_ANSWER) image_.Heard(module);
  if (unclean) {
    if (++failures_[module] == kFailuresUntilSilent && image_.Answering(module)) {
      image_.SetAnswering(module, false);
      Log(name() + ": module " + std::to_string(module) + " does not answer");
    }
    return;
  }
  failures_[module] = 0;
  if (!image_.Answering(module)) {
    image_.SetAnswering(module, true);
    if (served_) {
      Log(name() + ": module " + std::to_string(module) + " answers again");
      poll_.ReadEverything(module);
    }
  }
}

bool LineWorker::InFaultWindow() const {
  return cleanSinceFault_ < kFaultWindowExchanges || Clock::now() < lastFault_ + kFaultWindowTime;
}

int LineWorker::HeartbeatModule() const {
  std::vector<int> modules = image_.Modules();
  for (int module : modules)
    if (image_.Answering(module)) return module;
  return modules.empty() ? 1 : modules.front();
}

}  // namespace corvane::gateway
