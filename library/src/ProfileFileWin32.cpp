// The profile files on Windows (see ProfileStore.h). Paths are UTF-8 and go
// through the wide-character calls; "\" and "/" both separate folders.
//
// A write fills a temporary in the file's folder, flushes it, and puts it in
// place with ReplaceFileW, which keeps the old file's attributes and ACL; a
// new file is moved into place (MoveFileExW), as is the temporary where
// ReplaceFileW fails, on a file system without it for one. Temporaries whose
// writer process is gone are removed.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ProfileStore.h"
#include "WideText.h"

namespace corvane::profile::store {

namespace {

class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  bool Close() {
    if (!ok()) return true;
    return ::CloseHandle(std::exchange(h_, INVALID_HANDLE_VALUE)) != 0;
  }

 private:
  HANDLE h_;
};

// The absolute path, "/" turned to "\"; nullopt where the system cannot
// make one. From MAX_PATH characters on, the file calls take a path only in
// its "\\?\" form (a share's as "\\?\UNC\server\share\...").
std::optional<std::wstring> FullPath(const std::wstring& path) {
  DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return std::nullopt;
  std::wstring full(n, L'\0');
  n = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n == 0 || n >= full.size()) return std::nullopt;
  full.resize(n);
  if (full.size() < MAX_PATH || full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\"))
    return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// NUL, CON, COM1 (in any folder, and with an extension on older Windows) and
// "\\.\" paths name devices, not files. They are refused before they are
// opened: opening a serial port can already change its lines.
bool IsDevice(const std::wstring& fullPath) { return fullPath.starts_with(L"\\\\.\\"); }

// Opened for reading, or for writing too; anything but a regular file of a
// sane size fails. Others may go on reading, writing and renaming it
// meanwhile.
ReadStatus ReadWholeFile(const std::wstring& fullPath, DWORD access, std::string& content,
                         DWORD& attributes) {
  if (IsDevice(fullPath)) return ReadStatus::Failed;
  Handle file(::CreateFileW(fullPath.c_str(), access,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.ok()) {
    DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadStatus::Missing
                                                                          : ReadStatus::Failed;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(file.get()) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return ReadStatus::Failed;
  }
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size > kMaxFileSize) return ReadStatus::Failed;
  attributes = info.dwFileAttributes;
  content.clear();
  content.reserve(static_cast<std::size_t>(size));
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) return ReadStatus::Failed;
    if (n == 0) return ReadStatus::Ok;
    // It may grow while we read.
    if (content.size() + n > kMaxFileSize) return ReadStatus::Failed;
    content.append(buffer, n);
  }
}

// A process that is gone, or has ended and lingers only as a handle someone
// still holds. One we may not open (another user's) lives.
bool ProcessGone(DWORD pid) {
  Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid));
  if (!process.ok()) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  return ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
}

// A writer killed between creating its temporary and putting it in place
// leaves it behind; it is removed once its process is gone.
void RemoveStaleTemporaries(const std::wstring& folder, const std::string& name) {
  const std::string prefix = TemporaryPrefix(name);
  std::optional<std::wstring> pattern = Utf8ToWide(prefix + "*");
  if (!pattern) return;
  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileExW((folder + *pattern).c_str(), FindExInfoBasic, &entry,
                                   FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return;
  const DWORD self = ::GetCurrentProcessId();
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    std::optional<std::string> entryName = WideToUtf8(entry.cFileName);
    if (!entryName) continue;
    unsigned long pid = TemporaryOwner(*entryName, prefix);
    if (pid > 0 && pid != self && ProcessGone(static_cast<DWORD>(pid))) {
      ::DeleteFileW((folder + entry.cFileName).c_str());
    }
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
}

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &n, nullptr) || n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

// The access rules (DACL) of an existing file, to give its temporary before
// it holds a byte: the folder's inherited ones may let others read what the
// file keeps from them. Empty when they cannot be read.
std::vector<unsigned char> AccessRulesOf(const std::wstring& file) {
  DWORD needed = 0;
  ::GetFileSecurityW(file.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  std::vector<unsigned char> descriptor(needed);
  if (needed == 0 || !::GetFileSecurityW(file.c_str(), DACL_SECURITY_INFORMATION,
                                         descriptor.data(), needed, &needed)) {
    return {};
  }
  return descriptor;
}

// A temporary in the folder, created exclusively (a clash of names is a
// retry) with the old file's access rules when there is one, filled and
// flushed, under the path it returns in temp.
bool MakeTemporary(const std::wstring& folder, const std::string& name, std::string_view content,
                   const std::wstring* old, std::wstring& temp) {
  std::vector<unsigned char> rules = old ? AccessRulesOf(*old) : std::vector<unsigned char>{};
  SECURITY_ATTRIBUTES security{sizeof security, rules.empty() ? nullptr : rules.data(), FALSE};
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    std::optional<std::wstring> tempName =
        Utf8ToWide(TemporaryName(name, ::GetCurrentProcessId(), attempt));
    if (!tempName) return false;
    temp = folder + *tempName;
    Handle file(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok()) {
      DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return false;
    }
    if (WriteAll(file.get(), content) && ::FlushFileBuffers(file.get()) && file.Close()) {
      return true;
    }
    file.Close();
    ::DeleteFileW(temp.c_str());
    return false;
  }
  return false;
}

bool PutInPlace(const std::wstring& temp, const std::wstring& target, bool exists) {
  if (exists && ::ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                               REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    return true;
  }
  if (::MoveFileExW(temp.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  // ReplaceFileW can fail after it has removed the old file; the temporary is
  // then the only copy left and stays.
  if (exists && ::GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES &&
      ::GetLastError() == ERROR_FILE_NOT_FOUND) {
    return false;
  }
  ::DeleteFileW(temp.c_str());
  return false;
}

}  // namespace

ReadStatus ReadProfileFile(const std::string& path, std::string& content) {
  std::optional<std::wstring> wide = Utf8ToWide(path);
  std::optional<std::wstring> full = wide ? FullPath(*wide) : std::nullopt;
  if (!full) return ReadStatus::Failed;
  DWORD attributes = 0;
  return ReadWholeFile(*full, GENERIC_READ, content, attributes);
}

bool EditProfileFile(const std::string& path, const Edit& edit) {
  // Absolute from here on: the temporary goes beside the file, and
  // ReplaceFileW is not given relative names.
  std::optional<std::wstring> wide = Utf8ToWide(path);
  std::optional<std::wstring> full = wide ? FullPath(*wide) : std::nullopt;
  if (!full) return false;
  const std::size_t nameBegin = full->rfind(L'\\') + 1;  // there is one after the drive
  const std::wstring folder = full->substr(0, nameBegin);
  std::optional<std::string> name = WideToUtf8(std::wstring_view(*full).substr(nameBegin));
  // A ":" after the drive names a stream of a file, no file of its own.
  if (!name || name->empty() || name->find(':') != std::string::npos) return false;

  std::string content;
  DWORD attributes = 0;
  // Opened for writing as well, so that a file whose ACL denies us writing
  // is refused; putting a new file in place would get round that.
  ReadStatus status = ReadWholeFile(*full, GENERIC_READ | GENERIC_WRITE, content, attributes);
  if (status == ReadStatus::Failed) return false;  // never replace what could not be read
  const bool exists = status == ReadStatus::Ok;
  // Refused as an in-place write would be; checked apart from the open,
  // which Wine run by root grants on a read-only file.
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return false;

  std::string edited = edit(content);
  if (exists && edited == content) return true;
  RemoveStaleTemporaries(folder, *name);
  std::wstring temp;
  if (!MakeTemporary(folder, *name, edited, exists ? &*full : nullptr, temp)) return false;
  return PutInPlace(temp, *full, exists);
}

}  // namespace corvane::profile::store
