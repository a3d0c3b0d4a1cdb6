// The IDs a module can answer to (corvane/line.h); the library refuses every
// other one without sending.
#pragma once

#include "corvane/facts.hpp"

inline constexpr int kFirstModuleId = CORVANE_FIRST_MODULE_ID;
inline constexpr int kLastModuleId = CORVANE_LAST_MODULE_ID;

constexpr bool IsModuleId(int id) { return corvane::is_module_id(id); }
