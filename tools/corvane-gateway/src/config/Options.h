// What each line is served with: the command line and the config file, one
// set of keys for both.
#pragma once

#include <string>
#include <vector>

#include "config/AllowList.h"

namespace corvane::gateway {

struct LineConfig {
  std::string port;   // as given: a device path, a port number or tcp://HOST:PORT
  std::string device; // what is opened: the path a port number stands for, else the port
  int baud = 9600;
  std::string listenHost = "127.0.0.1";
  int listenPort = 1502;     // 0: a free port
  std::vector<int> modules;  // empty: the modules that answer a scan at open
  int pollMs = 1000;
  bool readOnly = false;
  bool allowMaintenance = false;
  AllowList allow;           // empty: everyone who reaches the listen address
  int maxClients = 64;
  int maxClientsPerPeer = 8; // of those, from one client address
  int idleTimeoutS = 60;     // 0: never
  int writeTimeoutS = 3;     // a write not sent by then is answered 06
};

// The one HTTP listener: the panel, the JSON API, events and metrics.
struct HttpConfig {
  bool enabled = true;
  std::string listenHost = "127.0.0.1";
  int listenPort = 8080;            // 0: a free port
  std::string tokenFile;            // writes need its token; required off loopback
  std::vector<std::string> names;   // Host names taken besides the listener's address
  std::string certFile, keyFile;    // both: HTTPS
  AllowList allow;                  // empty: everyone who reaches the listen address
  int maxConnections = 64;
  int maxStreams = 32;              // event streams, within maxConnections
  int requestTimeoutS = 10;         // for a request to arrive
};

struct Options {
  std::vector<LineConfig> lines;
  HttpConfig http;
  bool help = false;
  bool version = false;
  bool checkConfig = false;  // read and check everything, serve nothing
};

// Fills `options` from the command line (and the --config files it names);
// false with every error found, one message each, in `errors`.
bool ParseOptions(int argc, char** argv, Options& options, std::vector<std::string>& errors);

// The lines of an INI file, one "[line NAME]" section each, added to
// `lines`, and its "[http]" section; false with every error found added to
// `errors`.
bool ReadConfig(const std::string& path, std::vector<LineConfig>& lines, HttpConfig& http,
                std::vector<std::string>& errors);

std::string HelpText();

// --check-config's report on stdout: each line as it would be served.
void PrintCheckedConfig(const Options& options);

}  // namespace corvane::gateway
