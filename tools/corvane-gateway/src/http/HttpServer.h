// The one HTTP listener (civetweb): the panel, the JSON API, the event
// stream, /metrics and /healthz. It admits a request (allow-list, Host,
// limits, token, origin, content type), routes it, and hands resolved
// reads to the image and resolved writes to the line's queue.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "config/Options.h"
#include "http/Resources.h"

struct mg_context;
struct mg_connection;

namespace corvane::gateway {

class HttpServer {
 public:
  // `stopping`: the gateway's stop flag; Stop after setting it.
  HttpServer(const HttpConfig& config, std::vector<HttpLine> lines, const std::atomic<bool>& stopping);
  ~HttpServer();  // Stop
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Reads the token, binds and serves; false with the reason in `error`.
  bool Start(std::string& error);
  // scheme://ADDR:PORT as bound.
  const std::string& address() const { return address_; }
  // Ends every stream and request; returns when their threads have.
  void Stop();

  // civetweb's callbacks.
  int Handle(mg_connection* conn);
  void Count(int status);

 private:
  struct Request;
  bool Admit(Request& request);
  bool AdmitWrite(Request& request);
  bool ReadBody(Request& request);
  void Route(Request& request);
  const HttpLine* FindLine(Request& request, const std::string& number);
  bool FindModule(Request& request, const HttpLine& line, const std::string& id, int& module);
  bool Servable(Request& request, const HttpLine& line);

  void GetLines(Request& request);
  void GetModules(Request& request, const HttpLine& line);
  void GetModule(Request& request, const HttpLine& line, int module);
  void PatchChannel(Request& request, const HttpLine& line, int module, int channel);
  void PatchModule(Request& request, const HttpLine& line, int module);
  void Strobe(Request& request, const HttpLine& line, int module, int channel);
  void Maintain(Request& request, const HttpLine& line, int module, const MaintenanceWrite& what);
  bool Send(Request& request, const HttpLine& line, int module, const std::vector<LineWrite>& writes);
  void Events(Request& request);
  void Metrics(Request& request);
  void Health(Request& request);

  HttpConfig config_;
  std::vector<HttpLine> lines_;
  const std::atomic<bool>& stopping_;
  std::string token_;         // empty: none
  bool loopback_ = true;
  bool tls_ = false;
  std::string address_;
  mg_context* context_ = nullptr;
  std::atomic<int> streams_{0};
  std::array<std::atomic<uint64_t>, 600> answered_{};  // by status code
};

}  // namespace corvane::gateway
