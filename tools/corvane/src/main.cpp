// corvane: the library's commands from a shell, for scripts and production
// lines. See corvane --help and corvane(1).
#include <cstdio>
#include <string>

#include "Commands.h"
#include "Options.h"
#include "Output.h"

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "unknown"
#endif

using namespace corvane::cli;

int main(int argc, char** argv) {
  Options options;
  std::string error;
  bool parsed = ParseOptions(argc, argv, options, error);
  Output out(options.json);
  if (parsed && options.help) {
    std::fputs(HelpText().c_str(), stdout);
    return kOk;
  }
  if (parsed && options.version) {
    std::printf("corvane %s\n", CORVANE_VERSION);
    return kOk;
  }
  std::optional<Failure> failure;
  if (!parsed)
    failure = Failure{kUsage, {"usage", error}};
  else
    failure = RunCommand(options, out);

  if (!failure) {
    std::fputs(out.Success().c_str(), stdout);
    return kOk;
  }
  const Diagnosis& d = failure->diagnosis;
  if (options.json) std::fputs(out.FailureJson(d.reason, d.message).c_str(), stdout);
  std::fprintf(stderr, "corvane: %s\n", d.message.c_str());
  return failure->exit;
}
