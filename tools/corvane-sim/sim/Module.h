// One simulated controller module: its settings and how it answers requests.
// Pure logic apart from the optional flash file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Frame.h"
#include "LineFacts.h"

namespace corvane::sim {

inline constexpr int kChannels = 4;

// Line speed (bit/s) of a REG_BAUDRATE code; 0 for a code no module knows.
// The other way is corvane::LineSpeedCode.
int LineSpeedOf(int code);

struct ChannelState {
  uint8_t intensity = 0;
  uint8_t switchState = 0;  // last switched to: 0 off, 1 on, 2 strobe
  uint8_t mode = 0;
  uint16_t triggerDelay = 10;
  uint16_t strobeDuration = 10;
  uint16_t current = 0;
  bool operator==(const ChannelState&) const = default;
};

// Set at manufacture: the same after FC_INIT, not in the flash file.
struct ModuleIdentity {
  uint16_t boardNumber = 1234;
  uint8_t boardVersion = 1;
  uint8_t boardRevision = 2;
  uint8_t yearSince2000 = 24;
  uint8_t month = 6;
  uint8_t day = 25;
  uint16_t batchNumber = 300;
  uint8_t softVersion = 1;
  uint8_t softRevision = 5;
  uint8_t pldVersion = 0x12;
  bool operator==(const ModuleIdentity&) const = default;
};

struct ModuleState {
  uint8_t id = 10;
  std::array<ChannelState, kChannels> channels{};
  uint8_t status = 0;  // bit n set while channel n is on
  uint8_t selectedChannel = 0;
  uint8_t commMode = 0;
  uint8_t baudCode = 1;
  std::array<uint32_t, kChannels> strobePulses{};  // fired by switch state 2; not stored
  ModuleIdentity identity{};
};

struct ModuleConfig {
  int id = 10;       // factory ID; also names the flash file
  int baudCode = 1;  // factory line-speed code
  ModuleIdentity identity{};
  std::string flashFile{};  // empty: the module has no flash
};

// A request frame that passed the framing checks: "$" N ID function body chk CR LF.
struct Request {
  uint8_t id = 0;
  uint8_t function = 0;
  std::vector<uint8_t> body;  // register (where the function has one) and data
};

class Module {
 public:
  // Starts from the flash file when it exists, else from the factory settings.
  explicit Module(const ModuleConfig& config);

  const ModuleState& State() const { return state_; }
  ModuleState& State() { return state_; }
  int FactoryId() const { return config_.id; }
  int LineSpeed() const { return LineSpeedOf(state_.baudCode); }
  const std::string& FlashFile() const { return config_.flashFile; }
  // Why the flash file was not (fully) used at start; empty when it was fine or absent.
  const std::string& FlashProblem() const { return flashProblem_; }

  // The reply to a request addressed to this module, or nothing (unknown
  // request, wrong length, failed flash write).
  std::optional<Frame> Handle(const Request& request);
  // Text for a log: "set CH2 intensity 200"; "unknown request ..." when not understood.
  static std::string Describe(const Request& request);
  // Text for the reply to `request`: "ack", "CH2 intensity 200", ...
  static std::string DescribeReply(const Request& request, const Frame& reply);

  // Channel settings and switch states back to the factory's; the ID, the
  // line speed and the communication mode stay, so the module stays reachable.
  void RestoreFactoryDefaults();
  bool SaveToFlash(std::string* error = nullptr);

 private:
  ModuleConfig config_;
  ModuleState state_;
  std::string flashProblem_;
};

}  // namespace corvane::sim
