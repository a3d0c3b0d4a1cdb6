// The gateway, the real corvane-gateway executable, in front of simulators
// with wire timing: a Modbus write through it beside the same exchange on a
// line, reads from its image while 64 clients poll, and the writes of many
// clients on one line and on two, and a stop with writes queued.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <modbus.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchLines.h"
#include "Exchanges.h"
#include "LineFacts.h"
#include "corvane/line.h"

namespace corvane::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollingClients = 64;
constexpr int kPollsPerClient = 100;  // per iteration
constexpr int kWritersPerLine = 8;
// Writes per client and iteration: an iteration of about 1.3 s, longer than
// the poll's period, so that a poll cycle falls into it.
int WritesPerClient(int baud) { return baud == 9600 ? 10 : 100; }
// Above the 64 pollers and their writer, and the connections of a repetition
// that the gateway may not have seen closed yet; all from 127.0.0.1, so the
// limit per client address too.
constexpr int kMaxClients = 100;

double Nanoseconds(Clock::duration d) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

// What one intensity write puts on the wire, both ways: the line's limit.
double WriteWireNs(int baud) {
  const size_t bytes = static_cast<size_t>(kSetIntensity.request.size + kSetIntensity.replyLength);
  return static_cast<double>(sim::WireTime(bytes, baud).count());
}

// The gateway's lines: 0 and 1 polled at the default period, 2 with its
// poll held off (an hour), for the write's own cost.
constexpr size_t kQuietLine = 2;
constexpr int kQuietPollMs = 3600000;

// corvane-gateway serving one line per port (module kModuleId, no scan),
// each on a free port of the loopback; runs until destroyed.
class GatewayProcess {
 public:
  // `modules`: the --modules of every line.
  GatewayProcess(const std::vector<int>& portNumbers, int baud,
                 const std::string& modules = std::to_string(kModuleId));
  ~GatewayProcess();
  // SIGTERM; returns once the process has ended.
  void Stop();
  GatewayProcess(const GatewayProcess&) = delete;
  GatewayProcess& operator=(const GatewayProcess&) = delete;
  int TcpPort(size_t line) const { return tcpPorts_.at(line); }

 private:
  pid_t child_ = -1;
  int stderr_ = -1;
  std::thread drain_;
  std::vector<int> tcpPorts_;
};

GatewayProcess::GatewayProcess(const std::vector<int>& portNumbers, int baud, const std::string& modules) {
  std::vector<std::string> args{CORVANE_GATEWAY_PROGRAM}, paths;
  for (int n : portNumbers) {
    paths.push_back(PortPath(n));
    args.insert(args.end(), {"--line", paths.back() + "@" + std::to_string(baud), "--listen",
                             "127.0.0.1:0", "--modules", modules, "--max-clients",
                             std::to_string(kMaxClients), "--max-clients-per-peer",
                             std::to_string(kMaxClients)});
    if (paths.size() == kQuietLine + 1)
      args.insert(args.end(), {"--poll-ms", std::to_string(kQuietPollMs)});
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  const pid_t parent = ::getpid();
  child_ = ::fork();
  if (child_ < 0) throw std::runtime_error("cannot start the gateway");
  if (child_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(0);
    ::dup2(pipeFds[1], STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  stderr_ = pipeFds[0];

  // "corvane-gateway: serving PORT on ADDR:REALPORT", one for each line.
  std::string said, pending;
  tcpPorts_.assign(paths.size(), 0);
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (std::count(tcpPorts_.begin(), tcpPorts_.end(), 0) > 0) {
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    pollfd p{stderr_, POLLIN, 0};
    char buffer[4096];
    ssize_t n = 0;
    if (left <= 0 || ::poll(&p, 1, left) != 1 || (n = ::read(stderr_, buffer, sizeof buffer)) <= 0) {
      ::kill(child_, SIGTERM);
      ::waitpid(child_, nullptr, 0);
      ::close(stderr_);
      throw std::runtime_error("the gateway did not serve its lines; it said: " + said);
    }
    said.append(buffer, static_cast<size_t>(n));
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      const std::string line = pending.substr(0, end);
      const std::string prefix = "corvane-gateway: serving ";
      const size_t on = line.rfind(" on ");
      if (line.rfind(prefix, 0) != 0 || on == std::string::npos) continue;
      const std::string port = line.substr(prefix.size(), on - prefix.size());
      for (size_t i = 0; i < paths.size(); ++i)
        if (port == paths[i] || port == paths[i] + "@" + std::to_string(baud))
          tcpPorts_[i] = std::atoi(line.c_str() + line.rfind(':') + 1);
    }
  }
  // It says a line for every connection: keep the pipe from filling.
  drain_ = std::thread([fd = stderr_] {
    char buffer[4096];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
  });
}

GatewayProcess::~GatewayProcess() {
  Stop();
  drain_.join();
  ::close(stderr_);
}

void GatewayProcess::Stop() {
  if (child_ < 0) return;
  ::kill(child_, SIGTERM);
  ::waitpid(child_, nullptr, 0);
  child_ = -1;
}

// One Modbus TCP connection, talking to one unit.
class Client {
 public:
  Client(int tcpPort, int unit, int timeoutS = 3) : ctx_(modbus_new_tcp("127.0.0.1", tcpPort)) {
    ok_ = ctx_ && modbus_set_slave(ctx_, unit) == 0 && modbus_connect(ctx_) == 0;
    // Eight writers queue behind each other: up to 8 exchanges at 9600 bit/s.
    if (ok_) modbus_set_response_timeout(ctx_, static_cast<uint32_t>(timeoutS), 0);
  }
  ~Client() {
    if (!ctx_) return;
    modbus_close(ctx_);
    modbus_free(ctx_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  bool Ok() const { return ok_; }
  bool Write(int address, int value) { return modbus_write_register(ctx_, address, value) == 1; }
  bool Read(int address, int count) {
    uint16_t values[8];
    return modbus_read_registers(ctx_, address, count, values) == count;
  }

 private:
  modbus_t* ctx_;
  bool ok_ = false;
};

std::vector<std::unique_ptr<Client>> Connect(int tcpPort, int count) {
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < count; ++i) clients.push_back(std::make_unique<Client>(tcpPort, kModuleId));
  return clients;
}

bool AllConnected(const std::vector<std::unique_ptr<Client>>& clients) {
  return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->Ok(); });
}

const int* GatewayPorts(int baud) { return baud == 9600 ? kGateway9600Ports : kGateway115200Ports; }

// The gateway of a speed, in front of its three simulated lines; started on
// first use and kept for the whole run. Null, with the benchmark skipped,
// when it does not start.
GatewayProcess* Gateway(benchmark::State& state, int baud) {
  const int* ports = GatewayPorts(baud);
  // The simulators first, so that they outlive the gateway at exit.
  for (int i = 0; i < 3; ++i) WireLine(ports[i], LineSpeedCode(baud), false);
  static std::map<int, std::unique_ptr<GatewayProcess>> gateways;
  auto& gateway = gateways[baud];
  try {
    if (!gateway) gateway = std::make_unique<GatewayProcess>(std::vector<int>(ports, ports + 3), baud);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  return gateway.get();
}

// The exchange the gateway's write makes, made on a line of the same kind.
void DirectWrite(benchmark::State& state, int baud) {
  const int port = baud == 9600 ? kGatewayReference9600Port : kGatewayReference115200Port;
  WireLine(port, LineSpeedCode(baud), false);
  corvane_line* line = nullptr;
  if (corvane_line_open(PortPath(port).c_str(), baud, &line) != CORVANE_OK)
    return state.SkipWithError("line does not open");
  int value = 0;
  for (auto _ : state) {
    if (corvane_set_intensity(line, kModuleId, 0, ++value & 0xFF) != CORVANE_OK) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  state.counters["wire_ns"] = WriteWireNs(baud);
  corvane_line_close(line);
}

// Holding register 0, intensity CH0, through the gateway: one client, on
// the line without a poll or on one polled by default.
void GatewayWrite(benchmark::State& state, int baud, size_t line) {
  GatewayProcess* gateway = Gateway(state, baud);
  if (!gateway) return;
  Client client(gateway->TcpPort(line), kModuleId);
  if (!client.Ok()) return state.SkipWithError("the client does not connect");
  int value = 0;
  for (auto _ : state) {
    if (!client.Write(0, ++value & 0xFF)) {
      state.SkipWithError("write failed");
      break;
    }
  }
  state.counters["wire_ns"] = WriteWireNs(baud);
}

// 64 clients read the four intensities from the image, each every `period`
// from a phase of its own (0: back to back), while one more client keeps
// the line busy with writes: no read may wait for the line.
void GatewayReads(benchmark::State& state, std::chrono::microseconds period) {
  constexpr int kBaud = 115200;
  GatewayProcess* gateway = Gateway(state, kBaud);
  if (!gateway) return;
  auto readers = Connect(gateway->TcpPort(0), kPollingClients);
  Client writer(gateway->TcpPort(0), kModuleId);
  if (!AllConnected(readers) || !writer.Ok()) return state.SkipWithError("a client does not connect");

  std::atomic<bool> stop{false}, failed{false};
  std::atomic<long> writes{0};
  std::thread writing([&] {
    for (int value = 0; !stop; ++writes)
      if (!writer.Write(1, ++value & 0xFF)) failed = true;
  });
  std::vector<double> latencies;
  Clock::time_point since{};
  long writesSince = 0;
  for (auto _ : state) {
    if (since == Clock::time_point{}) {
      since = Clock::now();
      writesSince = writes;
    }
    std::vector<std::vector<double>> taken(kPollingClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kPollingClients; ++i)
      threads.emplace_back([&, i] {
        std::minstd_rand draw(static_cast<unsigned>(i + 1));
        auto next = Clock::now() + std::chrono::microseconds(draw() % (period.count() + 1));
        for (int k = 0; k < kPollsPerClient && !failed; ++k, next += period) {
          if (period.count() > 0) std::this_thread::sleep_until(next);
          const auto start = Clock::now();
          if (!readers[i]->Read(0, 4)) failed = true;
          taken[i].push_back(Nanoseconds(Clock::now() - start));
        }
      });
    for (std::thread& t : threads) t.join();
    for (const auto& t : taken) latencies.insert(latencies.end(), t.begin(), t.end());
    if (failed) {
      state.SkipWithError("a read or a write failed");
      break;
    }
  }
  // How much of the line the writer kept meanwhile: writes against the wire limit.
  const double writerBusy = static_cast<double>(writes - writesSince) * WriteWireNs(kBaud) /
                            Nanoseconds(Clock::now() - since);
  stop = true;
  writing.join();
  if (failed || latencies.empty()) return;
  std::sort(latencies.begin(), latencies.end());
  const auto at = [&](double q) { return latencies[static_cast<size_t>(q * (latencies.size() - 1))]; };
  state.counters["p50_ns"] = at(0.5);
  state.counters["p99_ns"] = at(0.99);
  state.counters["max_ns"] = latencies.back();
  state.counters["reads"] = static_cast<double>(latencies.size());
  state.counters["writer_busy"] = writerBusy;
}

// What the simulators of `ports` carried between `from` and `to`: the wire
// time of every request and reply, and how many requests were reads (the
// poll's).
struct LineUse {
  double busyNs = 0;
  long reads = 0;
};
LineUse Carried(const int* ports, int lineCount, int baud, Clock::time_point from, Clock::time_point to) {
  LineUse use;
  size_t bytes = 0;
  for (int line = 0; line < lineCount; ++line)
    for (const sim::LogEntry& entry : WireLine(ports[line], LineSpeedCode(baud), false).Log()) {
      if (entry.time < from || entry.time > to) continue;
      if (entry.kind == sim::LogEntry::Kind::Request || entry.kind == sim::LogEntry::Kind::Reply)
        bytes += entry.bytes.size();
      if (entry.kind == sim::LogEntry::Kind::Request && entry.text.find(": read ") != std::string::npos)
        ++use.reads;
    }
  use.busyNs = static_cast<double>(sim::WireTime(bytes, baud).count());
  return use;
}

// kWritersPerLine clients on each of `lineCount` lines, each writing back
// to back; an intensity channel per client. The lines' polls run as by
// default: how busy the writers and the poll keep the line, and how many
// of its exchanges were the poll's reads (the image is still refreshed).
void GatewayWriters(benchmark::State& state, int baud, int lineCount) {
  GatewayProcess* gateway = Gateway(state, baud);
  if (!gateway) return;
  std::vector<std::unique_ptr<Client>> clients;
  for (int line = 0; line < lineCount; ++line)
    for (auto& c : Connect(gateway->TcpPort(static_cast<size_t>(line)), kWritersPerLine))
      clients.push_back(std::move(c));
  if (!AllConnected(clients)) return state.SkipWithError("a client does not connect");
  std::atomic<bool> failed{false};
  double busyNs = 0, elapsedNs = 0;
  long reads = 0;
  for (auto _ : state) {
    const auto from = Clock::now();
    std::vector<std::thread> threads;
    for (size_t i = 0; i < clients.size(); ++i)
      threads.emplace_back([&, i] {
        for (int k = 0; k < WritesPerClient(baud); ++k)
          if (!clients[i]->Write(static_cast<int>(i % 4), k & 0xFF)) failed = true;
      });
    for (std::thread& t : threads) t.join();
    const auto to = Clock::now();
    if (failed) {
      state.SkipWithError("write failed");
      break;
    }
    state.PauseTiming();
    LineUse use = Carried(GatewayPorts(baud), lineCount, baud, from, to);
    busyNs += use.busyNs;
    reads += use.reads;
    elapsedNs += Nanoseconds(to - from) * lineCount;
    state.ResumeTiming();
  }
  // Writes per iteration; report.py turns them into a rate.
  state.counters["exchanges"] = static_cast<double>(clients.size()) * WritesPerClient(baud);
  state.counters["wire_ns"] = WriteWireNs(baud);
  if (elapsedNs > 0) state.counters["line_busy"] = busyNs / elapsedNs;
  state.counters["poll_reads"] = static_cast<double>(reads) / static_cast<double>(state.iterations());
}

// 15 writes queued behind a module that does not answer (each costs the
// line its 1.2 s time-out), then SIGTERM: the time until the gateway has
// ended. A gateway of its own per iteration.
void GatewayStop(benchmark::State& state, int) {
  constexpr int kBaud = 9600;
  constexpr int kSilentModule = 11;  // served, but not on the simulated line
  constexpr int kQueued = 15;
  const int port = kGatewayStopPort;
  WireLine(port, LineSpeedCode(kBaud), false);
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<GatewayProcess> gateway;
    try {
      gateway = std::make_unique<GatewayProcess>(std::vector<int>{port}, kBaud,
                                                 std::to_string(kModuleId) + "," + std::to_string(kSilentModule));
    } catch (const std::exception& e) {
      return state.SkipWithError(e.what());
    }
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kQueued; ++i)
      clients.push_back(std::make_unique<Client>(gateway->TcpPort(0), kSilentModule, 30));
    if (!AllConnected(clients)) return state.SkipWithError("a client does not connect");
    std::vector<std::thread> writers;
    for (auto& c : clients) writers.emplace_back([&c] { c->Write(20, 1000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // all queued, one on the line
    state.ResumeTiming();
    gateway->Stop();
    state.PauseTiming();
    for (std::thread& t : writers) t.join();
    clients.clear();
    gateway.reset();
    state.ResumeTiming();
  }
}

void Common(benchmark::internal::Benchmark* b) {
  b->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK_CAPTURE(DirectWrite, SetIntensity_9600, 9600)->Apply(Common)->MinTime(0.5);
BENCHMARK_CAPTURE(GatewayWrite, WriteRegister_9600, 9600, kQuietLine)->Apply(Common)->MinTime(0.5);
BENCHMARK_CAPTURE(GatewayWrite, WriteRegisterPolled_9600, 9600, 0)->Apply(Common)->MinTime(0.5);
BENCHMARK_CAPTURE(DirectWrite, SetIntensity_115200, 115200)->Apply(Common)->MinTime(0.5);
BENCHMARK_CAPTURE(GatewayWrite, WriteRegister_115200, 115200, kQuietLine)->Apply(Common)->MinTime(0.5);
BENCHMARK_CAPTURE(GatewayWrite, WriteRegisterPolled_115200, 115200, 0)->Apply(Common)->MinTime(0.5);
BENCHMARK_CAPTURE(GatewayReads, Poll64_10ms, std::chrono::milliseconds(10))->Apply(Common)->Iterations(1);
BENCHMARK_CAPTURE(GatewayReads, BackToBack64, std::chrono::microseconds(0))->Apply(Common)->Iterations(1);
BENCHMARK_CAPTURE(GatewayWriters, OneLine_9600, 9600, 1)->Apply(Common)->MinTime(0.3);
BENCHMARK_CAPTURE(GatewayWriters, TwoLines_9600, 9600, 2)->Apply(Common)->MinTime(0.3);
BENCHMARK_CAPTURE(GatewayWriters, OneLine_115200, 115200, 1)->Apply(Common)->MinTime(0.3);
BENCHMARK_CAPTURE(GatewayWriters, TwoLines_115200, 115200, 2)->Apply(Common)->MinTime(0.3);
BENCHMARK_CAPTURE(GatewayStop, Queued15_9600, 9600)->Apply(Common)->Iterations(1);

}  // namespace corvane::bench
