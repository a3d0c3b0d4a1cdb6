// The IDs a module can answer to; the library refuses every other one
// without sending.
#pragma once

inline constexpr int kFirstModuleId = 1;
inline constexpr int kLastModuleId = 31;

constexpr bool IsModuleId(int id) { return id >= kFirstModuleId && id <= kLastModuleId; }
