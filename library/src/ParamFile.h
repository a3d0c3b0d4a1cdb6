// The parameter file: one INI section per module, "[SlaveIP=<ID>]", with
// the port, the speed, the module addressed and every channel's settings.
// The exports and the line interface save and load through this.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "CommandTable.h"

namespace corvane::params {

inline constexpr int kDefaultPort = 1;
inline constexpr int kDefaultBaud = 9600;

// Reads one setting of one channel with its row; a status code.
using ReadSetting = std::function<int(const Command& get, int channel, int* value)>;

enum class Unread {
  Fail,  // nothing is written; the read's status is returned
  Skip,  // the key is left out: a new file lacks it, an existing one keeps its value
};

// What a save writes besides the channels' settings.
struct Connection {
  int port, baud, addressed;  // the module addressed goes to DesID
};
// Reads every channel's saved settings, then writes them with the
// connection to the module's section, replacing the file once. CORVANE_OK,
// a read's status, or CORVANE_ERR_FILE with *why.
int Save(const std::string& file, int module, const Connection& connection,
         const ReadSetting& read, Unread unread, std::string& why);

// The texts of the module's section; nullopt for a key that is missing or
// empty. Every key is missing when the file cannot be read (CORVANE_ERR_FILE
// with *why).
struct Texts {
  std::optional<std::string> port, baud, module;
};
int ReadTexts(const std::string& file, int module, Texts& texts, std::string& why);

// What the texts name, each checked: CORVANE_OK, CORVANE_ERR_FILE or
// CORVANE_ERR_NO_PORT (a port below 1), with *why.
struct Loaded {
  int port, baud, module;
};
int Check(const Texts& texts, int module, Loaded& loaded, std::string& why);

// What the exports take from the texts, unchecked: a missing key's
// default, a value without digits as 0.
Loaded Unchecked(const Texts& texts, int module);

// Copies why into a caller's buffer of `size` bytes, cut to fit.
void CopyWhy(const std::string& why, char* buffer, std::size_t size);

}  // namespace corvane::params
