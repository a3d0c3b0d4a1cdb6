// General services the program carries along: its own folder, file and
// directory tests, local time texts, an error log and a message pump. The
// main dialog owns one instance and calls none of them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

struct ModulePathInfo {
  std::string strDir;       // folder of the running program, no trailing "/"
  std::string strFullPath;  // full file name of the running program
};

class KQIntegrationClass {
 public:
  KQIntegrationClass() = default;
  virtual ~KQIntegrationClass() = default;

  ModulePathInfo GetModulePath();
  // A search pattern in which "*" and "?" are the only wildcards.
  bool IsFileExist(std::string pattern);
  // The first entry the search finds is a directory.
  bool IsDirExist(std::string path);
  // That one directory; parents are not created, an existing one fails.
  bool CreateDir(std::string path);
  std::string GetDateString();     // "20240305"
  std::string GetSysTimeString();  // "系统时间:2024年03月05日 6: 5: 9"
  std::string GetTimeString();     // " 6/ 5/ 9"
  std::time_t GetCurTime();
  std::string GetRunTimeString(std::time_t start);  // "程序运行时间:1时2分3秒"
  // Appends text and "\r\n"; the stream argument is ignored (pass nullptr).
  void WriteErrorFile(std::FILE* stream, std::string path, std::string text);
  // Handles every waiting event; false when a quit event was among them,
  // which is consumed and logged to Error.text in the program's folder.
  bool PumpMessages();
  // Milliseconds between two readings of ReadCounter(); 0.0 unless start < end.
  double GetElapsedMs(const int64_t* start, const int64_t* end);

  // The high-resolution counter (a monotonic clock) that GetElapsedMs measures.
  static int64_t ReadCounter();
};
