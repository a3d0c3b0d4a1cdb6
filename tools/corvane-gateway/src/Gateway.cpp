#include "Gateway.h"

#include "Log.h"

namespace corvane::gateway {

Gateway::Gateway(const LineConfig& config) : config_(config), line_(config_), server_(config_, line_) {}

bool Gateway::Start() {
  if (int status = line_.Open(); status != CORVANE_OK) {
    Log(line_.name() + ": cannot open: " + corvane_status_text(status));
    return false;
  }
  std::string error;
  if (!server_.Listen(error)) {
    Log(line_.name() + ": " + error);
    return false;
  }
  line_.Fill();
  std::lock_guard lock(startMutex_);  // threads start before RequestStop or not at all
  if (stopping_) return true;
  server_.Start();
  line_.StartPolling();
  Log("serving " + line_.name() + " on " + server_.address());
  return true;
}

void Gateway::RequestStop() {
  {
    std::lock_guard lock(startMutex_);
    stopping_ = true;
  }
  line_.Stop();
}

void Gateway::Stop() {
  server_.Stop();  // first: no write is left waiting for the line
  line_.Stop();
}

}  // namespace corvane::gateway
