// The modules on one serial line: a received frame goes to the module it
// addresses, if that module listens at the host's line speed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/Module.h"

namespace corvane::sim {

class Line {
 public:
  explicit Line(std::vector<Module> modules) : modules_(std::move(modules)) {}

  struct Answer {
    std::optional<std::vector<uint8_t>> reply;  // nothing: the line stays silent
    std::string request;                        // "module 10: set CH2 intensity 200"
    std::string replyText;                      // "module 10: ack"
    std::vector<int> others;                    // IDs of the modules that did not answer
  };
  // hostSpeed: the bit/s the host has set on its terminal.
  Answer Receive(const std::vector<uint8_t>& frame, int hostSpeed);

  std::vector<Module>& Modules() { return modules_; }
  const std::vector<Module>& Modules() const { return modules_; }
  // The first module that answers to `id` now; nullptr if none.
  Module* Find(int id);
  const Module* Find(int id) const;

 private:
  std::vector<Module> modules_;
};

}  // namespace corvane::sim
