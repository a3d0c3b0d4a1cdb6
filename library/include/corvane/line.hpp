// Corvane lines from C++: corvane::Line owns one open line (see line.h for
// what each command sends, its ranges and the threading rules) and throws
// corvane::Error for every status but CORVANE_OK.
//
//   corvane::Line line("/dev/ttyUSB0", 9600);
//   line.set_intensity(3, 0, 200);
//   int now = line.intensity(3, 0);
//
// Error is a std::system_error whose code() is in corvane::line_category(),
// so it compares with the status codes: e.code() == corvane::errc::no_answer.
#ifndef CORVANE_LINE_HPP
#define CORVANE_LINE_HPP

#include <array>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "corvane/facts.hpp"
#include "corvane/line.h"

namespace corvane {

enum class errc {
  argument = CORVANE_ERR_ARGUMENT,
  no_port = CORVANE_ERR_NO_PORT,
  permission = CORVANE_ERR_PERMISSION,
  busy = CORVANE_ERR_BUSY,
  no_answer = CORVANE_ERR_NO_ANSWER,
  bad_reply = CORVANE_ERR_BAD_REPLY,
  line_lost = CORVANE_ERR_LINE_LOST,
  io = CORVANE_ERR_IO,
  id_taken = CORVANE_ERR_ID_TAKEN,
  file = CORVANE_ERR_FILE,
};

class LineCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "corvane"; }
  std::string message(int status) const override { return corvane_status_text(status); }
};

inline const std::error_category& line_category() noexcept {
  static const LineCategory category;
  return category;
}

inline std::error_code make_error_code(errc e) noexcept {
  return {static_cast<int>(e), line_category()};
}

class Error : public std::system_error {
 public:
  explicit Error(int status) : std::system_error(status, line_category()) {}
  int status() const noexcept { return code().value(); }
};

namespace detail {
inline void Check(int status) {
  if (status != CORVANE_OK) throw Error(status);
}
}  // namespace detail

// The device port number `number` opens (see corvane_port_device).
inline std::string port_device(int number) {
  char device[4096];
  detail::Check(corvane_port_device(number, device, sizeof device));
  return device;
}

class Line {
 public:
  // A device path or "tcp://HOST:PORT"; baud 2400, 9600, 38400 or 115200.
  explicit Line(const std::string& port, int baud = 9600) {
    detail::Check(corvane_line_open(port.c_str(), baud, &line_));
  }
  ~Line() { corvane_line_close(line_); }
  Line(Line&& other) noexcept : line_(std::exchange(other.line_, nullptr)) {}
  Line& operator=(Line&& other) noexcept {
    if (this != &other) {
      corvane_line_close(line_);
      line_ = std::exchange(other.line_, nullptr);
    }
    return *this;
  }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  corvane_line* handle() const noexcept { return line_; }

  // ---- Presence, discovery and addressing ----
  void ping(int module) { detail::Check(corvane_ping(line_, module)); }
  void probe(int module) { detail::Check(corvane_probe(line_, module)); }
  std::vector<int> scan() {
    int ids[31], count = 0;
    detail::Check(corvane_scan(line_, ids, &count));
    return std::vector<int>(ids, ids + count);
  }
  void set_module_id(int module, int new_id) {
    detail::Check(corvane_set_module_id(line_, module, new_id));
  }
  void init_module(int module) { detail::Check(corvane_init_module(line_, module)); }
  void set_line_speed(int module, int code) {
    detail::Check(corvane_set_line_speed(line_, module, code));
  }
  int line_speed(int module) { return Get(corvane_get_line_speed, module); }
  void set_comm_mode(int module, int mode) {
    detail::Check(corvane_set_comm_mode(line_, module, mode));
  }
  int comm_mode(int module) { return Get(corvane_get_comm_mode, module); }

  // ---- Intensity and switching ----
  void set_intensity(int module, int channel, int value) {
    detail::Check(corvane_set_intensity(line_, module, channel, value));
  }
  int intensity(int module, int channel) { return Get(corvane_get_intensity, module, channel); }
  void set_all_intensity(int module, const std::array<int, 4>& values) {
    detail::Check(corvane_set_all_intensity(line_, module, values.data()));
  }
  void set_all_intensity_status(int module, const std::array<int, 4>& values, int status) {
    detail::Check(corvane_set_all_intensity_status(line_, module, values.data(), status));
  }
  void set_switch(int module, int channel, int state) {
    detail::Check(corvane_set_switch(line_, module, channel, state));
  }
  void set_all_switches(int module, int state) {
    detail::Check(corvane_set_all_switches(line_, module, state));
  }
  int switches(int module) { return Get(corvane_get_switches, module); }
  void select_channel(int module, int channel) {
    detail::Check(corvane_select_channel(line_, module, channel));
  }

  // ---- Timing, mode and current ----
  void set_trigger_delay(int module, int channel, int us) {
    detail::Check(corvane_set_trigger_delay(line_, module, channel, us));
  }
  int trigger_delay(int module, int channel) {
    return Get(corvane_get_trigger_delay, module, channel);
  }
  void set_strobe_duration(int module, int channel, int us) {
    detail::Check(corvane_set_strobe_duration(line_, module, channel, us));
  }
  int strobe_duration(int module, int channel) {
    return Get(corvane_get_strobe_duration, module, channel);
  }
  void set_mode(int module, int channel, int mode) {
    detail::Check(corvane_set_mode(line_, module, channel, mode));
  }
  int mode(int module, int channel) { return Get(corvane_get_mode, module, channel); }
  void set_current(int module, int channel, int ma) {
    detail::Check(corvane_set_current(line_, module, channel, ma));
  }
  int current(int module, int channel) { return Get(corvane_get_current, module, channel); }
  void set_all_current(int module, const std::array<int, 4>& ma) {
    detail::Check(corvane_set_all_current(line_, module, ma.data()));
  }
  void set_all_current_status(int module, const std::array<int, 4>& ma, int status) {
    detail::Check(corvane_set_all_current_status(line_, module, ma.data(), status));
  }

  // ---- The module as a whole ----
  void save_to_flash(int module) { detail::Check(corvane_save_to_flash(line_, module)); }
  corvane_manufacturing manufacturing(int module) {
    corvane_manufacturing info{};
    detail::Check(corvane_get_manufacturing(line_, module, &info));
    return info;
  }
  corvane_versions versions(int module) {
    corvane_versions v{};
    detail::Check(corvane_get_versions(line_, module, &v));
    return v;
  }

 private:
  template <class Read, class... Address>
  int Get(Read read, Address... address) {
    int value = 0;
    detail::Check(read(line_, address..., &value));
    return value;
  }

  corvane_line* line_ = nullptr;
};

}  // namespace corvane

namespace std {
template <>
struct is_error_code_enum<corvane::errc> : true_type {};
}  // namespace std

#endif  // CORVANE_LINE_HPP
