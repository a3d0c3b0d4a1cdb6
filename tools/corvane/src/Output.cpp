#include "Output.h"

#include <cstdio>

namespace corvane::cli {

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);  // UTF-8 passes through
        }
    }
  }
  return out + "\"";
}

void Output::Raw(const std::string& key, std::string json) {
  for (auto& [k, v] : fields_) {
    if (k == key) {
      v = std::move(json);
      return;
    }
  }
  fields_.emplace_back(key, std::move(json));
}

void Output::Field(const std::string& key, int value) { Raw(key, std::to_string(value)); }
void Output::Field(const std::string& key, bool value) { Raw(key, value ? "true" : "false"); }
void Output::Field(const std::string& key, const std::string& value) { Raw(key, JsonString(value)); }
void Output::Field(const std::string& key, const std::vector<int>& values) {
  std::string json = "[";
  for (size_t i = 0; i < values.size(); ++i) json += (i ? "," : "") + std::to_string(values[i]);
  Raw(key, json + "]");
}

std::string Output::Object(std::vector<std::pair<std::string, std::string>> head) const {
  head.insert(head.end(), fields_.begin(), fields_.end());
  std::string out = "{";
  for (size_t i = 0; i < head.size(); ++i)
    out += (i ? "," : "") + JsonString(head[i].first) + ":" + head[i].second;
  return out + "}\n";
}

std::string Output::Success() const {
  if (json_) return Object({{"ok", "true"}});
  std::string out;
  for (const std::string& line : lines_) out += line + "\n";
  return out;
}

std::string Output::FailureJson(const std::string& reason, const std::string& message) const {
  return Object({{"ok", "false"}, {"reason", JsonString(reason)}, {"error", JsonString(message)}});
}

}  // namespace corvane::cli
