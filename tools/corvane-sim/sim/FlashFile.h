// A module's flash memory as a small text file of key=value lines.
#pragma once

#include <string>

#include "sim/Module.h"

namespace corvane::sim {

// DIR/module-<factory ID>.flash
std::string FlashPath(const std::string& dir, int factoryId);

// Writes every stored setting through a temporary file and a rename, so a
// crash leaves the old file or the new one. false (and why) on failure.
bool WriteFlash(const std::string& path, const ModuleState& state, std::string* error);

// Applies the settings found in the file to `state`. Absent file: false with
// an empty problem. Lines that do not parse or values out of range are left
// out and named in `problem`; the rest is applied.
bool ReadFlash(const std::string& path, ModuleState& state, std::string* problem);

}  // namespace corvane::sim
