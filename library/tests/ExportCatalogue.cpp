// Prints the export catalogue, one export a line, for the symbol check and
// the fuzz corpus generator:
//   <symbol> <name> <C|C++> <kind> <key> <on-line|->
// key is the reply fuzzer's 16-bit selector; on-line marks the exports that
// work over the open line as they find it (the ones the fuzzer runs).
#include <cstdio>

#include "ExportCatalogue.h"

int main() {
  using namespace corvane::catalogue;
  const char* kinds[] = {"port", "select", "line", "module", "file"};
  for (const Export& e : kExports) {
    std::printf("%s %.*s %s %s %u %s\n", e.Symbol().c_str(), static_cast<int>(e.name.size()),
                e.name.data(), e.linkage == Linkage::C ? "C" : "C++",
                kinds[static_cast<int>(e.kind)], static_cast<unsigned>(e.Key()),
                e.OnTheLine() ? "on-line" : "-");
  }
  return 0;
}
