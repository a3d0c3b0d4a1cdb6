/*
 * Builds the whole metrics text afresh on each call, from the lines' images, exchange counts and
 * Modbus servers and from the HTTP answer counts passed in. A Family writes its header when it is
 * constructed and its samples afterwards, and the families share one stream. The text format wants
 * a family's lines together, so the last sample of one has to be written before the next Family is
 * declared.
 */
#include "http/Metrics.h"

#include <chrono>
#include <cstdio>
#include <sstream>

#include "modbus/Server.h"

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "unknown"
#endif

namespace corvane::gateway {

namespace {

// One metric family: its header, then its samples.
class Family {
 public:
  // Keeps the pointer to the name, not a copy, so the name must outlive the Family; the string
  // literals used below do.
  Family(std::ostringstream& out, const char* name, const char* type, const char* help) : out_(out), name_(name) {
    out_ << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
  }
  // The suffix goes between the name and the labels, as the histogram's _bucket, _sum and _count
  // need.
  void Sample(const std::string& labels, double value, const char* suffix = "") {
    char number[32];
    // 17 significant digits bring back the same double, so a counter is printed exactly up to
    // 2^53; the price is that 0.1 reads 0.10000000000000001.
    std::snprintf(number, sizeof number, "%.17g", value);
    out_ << name_ << suffix << (labels.empty() ? "" : "{" + labels + "}") << ' ' << number << '\n';
  }

 private:
  std::ostringstream& out_;
  const char* name_;
};

// Label values here are numbers and fixed words: nothing to escape.
std::string Label(const char* name, const std::string& value) { return std::string(name) + "=\"" + value + "\""; }

}  // namespace

std::string MetricsText(const std::vector<HttpLine>& lines, const std::vector<uint64_t>& answered) {
  std::ostringstream out;
  // Read once, so that the ages in one answer are measured against the same instant.
  const auto now = Image::Clock::now();
  auto lineLabel = [](const HttpLine& line) { return Label("line", std::to_string(line.number)); };

  Family up(out, "corvane_line_up", "gauge", "Whether the line is served (1) or starting or lost (0).");
  for (const HttpLine& line : lines) up.Sample(lineLabel(line), std::string(LineState(line.line)) == "serving");

  Family answering(out, "corvane_module_answering", "gauge", "Whether the module answers (1) or not (0).");
  for (const HttpLine& line : lines)
    for (int id : line.line.image().Modules())
      answering.Sample(lineLabel(line) + "," + Label("module", std::to_string(id)), line.line.image().Answering(id));

  Family exchanges(out, "corvane_exchanges_total", "counter", "Exchanges with the line's modules, by result.");
  for (const HttpLine& line : lines)
    for (int r = 0; r < ExchangeStats::kResultCount; ++r)
      exchanges.Sample(lineLabel(line) + "," + Label("result", ExchangeStats::kResultNames[r]),
                       static_cast<double>(line.line.stats().Count(static_cast<ExchangeStats::Result>(r))));

  Family duration(out, "corvane_exchange_duration_seconds", "histogram", "How long the line's exchanges took.");
  for (const HttpLine& line : lines) {
    const ExchangeStats& stats = line.line.stats();
    for (size_t b = 0; b < ExchangeStats::kBuckets.size(); ++b) {
      char bound[32];
      // Unlike a sample's value, the bound is a label, so it is kept short: 0.005 stays "0.005".
      std::snprintf(bound, sizeof bound, "%g", ExchangeStats::kBuckets[b]);
      duration.Sample(lineLabel(line) + "," + Label("le", bound), static_cast<double>(stats.AtMost(b)), "_bucket");
    }
    // Read once for both the +Inf bucket and _count, which a histogram must show as equal even if
    // an exchange is counted in between.
    const double all = static_cast<double>(stats.AtMost(ExchangeStats::kBuckets.size()));
    duration.Sample(lineLabel(line) + "," + Label("le", "+Inf"), all, "_bucket");
    duration.Sample(lineLabel(line), stats.Seconds(), "_sum");
    duration.Sample(lineLabel(line), all, "_count");
  }

  Family age(out, "corvane_image_age_seconds", "gauge", "Time since the module last answered.");
  for (const HttpLine& line : lines)
    for (int id : line.line.image().Modules()) {
      // One snapshot serves both the test and the subtraction, so the time tested is the time
      // used.
      Image::Snapshot module = line.line.image().Take(id);
      if (module.heard == Image::Clock::time_point{}) continue;  // never heard: no age
      age.Sample(lineLabel(line) + "," + Label("module", std::to_string(id)),
                 std::chrono::duration<double>(now - module.heard).count());
    }

  Family clients(out, "corvane_modbus_clients", "gauge", "Modbus TCP connections open now.");
  for (const HttpLine& line : lines) clients.Sample(lineLabel(line), line.modbus.Clients());

  Family requests(out, "corvane_http_requests_total", "counter", "HTTP requests answered, by status code.");
  // The index is the status code itself; codes not answered so far get no sample.
  for (size_t code = 0; code < answered.size(); ++code)
    if (answered[code]) requests.Sample(Label("code", std::to_string(code)), static_cast<double>(answered[code]));

  Family build(out, "corvane_build_info", "gauge", "The gateway's version (always 1).");
  build.Sample(Label("version", CORVANE_VERSION), 1);
  return out.str();
}

}  // namespace corvane::gateway
