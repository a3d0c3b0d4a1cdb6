#include "Options.h"

#include <charconv>
#include <cstring>

namespace corvane::cli {

std::optional<int> ParseInt(const std::string& text, bool allowMinus) {
  if (text.empty() || (!allowMinus && text[0] == '-')) return std::nullopt;
  int value = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || p != end) return std::nullopt;
  return value;
}

namespace {

struct NumberOption {
  const char* name;
  int min, max;
  int Options::*field;
};
constexpr NumberOption kNumberOptions[] = {
    {"--port", 1, 255, &Options::port},
    {"--baud", 1, 4000000, &Options::baud},
    {"--id", 1, 31, &Options::id},
};

}  // namespace

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") {
      for (++i; i < argc; ++i) options.words.emplace_back(argv[i]);
      break;
    }
    if (arg == "--json") { options.json = true; continue; }
    if (arg == "--help" || arg == "-h") { options.help = true; continue; }
    if (arg == "--version") { options.version = true; continue; }
    if (arg.rfind("--", 0) != 0) { options.words.push_back(arg); continue; }

    std::string name = arg, value;
    bool inlineValue = false;
    if (auto eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    auto takeValue = [&]() -> bool {
      if (inlineValue) return true;
      if (i + 1 >= argc) {
        error = name + " needs a value";
        return false;
      }
      value = argv[++i];
      return true;
    };
    auto range = [&](int min, int max) -> std::optional<int> {
      auto n = ParseInt(value);
      if (!n || *n < min || *n > max) {
        error = name + " takes a number from " + std::to_string(min) + " to " +
                std::to_string(max) + ", not \"" + value + "\"";
        return std::nullopt;
      }
      return n;
    };
    if (name == "--channel") {
      if (!takeValue()) return false;
      auto n = range(0, 3);
      if (!n) return false;
      options.channel = *n;
      continue;
    }
    const NumberOption* known = nullptr;
    for (const NumberOption& o : kNumberOptions)
      if (name == o.name) known = &o;
    if (!known) {
      error = "unknown option " + name;
      return false;
    }
    if (!takeValue()) return false;
    auto n = range(known->min, known->max);
    if (!n) return false;
    options.*(known->field) = *n;
  }
  return true;
}

}  // namespace corvane::cli
