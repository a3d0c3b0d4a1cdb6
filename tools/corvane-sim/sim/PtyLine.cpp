#include "sim/PtyLine.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "sim/FlashFile.h"

namespace corvane::sim {
namespace {

using std::chrono::nanoseconds;

// The termios constant of a bit rate (B0 for none): glibc's cfsetspeed takes
// the rate itself as well as the constant.
speed_t TermiosSpeed(int bitsPerSecond) {
  termios t{};
  return ::cfsetspeed(&t, static_cast<speed_t>(bitsPerSecond)) == 0 ? ::cfgetospeed(&t) : B0;
}

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// Links `target` at `link` by a rename, so the link never points nowhere.
// An existing link is replaced only when its target is gone or is ours.
bool CreateLink(const std::string& target, const std::string& link, std::string* error) {
  struct stat st {};
  if (::lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      *error = link + " exists and is not a link; not replacing it";
      return false;
    }
    std::error_code ec;
    auto old = std::filesystem::read_symlink(link, ec);
    if (!ec && old != target && std::filesystem::exists(link, ec)) {
      *error = link + " already links to " + old.string() +
               " (another simulator?); remove it if nothing uses it";
      return false;
    }
  }
  const std::filesystem::path folder = std::filesystem::path(link).parent_path();
  std::error_code ec;
  if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
    *error = "cannot link " + link + ": the folder " + folder.string() + " does not exist (mkdir -p " +
             folder.string() + ")";
    return false;
  }
  const std::string temp = link + ".new-" + std::to_string(::getpid());
  ::unlink(temp.c_str());
  if (::symlink(target.c_str(), temp.c_str()) != 0) {
    *error = ErrnoText("cannot create " + temp);
    return false;
  }
  if (::rename(temp.c_str(), link.c_str()) != 0) {
    *error = ErrnoText("cannot link " + link);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// Removes the link only while it is still ours.
void RemoveLink(const std::string& target, const std::string& link) {
  std::error_code ec;
  if (std::filesystem::read_symlink(link, ec) == target && !ec) ::unlink(link.c_str());
}

}  // namespace

std::string LogEntry::ToString() const {
  static const char* const kArrows[] = {"<-", "->", "<-", "--"};
  std::string out = kArrows[static_cast<int>(kind)];
  if (kind != Kind::Note)
    out += " " + (bytes.empty() ? std::string("(nothing)") : Hex(bytes)) + " ";
  return out + " " + text;
}

PtyLine::PtyLine(PtyLineConfig config) : config_(std::move(config)), injector_(config_.faults) {}

PtyLine::~PtyLine() {
  Stop();
  if (wake_ >= 0) ::close(wake_);
}

bool PtyLine::Fail(const std::string& what) {
  error_ = what;
  return false;
}

bool PtyLine::Start() {
  if (Plugged()) return true;
  if (config_.link.empty()) return Fail("no link path given");
  if (LineSpeedOf(config_.baudCode) == 0)
    return Fail("line-speed code " + std::to_string(config_.baudCode) + " is not 0 to " +
                std::to_string(kLastSpeedCode));
  std::set<int> seen;
  for (int id : config_.modules) {
    if (!IsModuleId(id))
      return Fail("module ID " + std::to_string(id) + " is not " + std::to_string(kFirstModuleId) +
                  " to " + std::to_string(kLastModuleId));
    if (!seen.insert(id).second) return Fail("module ID " + std::to_string(id) + " given twice");
  }
  if (config_.modules.empty()) return Fail("no modules");
  if (!config_.flashDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(config_.flashDir, ec);
    if (ec) return Fail("cannot create flash folder " + config_.flashDir + ": " + ec.message());
  }

  std::vector<sim::Module> modules;
  for (int id : config_.modules) {
    ModuleConfig mc{id, config_.baudCode, config_.identity,
                    config_.flashDir.empty() ? "" : FlashPath(config_.flashDir, id)};
    modules.emplace_back(mc);
  }
  {
    std::lock_guard lock(mu_);
    line_ = std::make_unique<Line>(std::move(modules));
    injector_.Reset(config_.faults);
    for (const sim::Module& m : line_->Modules())
      if (!m.FlashProblem().empty())
        Append(LogEntry::Kind::Note, Clock::now(), {}, m.FlashProblem());
  }
  return Plug();
}

void PtyLine::Stop() { Unplug(); }

bool PtyLine::Plug() {
  if (Plugged()) return true;
  if (!line_) return Start();
  if (wake_ < 0 && (wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0)
    return Fail(ErrnoText("cannot create an event descriptor"));
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    error_ = ErrnoText("cannot create a pseudo-terminal");
    Unplug();
    return false;
  }
  slavePath_ = ::ptsname(master_);
  // The simulator keeps the slave open itself: the host's line settings live
  // on the slave, so tcgetattr here shows the speed the host set (on Linux
  // the master would show it too, but POSIX does not promise that), and the
  // master does not read EIO while the host has its port closed.
  slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  if (slave_ < 0 || ::tcgetattr(slave_, &t) != 0) {
    error_ = ErrnoText("cannot open " + slavePath_);
    Unplug();
    return false;
  }
  // Raw from the start: in the default cooked mode the terminal would echo
  // replies back to the simulator before the host configures its side.
  ::cfmakeraw(&t);
  ::cfsetispeed(&t, B9600);
  ::cfsetospeed(&t, B9600);
  ::tcsetattr(slave_, TCSANOW, &t);
  if (!CreateLink(slavePath_, config_.link, &error_)) {
    Unplug();
    return false;
  }
  reader_.Reset();
  stop_ = false;
  {
    std::lock_guard lock(mu_);
    Append(LogEntry::Kind::Note, Clock::now(), {},
           "plugged in at " + config_.link + " -> " + slavePath_);
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

void PtyLine::Unplug() {
  if (thread_.joinable()) {
    stop_ = true;
    Wake();
    thread_.join();
    std::vector<LogEntry> announce;
    {
      std::lock_guard lock(mu_);
      Append(LogEntry::Kind::Note, Clock::now(), {}, "unplugged");
      announce.swap(unannounced_);
    }
    if (config_.onLog)
      for (const LogEntry& e : announce) config_.onLog(e);
  }
  if (!slavePath_.empty()) RemoveLink(slavePath_, config_.link);
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  slave_ = master_ = -1;
  std::lock_guard lock(mu_);
  queue_.clear();
}

void PtyLine::Wake() {
  if (wake_ >= 0) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t r = ::write(wake_, &one, sizeof one);
  }
}

int PtyLine::HostSpeed() const {
  termios t{};
  if (slave_ < 0 || ::tcgetattr(slave_, &t) != 0) return 0;
  // Only the speeds modules know count; the host may set any other, which
  // none understands.
  const speed_t speed = ::cfgetospeed(&t);
  for (int bitsPerSecond : kLineSpeeds)
    if (TermiosSpeed(bitsPerSecond) == speed) return bitsPerSecond;
  return 0;
}

void PtyLine::Run() {
  // Wire timing wakes this thread for every byte; the default timer slack
  // (50 us) would make each reply end late by up to that much.
  ::prctl(PR_SET_TIMERSLACK, 1UL);
  std::vector<FrameReader::Piece> pieces;
  bool blocked = false;  // the host's input queue is full: wait until it reads
  for (;;) {
    const auto now = Clock::now();
    reader_.Expire(now, pieces);
    Process(pieces, now);
    std::optional<Clock::time_point> next = Flush(now, &blocked);
    if (auto d = reader_.Deadline(); d && (!next || *d < *next)) next = d;

    std::vector<LogEntry> announce;
    {
      std::lock_guard lock(mu_);
      announce.swap(unannounced_);
    }
    if (config_.onLog)
      for (const LogEntry& e : announce) config_.onLog(e);

    pollfd fds[2] = {{master_, short(POLLIN | (blocked ? POLLOUT : 0)), 0}, {wake_, POLLIN, 0}};
    timespec ts{}, *timeout = nullptr;
    if (next) {
      auto left =
          std::max(nanoseconds(0), std::chrono::duration_cast<nanoseconds>(*next - Clock::now()));
      ts = {static_cast<time_t>(left.count() / 1000000000),
            static_cast<long>(left.count() % 1000000000)};
      timeout = &ts;
    }
    if (::ppoll(fds, 2, timeout, nullptr) < 0 && errno != EINTR) break;
    if (stop_) break;
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      [[maybe_unused]] ssize_t r = ::read(wake_, &count, sizeof count);
    }
    if (fds[0].revents & POLLIN) {
      uint8_t buf[4096];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) reader_.Feed(buf, static_cast<size_t>(n), Clock::now(), pieces);
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
      // Cannot happen while our own slave descriptor is open; never spin on it.
      ::usleep(10000);
    }
  }
}

void PtyLine::Process(std::vector<FrameReader::Piece>& pieces, Clock::time_point now) {
  if (pieces.empty()) return;
  const int speed = HostSpeed();
  std::lock_guard lock(mu_);
  for (FrameReader::Piece& piece : pieces) {
    if (!piece.frame) {
      Append(LogEntry::Kind::Skipped, now, std::move(piece.bytes),
             std::string("ignored: ") + piece.problem);
      continue;
    }
    Line::Answer answer = line_->Receive(piece.bytes, speed);
    const size_t requestBytes = piece.bytes.size();
    Append(LogEntry::Kind::Request, now, std::move(piece.bytes), answer.request);
    if (!answer.reply) continue;
    ShapedReply shaped = injector_.Shape(std::move(*answer.reply), answer.others);
    const Faults& f = injector_.Config();
    // The request's last byte arrives its wire time after the host wrote it.
    Transmission t;
    t.byteTime = f.wireTiming ? WireTime(1, speed) : nanoseconds(0);
    t.start = now + (f.wireTiming ? WireTime(requestBytes, speed) : nanoseconds(0)) + shaped.delay;
    t.bytes = shaped.bytes;
    Append(LogEntry::Kind::Reply, now, std::move(shaped.bytes), answer.replyText + shaped.note);
    if (!t.bytes.empty()) Enqueue(std::move(t));
  }
  pieces.clear();
}

void PtyLine::Enqueue(Transmission t) {
  // Sorted by start, but never ahead of one already on the wire.
  auto at =
      std::upper_bound(queue_.begin(), queue_.end(), t.start,
                       [](Clock::time_point s, const Transmission& q) { return s < q.start; });
  if (at == queue_.begin() && !queue_.empty() && queue_.front().sent > 0) ++at;
  queue_.insert(at, std::move(t));
}

std::optional<Clock::time_point> PtyLine::Flush(Clock::time_point now, bool* blocked) {
  std::lock_guard lock(mu_);
  *blocked = false;
  while (!queue_.empty()) {
    Transmission& t = queue_.front();
    if (t.start > now) return t.start;
    // Byte i has fully arrived (i + 1) byte times after the start: absolute
    // deadlines, so a late wake-up catches up instead of adding up.
    size_t due = t.bytes.size();
    if (t.byteTime.count() > 0)
      due = std::min(due, static_cast<size_t>((now - t.start) / t.byteTime));
    if (due > t.sent) {
      ssize_t n = ::write(master_, t.bytes.data() + t.sent, due - t.sent);
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        queue_.clear();  // the line is gone; the bytes with it
        return std::nullopt;
      }
      if (n > 0) t.sent += static_cast<size_t>(n);
      if (t.sent < due) {
        *blocked = true;
        return std::nullopt;
      }
    }
    if (t.sent < t.bytes.size()) return t.start + t.byteTime * static_cast<int64_t>(t.sent + 1);
    const Clock::time_point end = t.start + t.byteTime * static_cast<int64_t>(t.bytes.size());
    queue_.pop_front();
    if (!queue_.empty() && queue_.front().start < end) queue_.front().start = end;
  }
  return std::nullopt;
}

void PtyLine::Append(LogEntry::Kind kind, Clock::time_point time, std::vector<uint8_t> bytes,
                     std::string text) {
  LogEntry e{kind, time, std::move(bytes), std::move(text)};
  if (config_.onLog) unannounced_.push_back(e);
  log_.push_back(std::move(e));
  while (log_.size() > std::max<size_t>(config_.logLimit, 1)) log_.pop_front();
  logChanged_.notify_all();
}

std::vector<LogEntry> PtyLine::Log() const {
  std::lock_guard lock(mu_);
  return {log_.begin(), log_.end()};
}

void PtyLine::ClearLog() {
  std::lock_guard lock(mu_);
  log_.clear();
}

bool PtyLine::WaitForLog(const std::function<bool(const std::vector<LogEntry>&)>& until,
                         std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return logChanged_.wait_for(
      lock, timeout, [&] { return until(std::vector<LogEntry>(log_.begin(), log_.end())); });
}

std::optional<ModuleState> PtyLine::Module(int id) const {
  std::lock_guard lock(mu_);
  if (!line_) return std::nullopt;
  if (const sim::Module* m = line_->Find(id)) return m->State();
  return std::nullopt;
}

std::vector<ModuleState> PtyLine::Modules() const {
  std::lock_guard lock(mu_);
  std::vector<ModuleState> out;
  if (line_)
    for (const sim::Module& m : line_->Modules()) out.push_back(m.State());
  return out;
}

bool PtyLine::Update(int id, const std::function<void(ModuleState&)>& change) {
  std::lock_guard lock(mu_);
  sim::Module* m = line_ ? line_->Find(id) : nullptr;
  if (!m) return false;
  change(m->State());
  return true;
}

void PtyLine::SetFaults(const Faults& faults) {
  std::lock_guard lock(mu_);
  injector_.Reset(faults);
}

void PtyLine::Inject(std::vector<uint8_t> bytes) {
  {
    std::lock_guard lock(mu_);
    Append(LogEntry::Kind::Note, Clock::now(), {}, "injected " + Hex(bytes));
    Enqueue(Transmission{Clock::now(), std::move(bytes)});
  }
  Wake();
}

}  // namespace corvane::sim
