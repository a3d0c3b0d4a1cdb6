/*
 * Translates between the module's values and the API's JSON, led by three constant tables. Reads
 * turn a snapshot into channel and module objects. Writes go the other way: ParseChannel checks a
 * body and stores what it sets by position in the channel table, ChannelWrites turns those
 * positions into writes for the line, and ProblemFor words the answer when one fails. No state is
 * kept between calls.
 */
#include "http/Resources.h"

#include <algorithm>
#include <chrono>

namespace corvane::gateway {

using nlohmann::json;

namespace {

// clang-format off
const ChannelField kChannelFields[] = {
  {"intensity", "intensity",          false},
  {"current",   "current_ma",         false},
  {"delay",     "trigger_delay_us",   false},
  {"strobe",    "strobe_duration_us", false},
  {"mode",      "mode",               false},
  {"on",        "switch",             true},
};

// The index counts from the value's first slot, so "day" is the sixth number of "manufacturing".
// The same name may appear in two groups, as "version" does, but must be unique within one.
const ModuleField kModuleFields[] = {
  {"manufacturing", "board",      "manufacturing", 0},
  {"manufacturing", "version",    "manufacturing", 1},
  {"manufacturing", "revision",   "manufacturing", 2},
  {"manufacturing", "year",       "manufacturing", 3},
  {"manufacturing", "month",      "manufacturing", 4},
  {"manufacturing", "day",        "manufacturing", 5},
  {"manufacturing", "batch",      "manufacturing", 6},
  {"software",      "version",    "versions",      0},
  {"software",      "revision",   "versions",      1},
  {nullptr,         "pld",        "versions",      2},
  {nullptr,         "speed_code", "line_speed",    0},
  {nullptr,         "comm_mode",  "comm_mode",     0},
};

const MaintenanceWrite kMaintenanceWrites[] = {
  {"save-flash", "POST", "save_to_flash", nullptr},
  {"initialise", "POST", "initialise",    nullptr},
  {"module-id",  "PUT",  "module_id",     "id"},
  {"speed-code", "PUT",  "line_speed",    "code"},
};
// clang-format on

// A value not read yet is null.
json Known(int value) { return value < 0 ? json(nullptr) : json(value); }

}  // namespace

std::span<const ChannelField> ChannelFields() { return kChannelFields; }
std::span<const ModuleField> ModuleFields() { return kModuleFields; }
std::span<const MaintenanceWrite> MaintenanceWrites() { return kMaintenanceWrites; }

// Served is asked first, so a line that is not served yet is "starting" whatever its image says
// about being lost.
const char* LineState(const LineWorker& line) {
  if (!line.Served()) return "starting";
  return line.image().Lost() ? "lost" : "serving";
}

json LineJson(const HttpLine& line) {
  return {{"line", line.number},        {"port", line.config.port},
          {"baud", line.config.baud},   {"modbus", line.modbusAddress},
          {"state", LineState(line.line)}, {"modules", line.line.image().Modules()}};
}

json ChannelJson(const Image::Snapshot& module, int channel) {
  json object = {{"channel", channel}};
  for (const ChannelField& field : kChannelFields) {
    // A value's four channels sit in consecutive slots: with a first slot of 8, channel 2 is read
    // from slot 10.
    int value = module.values[field.value().slot + channel];
    // A switch not read yet is negative and has to go through Known to become null; compared with
    // 1 it would show as false.
    object[field.name] = field.boolean && value >= 0 ? json(value == 1) : Known(value);
  }
  return object;
}

json ModuleJson(int line, int id, const Image::Snapshot& module) {
  json object = {{"line", line}, {"id", id}, {"answering", module.answering}};
  const auto heard = module.heard;
  // A default time_point means the module was never heard; subtracting it would give a huge age in
  // place of null.
  object["age_ms"] = heard == Image::Clock::time_point{}
                         ? json(nullptr)
                         : json(std::chrono::duration_cast<std::chrono::milliseconds>(Image::Clock::now() - heard).count());
  json channels = json::array();
  for (int channel = 0; channel < 4; ++channel) channels.push_back(ChannelJson(module, channel));
  object["channels"] = channels;
  for (const ModuleField& field : kModuleFields) {
    json value = Known(module.values[field.slot()]);
    if (field.group) object[field.group][field.name] = value;
    else object[field.name] = value;
  }
  return object;
}

// The time heard is left out so that a change in age alone does not count as a change of state.
bool SameState(const Image::Snapshot& a, const Image::Snapshot& b) {
  return a.present == b.present && a.answering == b.answering && a.values == b.values;
}

// Stops at the first problem, and `out` may then be partly filled, so use it only when nullopt
// comes back. An empty object passes and sets nothing, which leads to no writes.
std::optional<Problem> ParseChannel(const json& body, const std::string& where, ChannelValues& out) {
  // One entry for each table field, set up before any is filled in; an empty entry means "not
  // given", which differs from a given 0.
  out.assign(std::size(kChannelFields), std::nullopt);
  if (!body.is_object()) return Problem{400, "bad-json", where + " must be a JSON object"};
  for (const auto& [name, given] : body.items()) {
    auto field = std::find_if(std::begin(kChannelFields), std::end(kChannelFields),
                              [&](const ChannelField& f) { return name == f.name; });
    if (field == std::end(kChannelFields)) {
      std::string known;
      for (const ChannelField& f : kChannelFields) known += std::string(known.empty() ? "" : ", ") + f.name;
      return Problem{400, "unknown-field", where + ": unknown field '" + name + "' (a channel takes " + known + ")"};
    }
    const size_t index = static_cast<size_t>(field - std::begin(kChannelFields));
    // With `where` "channels[2]" the message names "channels[2].intensity"; with an empty one,
    // just "intensity".
    const std::string named = where + (where.empty() ? "" : ".") + name;
    if (field->boolean) {
      if (!given.is_boolean()) return Problem{422, "out-of-range", named + " is true or false"};
      out[index] = given.get<bool>() ? 1 : 0;
      continue;
    }
    const Value& value = field->value();
    const std::string range = " takes a whole number from " + std::to_string(value.min) + " to " + std::to_string(value.max);
    // Refuses 5.0 and "5" as well: the JSON library counts only numbers written without fraction
    // or exponent as integers.
    if (!given.is_number_integer()) return Problem{422, "out-of-range", named + range};
    // Held wider than int, so that 5000000000 meets the range check before it is narrowed.
    const auto number = given.get<long long>();
    if (number < value.min || number > value.max)
      return Problem{422, "out-of-range", named + range + ", not " + std::to_string(number)};
    out[index] = static_cast<int>(number);
  }
  return std::nullopt;
}

// Goes field by field in table order, so that order is also the order of the writes. Each entry of
// `channels` must have the length ParseChannel gives it. If all four channels set intensity and
// only channel 1 sets mode, the result is one write for four channels, provided WritesAsOne
// agrees, and then a single one for channel 1.
std::vector<LineWrite> ChannelWrites(const std::vector<ChannelValues>& channels, int first) {
  std::vector<LineWrite> writes;
  for (size_t f = 0; f < std::size(kChannelFields); ++f) {
    const Value& value = kChannelFields[f].value();
    const bool everyChannel = first == 0 && channels.size() == 4 &&
                              std::all_of(channels.begin(), channels.end(), [&](const ChannelValues& c) { return c[f].has_value(); });
    if (everyChannel) {
      LineWrite write{&value, 0, 4, {}};
      for (int c = 0; c < 4; ++c) write.values[static_cast<size_t>(c)] = *channels[static_cast<size_t>(c)][f];
      if (value.WritesAsOne(write.values)) {
        writes.push_back(write);
        // Without this the four channels would be written a second time one by one. When
        // WritesAsOne says no, the code goes on to those single writes.
        continue;
      }
    }
    // The position in `channels` is relative: one entry with `first` 2 writes channel 2.
    for (size_t c = 0; c < channels.size(); ++c)
      if (channels[c][f]) writes.push_back(LineWrite{&value, first + static_cast<int>(c), 1, {*channels[c][f]}});
  }
  return writes;
}

// For writes that failed: kOk is listed only to complete the switch and would be answered as busy.
// The last number, where given, is the Retry-After in seconds, so only the lost and the busy line
// invite a retry.
Problem ProblemFor(WriteResult result) {
  switch (result) {
    case WriteResult::kNoAnswer:
      return {504, "no-answer", "the module did not answer"};
    case WriteResult::kNotHeld:
      return {502, "refused", "the module's answer was refused, or it does not hold the value written"};
    case WriteResult::kIdTaken:
      return {409, "id-taken", "a module answers at the new ID already"};
    case WriteResult::kLineLost:
      return {503, "line-lost", "the line is lost or not served yet", 2};
    case WriteResult::kBusy:
    case WriteResult::kAbandoned:
    case WriteResult::kOk:
      break;
  }
  return {503, "busy", "the line is busy: the write was not sent", 1};
}

}  // namespace corvane::gateway
