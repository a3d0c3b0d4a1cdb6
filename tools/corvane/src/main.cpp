// corvane: the library's commands from a shell, for scripts and production
// lines. See corvane --help and corvane(1).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif
#include <vector>

#include "Commands.h"
#include "Options.h"
#include "Output.h"
#include "Platform.h"

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "unknown"
#endif

using namespace corvane::cli;

namespace {

// A script must not take a result it never got for one it did: output that
// did not reach stdout (a full disk, a closed pipe) is a failure.
bool Print(const std::string& text) {
  errno = 0;
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

int OutputFailed() {
  std::fprintf(stderr, "corvane: cannot write standard output: %s\n",
               std::strerror(errno ? errno : EIO));
  return kOutputFailed;
}

// corvane --help, corvane help [COMMAND], corvane COMMAND --help.
std::optional<Failure> Help(const Options& options, std::string& text) {
  size_t topic = !options.words.empty() && options.words[0] == "help" ? 1 : 0;
  if (topic >= options.words.size()) {
    text = HelpText();
    return std::nullopt;
  }
  const std::string& name = options.words[topic];
  if (auto help = CommandHelp(name)) {
    text = *help;
    return std::nullopt;
  }
  return Failure{kUsage, {"usage", "unknown command \"" + name + "\" (try corvane --help)"}};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments = Utf8Arguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& a : arguments) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  argc = static_cast<int>(arguments.size());
  argv = pointers.data();
#ifdef _WIN32
  ::SetConsoleOutputCP(CP_UTF8);
#endif
  Options options;
  std::string error;
  bool parsed = ParseOptions(argc, argv, options, error);
  Output out(options.json);
  std::optional<Failure> failure;
  if (!parsed) {
    failure = Failure{kUsage, {"usage", error}};
  } else if (options.help || (!options.words.empty() && options.words[0] == "help")) {
    std::string text;
    failure = Help(options, text);
    if (!failure) out.Field("help", text);
    if (!failure && !options.json) return Print(text) ? kOk : OutputFailed();
  } else if (options.version) {
    out.Field("version", std::string(CORVANE_VERSION));
    if (!options.json) return Print(std::string("corvane ") + CORVANE_VERSION + "\n") ? kOk : OutputFailed();
  } else {
    failure = RunCommand(options, out);
  }

  if (!failure) return Print(out.Success()) ? kOk : OutputFailed();
  const Diagnosis& d = failure->diagnosis;
  if (options.json) Print(out.FailureJson(d.reason, d.message));
  std::fprintf(stderr, "corvane: %s\n", d.message.c_str());
  return failure->exit;
}
