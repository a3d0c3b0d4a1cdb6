// The API's objects, derived from the module's values: which value each
// JSON field stands for, how a line and a module look in JSON, and how a
// request's body becomes the line's writes.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <vector>

#include "config/Options.h"
#include "http/Problem.h"
#include "line/LineWorker.h"
#include "model/Values.h"

namespace corvane::gateway {

class Server;

// A line as the API sees it, numbered from 1.
struct HttpLine {
  int number;
  const LineConfig& config;
  LineWorker& line;
  Server& modbus;
  std::string modbusAddress;
};

// A field of a channel object ("intensity") and the value it stands for.
struct ChannelField {
  const char* name;
  const char* valueName;
  bool boolean;  // true/false in JSON, 1/0 on the line
  const Value& value() const { return *FindValue(valueName); }
};
std::span<const ChannelField> ChannelFields();

// A field of the module object outside its channels: `group` is the object
// it sits in (nullptr: the module itself), `index` its place in the value.
struct ModuleField {
  const char* group;
  const char* name;
  const char* valueName;
  int index;
  int slot() const { return FindValue(valueName)->slot + index; }
};
std::span<const ModuleField> ModuleFields();

// A maintenance write: its path below the module, its method, the value
// and the body's field that carries it (nullptr: a trigger, no body).
struct MaintenanceWrite {
  const char* path;
  const char* method;
  const char* valueName;
  const char* bodyField;
};
std::span<const MaintenanceWrite> MaintenanceWrites();

const char* LineState(const LineWorker& line);  // "starting", "serving" or "lost"
nlohmann::json LineJson(const HttpLine& line);
nlohmann::json ChannelJson(const Image::Snapshot& module, int channel);
nlohmann::json ModuleJson(int line, int id, const Image::Snapshot& module);

// Whether two snapshots show the same (the time heard aside).
bool SameState(const Image::Snapshot& a, const Image::Snapshot& b);

// Checks every field of a channel object's partial body against its value's
// range; the fields set, by ChannelFields() order.
using ChannelValues = std::vector<std::optional<int>>;
std::optional<Problem> ParseChannel(const nlohmann::json& body, const std::string& where, ChannelValues& out);

// The writes for `channels` (one ChannelValues per channel from `first`):
// where all four set a value that has an all-channel exchange, and the
// values are such that it may take them, one exchange for the four.
std::vector<LineWrite> ChannelWrites(const std::vector<ChannelValues>& channels, int first);

// What the API answers for a write that did not succeed.
Problem ProblemFor(WriteResult result);

}  // namespace corvane::gateway
