// INI profile files: the only code that touches the parameter file.
//
// Reading follows the Windows profile functions: section and key names match
// case-insensitively, white space around names and values is trimmed, LF and
// CR LF lines are accepted, ";" lines are comments, and the first matching
// section and the first matching key in it win. A section line is "[name]";
// names may contain "=" ("SlaveIP=10").
//
// Writing edits the file's bytes and changes nothing it does not have to:
// unparseable lines, binary bytes and the line-ending style stay as they are.
// The edited file replaces the old one by an atomic rename, so a crash leaves
// either the old or the new file. Named temporaries whose writer process is
// gone are removed. A file that may not be written (no write permission, or
// read-only on Windows) is refused, although a rename would get round it.
//
// On POSIX the file written is a temporary in the same folder, unnamed
// (O_TMPFILE) until just before the rename where the file system allows; it
// has the old file's owner (when permitted) and mode before it holds a byte.
// A symlink is written through to its target, except in a sticky,
// world-writable folder (/tmp), where only a link owned by the caller or by
// the folder's owner is followed; another's link makes the write fail.
//
// On Windows paths are UTF-8, with "\" or "/" between folders, and the
// temporary goes in place by ReplaceFileW, which keeps the old file's
// attributes and ACL. Device names (NUL, COM1, "\\.\...") are no files.
//
// A file above 1 MiB is no parameter file: it reads as unreadable (the
// defaults) and is never replaced. No function here throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// <windows.h> maps these names to its own profile functions
// (GetProfileIntA...); include it before this header, if at all.
#ifdef _WIN32
#undef GetProfileInt
#undef WriteProfileString
#endif

namespace corvane::profile {

// The integer of a key: the decimal number at the start of its value (sign
// allowed, saturated to int; a value without digits reads as 0). The default
// when the file, the section or the key is missing or the value is empty.
int GetProfileInt(const std::string& file, std::string_view section, std::string_view key,
                  int defaultValue);

// Sets section/key to value, creating file, section and key as needed. A
// trailing CR LF of the value is not stored. false (file untouched) when the
// file cannot be read or replaced, a name or the value holds a line break, or
// the key could not be read back (empty, holding "=", starting with ";" or "[").
bool WriteProfileString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value);

struct ProfileKeyValue {
  std::string key;
  std::string value;
};

// Sets every key of one section as WriteProfileString would, one after the
// other, and replaces the file once: the result is that of the single writes
// in this order, and a crash leaves all of them or none. false (file
// untouched) when any of them would be refused.
bool WriteProfileStrings(const std::string& file, std::string_view section,
                         std::vector<ProfileKeyValue> keys);

// ---- The text operations beneath, on a file's content ----

std::optional<std::string> FindProfileValue(std::string_view text, std::string_view section,
                                            std::string_view key);
int ParseProfileInt(std::string_view value, int defaultValue);

// The text with section/key set to value (the value taken as it is given).
std::string SetProfileValue(std::string_view text, std::string_view section, std::string_view key,
                            std::string_view value);

}  // namespace corvane::profile
