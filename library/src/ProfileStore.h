// The file side of the INI profile code, one implementation per platform
// (ProfileFilePosix.cpp, ProfileFileWin32.cpp); ProfileFile.cpp holds the
// text operations and the public functions built on these.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace corvane::profile::store {

// A parameter file is a few KiB; anything much larger is not one, and reading
// it whole could exhaust memory.
constexpr std::size_t kMaxFileSize = 1 << 20;

enum class ReadStatus { Ok, Missing, Failed };

// The whole file into content. Failed for anything but a regular file of at
// most kMaxFileSize bytes; errno then says why where the platform tells (on
// POSIX EISDIR for a folder, EINVAL for another kind of file, EFBIG for a
// larger one).
ReadStatus ReadProfileFile(const std::string& path, std::string& content);

// Reads the file (empty content when it is missing) and replaces it, all or
// nothing, with what edit makes of that content. An existing file that edit
// leaves as it was is not written. false, with the file untouched, when it
// cannot be read, may not be written or cannot be replaced (errno as above).
using Edit = std::function<std::string(const std::string& content)>;
bool EditProfileFile(const std::string& path, const Edit& edit);

// Temporaries are ".<name>.tmp-<pid>-<ticks>-<attempt>" in the file's folder:
// the pid tells whether their writer still lives.
std::string TemporaryPrefix(std::string_view name);
std::string TemporaryName(std::string_view name, unsigned long pid, unsigned attempt);
// The writer's pid of a temporary name with that prefix, or 0.
unsigned long TemporaryOwner(std::string_view entry, std::string_view prefix);

}  // namespace corvane::profile::store
