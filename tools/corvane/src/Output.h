// What a command reports: text lines for people, one JSON object for
// scripts. Commands fill both; main prints the one asked for.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace corvane::cli {

class Output {
 public:
  explicit Output(bool json) : json_(json) {}

  void Line(std::string text) { lines_.push_back(std::move(text)); }
  void Field(const std::string& key, int value);
  void Field(const std::string& key, bool value);
  void Field(const std::string& key, const std::string& value);
  void Field(const std::string& key, const std::vector<int>& values);

  bool json() const { return json_; }
  // Success: the lines, or {"ok":true, fields...}.
  std::string Success() const;
  // Failure: the JSON object for stdout ({"ok":false,"error":...,"reason":...});
  // the message itself goes to stderr either way.
  std::string FailureJson(const std::string& reason, const std::string& message) const;

 private:
  void Raw(const std::string& key, std::string json);
  std::string Object(std::vector<std::pair<std::string, std::string>> head) const;

  bool json_;
  std::vector<std::string> lines_;
  std::vector<std::pair<std::string, std::string>> fields_;  // key, JSON text
};

std::string JsonString(const std::string& text);

}  // namespace corvane::cli
