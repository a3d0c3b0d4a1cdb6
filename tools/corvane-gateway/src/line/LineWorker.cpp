#include "line/LineWorker.h"

#include <algorithm>

#include "Log.h"

namespace corvane::gateway {

namespace {

// Between polls, a ping this long after the last exchange, so that a lost
// port is seen without waiting for the next poll.
constexpr auto kHeartbeat = std::chrono::milliseconds(500);
// A lost line tries its port again this often (the line reopens by itself
// on the next command once the port is back).
constexpr auto kReopenInterval = std::chrono::seconds(2);
// A module that stopped answering is tried again this often.
constexpr auto kRetryInterval = std::chrono::seconds(3);
// No answer this many times in a row: the module answers 0B until it is back.
constexpr int kMissesUntilSilent = 2;

int GetSwitches(corvane_line* line, int module, int* values) {
  int mask = 0;
  int status = corvane_get_switches(line, module, &mask);
  for (int channel = 0; channel < 4; ++channel) values[channel] = (mask >> channel) & 1;
  return status;
}

int GetManufacturing(corvane_line* line, int module, int* values) {
  corvane_manufacturing info{};
  int status = corvane_get_manufacturing(line, module, &info);
  const int fields[] = {info.board_number, info.board_version, info.board_revision, info.year,
                        info.month,        info.day,           info.batch_number};
  std::copy(std::begin(fields), std::end(fields), values);
  return status;
}

int GetVersions(corvane_line* line, int module, int* values) {
  corvane_versions versions{};
  int status = corvane_get_versions(line, module, &versions);
  values[0] = versions.software_version;
  values[1] = versions.software_revision;
  values[2] = versions.pld_version;
  return status;
}

// How the image's slots are read from a module.
struct Reading {
  int slot;
  int count;
  bool constant;  // read when the module is (re)found, not by every poll
  int (*perChannel)(corvane_line* line, int module, int channel, int* value);  // one per slot
  int (*whole)(corvane_line* line, int module, int* values);                   // all slots
};
const Reading kReadings[] = {
    {kIntensity, 4, false, corvane_get_intensity, nullptr},
    {kCurrent, 4, false, corvane_get_current, nullptr},
    {kTriggerDelay, 4, false, corvane_get_trigger_delay, nullptr},
    {kStrobeDuration, 4, false, corvane_get_strobe_duration, nullptr},
    {kMode, 4, false, corvane_get_mode, nullptr},
    {kSwitch, 4, false, nullptr, GetSwitches},
    {kLineSpeed, 1, false, nullptr, corvane_get_line_speed},
    {kCommMode, 1, false, nullptr, corvane_get_comm_mode},
    {kManufacturing, 7, true, nullptr, GetManufacturing},
    {kVersions, 3, true, nullptr, GetVersions},
};

// Statuses that say the port itself is not there.
bool PortGone(int status) {
  return status == CORVANE_ERR_LINE_LOST || status == CORVANE_ERR_NO_PORT ||
         status == CORVANE_ERR_PERMISSION || status == CORVANE_ERR_BUSY ||
         status == CORVANE_ERR_IO;
}

}  // namespace

LineWorker::LineWorker(const LineConfig& config) : config_(config) {}

LineWorker::~LineWorker() {
  Stop();
  corvane_line_close(line_);
}

int LineWorker::Open() { return corvane_line_open(config_.device.c_str(), config_.baud, &line_); }

void LineWorker::Stop() {
  stopping_ = true;
  gate_.Close();
  {
    std::lock_guard lock(sleepMutex_);
  }
  wake_.notify_all();
  if (poll_.joinable()) poll_.join();
}

template <class Run>
int LineWorker::Exchange(bool turn, int module, Run run) {
  if (turn && !gate_.LockPoll()) return kStopped;
  int status = run();
  lastExchange_ = Clock::now().time_since_epoch().count();
  Note(module, status);
  if (turn) gate_.UnlockPoll();
  return status;
}

void LineWorker::Note(int module, int status) {
  if (PortGone(status)) {
    if (image_.SetLost(true))
      Log(name() + ": line lost" +
          (status == CORVANE_ERR_LINE_LOST ? "" : std::string(" (") + corvane_status_text(status) + ")"));
    return;
  }
  if (module < 1 || module > 31) return;
  if (status != CORVANE_ERR_NO_ANSWER) {
    misses_[module] = 0;  // it answered, if not always well
  } else if (++misses_[module] >= kMissesUntilSilent && image_.Answering(module)) {
    image_.SetAnswering(module, false);
    Log(name() + ": module " + std::to_string(module) + " does not answer");
  }
}

int LineWorker::Ping(int module, bool turn) {
  return Exchange(turn, module, [&] { return corvane_ping(line_, module); });
}

int LineWorker::Probe(int module, bool turn) {
  return Exchange(turn, module, [&] { return corvane_probe(line_, module); });
}

// Reads the module's values, all of them or those a poll refreshes (and
// any never read); stops at a module or line that does not answer.
int LineWorker::ReadModule(int module, bool everything, bool turn) {
  for (const Reading& reading : kReadings) {
    if (reading.constant && !everything && image_.Unknown(module, reading.slot, reading.count) < 0)
      continue;
    int steps = reading.perChannel ? reading.count : 1;
    for (int step = 0; step < steps; ++step) {
      int status = Exchange(turn, module, [&] {
        int values[8] = {};
        int result = reading.perChannel ? reading.perChannel(line_, module, step, values)
                                        : reading.whole(line_, module, values);
        if (result == CORVANE_OK)
          image_.Store(module, reading.slot + step, values, reading.perChannel ? 1 : reading.count);
        return result;
      });
      if (status == kStopped || status == CORVANE_ERR_NO_ANSWER || PortGone(status)) return status;
      // A refused reply leaves the value as it was; the next poll reads it again.
    }
  }
  return CORVANE_OK;
}

void LineWorker::Fill() {
  std::vector<int> modules = config_.modules;
  if (modules.empty()) {
    // A probe per turn, not corvane_scan: writes and Stop need not wait for 31 of them.
    for (int id = 1; id <= 31; ++id) {
      int status = Probe(id, true);
      if (status == kStopped || PortGone(status)) break;
      if (status == CORVANE_OK) modules.push_back(id);
    }
    if (modules.empty() && !stopping_ && !image_.Lost()) Log(name() + ": no module answers a scan");
  }
  for (int id : modules) image_.Add(id);
  for (int id : modules) {
    int status = ReadModule(id, true, true);
    if (status == kStopped) return;
    if (status == CORVANE_OK) image_.SetAnswering(id, true);
    else if (status == CORVANE_ERR_NO_ANSWER) Log(name() + ": module " + std::to_string(id) + " does not answer");
  }
}

void LineWorker::StartPolling() { poll_ = std::thread([this] { PollLoop(); }); }

bool LineWorker::SleepUntil(Clock::time_point until) {
  std::unique_lock lock(sleepMutex_);
  wake_.wait_until(lock, until, [&] { return stopping_.load(); });
  return !stopping_;
}

void LineWorker::PollLoop() {
  const auto period = std::chrono::milliseconds(config_.pollMs);
  auto nextPoll = Clock::now() + period;
  while (!stopping_) {
    if (image_.Lost()) {
      Reopen();
      nextPoll = Clock::now() + period;
      continue;
    }
    auto now = Clock::now();
    if (now >= nextPoll) {
      PollCycle();
      // A cycle longer than the period starts the next at once.
      nextPoll = std::max(nextPoll + period, Clock::now());
      continue;
    }
    auto heartbeat = Clock::time_point(Clock::duration(lastExchange_.load())) + kHeartbeat;
    if (now >= heartbeat) {
      Ping(HeartbeatModule(), true);
      continue;
    }
    SleepUntil(std::min(nextPoll, heartbeat));
  }
}

void LineWorker::PollCycle() {
  for (int module : image_.Modules()) {
    if (stopping_ || image_.Lost()) return;
    if (image_.Answering(module)) {
      ReadModule(module, false, true);
      continue;
    }
    auto now = Clock::now();
    if (now < retryAt_[module]) continue;
    retryAt_[module] = now + kRetryInterval;
    // Back: whatever it holds now (it may have been reset) is read anew.
    if (ReadModule(module, true, true) == CORVANE_OK) {
      image_.SetAnswering(module, true);
      Log(name() + ": module " + std::to_string(module) + " answers again");
    }
  }
}

void LineWorker::Reopen() {
  if (!SleepUntil(Clock::now() + kReopenInterval)) return;
  int status = Ping(HeartbeatModule(), true);
  if (status == kStopped || PortGone(status)) return;
  // Back, but possibly another device or a restarted one: clients keep
  // getting 0A until every module has been read again.
  for (int module : image_.Modules()) {
    int read = ReadModule(module, true, true);
    if (read == kStopped || PortGone(read)) return;
    image_.SetAnswering(module, read == CORVANE_OK);
  }
  if (image_.SetLost(false)) Log(name() + ": line found, serving again");
}

int LineWorker::HeartbeatModule() const {
  std::vector<int> modules = image_.Modules();
  for (int module : modules)
    if (image_.Answering(module)) return module;
  return modules.empty() ? 1 : modules.front();
}

int LineWorker::Write(int module, Table table, int first, const std::vector<int>& values) {
  if (image_.Lost()) return CORVANE_ERR_LINE_LOST;
  WriteTurn turn(gate_);
  // Checked in the turn: the line may have been lost, the module renumbered.
  if (image_.Lost()) return CORVANE_ERR_LINE_LOST;
  if (!image_.Has(module)) return CORVANE_ERR_NO_ANSWER;
  size_t i = 0;
  while (i < values.size()) {
    int address = first + static_cast<int>(i);
    const Register* row = FindRegister(table, address);
    if (!row || !row->write) return CORVANE_ERR_ARGUMENT;
    int channel = address - row->first;
    int value = values[i];
    size_t count = 1;
    int status = CORVANE_OK;
    if (row->writeAll && channel == 0 && values.size() - i >= static_cast<size_t>(row->count) &&
        (!row->allEqual || std::all_of(values.begin() + i, values.begin() + i + row->count,
                                       [&](int v) { return v == value; }))) {
      count = static_cast<size_t>(row->count);
      status = row->writeAll(line_, module, &values[i]);
    } else if (row->zeroSendsNothing && value == 0) {
      i += 1;
      continue;
    } else {
      status = row->write(line_, module, channel, value);
    }
    lastExchange_ = Clock::now().time_since_epoch().count();
    Note(module, status);
    if (status != CORVANE_OK) return status;

    switch (row->effect) {
      case Effect::kStore:
        image_.Store(module, row->slot + channel, &values[i], static_cast<int>(count));
        break;
      case Effect::kStoreOnOff:
        if (value <= 1) image_.Store(module, row->slot + channel, &value, 1);
        break;
      case Effect::kNothing:
        break;
      case Effect::kReread:
        ReadModule(module, true, false);
        break;
      case Effect::kRenumber:
        if (value != module) {
          image_.Renumber(module, value);
          misses_[value] = misses_[module].load();
          misses_[module] = 0;
          Log(name() + ": module " + std::to_string(module) + " is module " + std::to_string(value) + " now");
          module = value;
        }
        break;
    }
    i += count;
  }
  return CORVANE_OK;
}

}  // namespace corvane::gateway
