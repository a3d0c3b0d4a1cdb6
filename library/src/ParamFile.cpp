/*
 * Saves a module's settings to its INI section and reads its connection back. Save collects all
 * values through the caller's read function before it touches the file. Loading takes two steps:
 * ReadTexts fetches the raw texts, then either Check validates them or Unchecked converts them as
 * they are. Failures of the file or its content are explained in a why string, which CopyWhy moves
 * into a C buffer.
 */
#include "ParamFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "ProfileFile.h"
#include "ProfileStore.h"
#include "LineFacts.h"
#include "corvane/line.h"

namespace corvane::params {

namespace {

using profile::ProfileKeyValue;

std::string SectionName(int module) { return "SlaveIP=" + std::to_string(module); }

// The per-channel keys in the order they are saved, after "CH<n>".
struct ChannelKey {
  const char* suffix;
  const Command& get;
};
// The order here is the order of the keys within each channel, and the suffixes are part of the
// file format.
constexpr ChannelKey kChannelKeys[] = {
    {"Intesity", kGetIntensity},  // spelled so in every file
    {"TriggerDelay", kGetTriggerDelay},
    {"StrobeDuration", kGetStrobeDuration},
    {"CHMode", kGetCHMode},
};

// An error of 0 means the failed call left no errno, so the caller's own wording is used.
std::string Reason(int error, const char* otherwise) {
  if (error == 0) return otherwise;
  if (error == EINVAL) return "not a regular file";
  return std::strerror(error);
}

// A value the file reader takes as a number: digits after an optional sign.
bool IsNumber(const std::string& text) {
  // Only the first character after the sign is tested: "12x" passes, while "+" and "x12" do not.
  if (text.empty()) return false;
  std::size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

int Number(const std::string& text) { return profile::ParseProfileInt(text, 0); }

std::string SpeedList() {
  std::string list;
  // Joins with commas and puts " or " before the last speed, as in "a, b or c".
  for (int code = 0; code <= kLastSpeedCode; ++code)
    list += (code == 0 ? "" : code == kLastSpeedCode ? " or " : ", ") + std::to_string(kLineSpeeds[code]);
  return list;
}

}  // namespace

int Save(const std::string& file, int module, const Connection& connection,
         const ReadSetting& read, Unread unread, std::string& why) {
  std::vector<ProfileKeyValue> keys = {
      {"COM", std::to_string(connection.port)},
      {"Baudrate", std::to_string(connection.baud)},
      {"DesID", std::to_string(connection.addressed)},
  };
  for (int channel = 0; channel < kChannels; ++channel) {
    for (const ChannelKey& k : kChannelKeys) {
      int value = 0;
      if (int status = read(k.get, channel, &value); status != CORVANE_OK) {
        // Returning here leaves the file as it was, because the write comes after the last read.
        if (unread == Unread::Fail) return status;
        continue;
      }
      keys.push_back({"CH" + std::to_string(channel) + k.suffix, std::to_string(value)});
    }
  }
  // Cleared so that an errno left by an earlier call is not reported as the reason.
  errno = 0;
  if (profile::WriteProfileStrings(file, SectionName(module), std::move(keys))) return CORVANE_OK;
  why = Reason(errno, "not written");
  return CORVANE_ERR_FILE;
}

int ReadTexts(const std::string& file, int module, Texts& texts, std::string& why) {
  texts = {};
  std::string content;
  errno = 0;
  if (profile::store::ReadProfileFile(file, content) != profile::store::ReadStatus::Ok) {
    // A failed read that set no errno is reported as a missing file.
    why = Reason(errno == 0 ? ENOENT : errno, "cannot be read");
    return CORVANE_ERR_FILE;
  }
  const std::string section = SectionName(module);
  auto text = [&](const char* key) -> std::optional<std::string> {
    std::optional<std::string> value = profile::FindProfileValue(content, section, key);
    if (value && value->empty()) return std::nullopt;  // read as missing
    return value;
  };
  texts = {text("COM"), text("Baudrate"), text("DesID")};
  return CORVANE_OK;
}

int Check(const Texts& texts, int module, Loaded& loaded, std::string& why) {
  // One of the three keys is enough to go on; the others take defaults. A section with only
  // DesID=5 gives port 1, speed 9600 and module 5.
  if (!texts.port && !texts.baud && !texts.module) {
    why = "no section [" + SectionName(module) + "] with COM, Baudrate or DesID";
    return CORVANE_ERR_FILE;
  }
  const std::pair<const char*, const std::optional<std::string>*> named[] = {
      {"COM", &texts.port}, {"Baudrate", &texts.baud}, {"DesID", &texts.module}};
  for (const auto& [key, value] : named) {
    if (*value && !IsNumber(**value)) {
      why = std::string(key) + " \"" + **value + "\" is no number";
      return CORVANE_ERR_FILE;
    }
  }
  const int port = texts.port ? Number(*texts.port) : kDefaultPort;
  const int baud = texts.baud ? Number(*texts.baud) : kDefaultBaud;
  // The module ID is kept in a byte.
  const int id = static_cast<unsigned char>(texts.module ? Number(*texts.module) : module);
  // The ID is judged after its cast to a byte, so DesID=260 is checked, and named in a message, as
  // 4.
  if (!IsModuleId(id)) {
    why = "DesID " + std::to_string(id) + " is no module ID (" + std::to_string(kFirstModuleId) +
          " to " + std::to_string(kLastModuleId) + ")";
    return CORVANE_ERR_FILE;
  }
  if (LineSpeedCode(baud) < 0) {
    why = "Baudrate " + std::to_string(baud) + " is no line speed (" + SpeedList() + ")";
    return CORVANE_ERR_FILE;
  }
  // The only failure here with a status other than CORVANE_ERR_FILE; it is reached once the ID and
  // the speed have passed.
  if (port < 1) {
    why = "COM=" + std::to_string(port) + " names no port (ports start at 1)";
    return CORVANE_ERR_NO_PORT;
  }
  // Written last, so a refused file leaves loaded unchanged.
  loaded = {port, baud, id};
  return CORVANE_OK;
}

Loaded Unchecked(const Texts& texts, int module) {
  auto number = [](const std::optional<std::string>& text, int otherwise) {
    return text ? profile::ParseProfileInt(*text, otherwise) : otherwise;
  };
  return {number(texts.port, kDefaultPort), number(texts.baud, kDefaultBaud),
          number(texts.module, module)};
}

void CopyWhy(const std::string& why, char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return;
  // One byte is kept for the terminator: a size of 8 takes at most 7 characters of the reason.
  std::size_t n = std::min(why.size(), size - 1);
  std::memcpy(buffer, why.data(), n);
  buffer[n] = '\0';
}

}  // namespace corvane::params
