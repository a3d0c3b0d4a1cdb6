// The INI profile files on Windows: UTF-8 paths through the wide calls, the
// replace by ReplaceFileW, and what it must refuse. Real files in a fresh
// folder under %TEMP% for each test.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ProfileFile.h"
#include "UnderWine.h"

namespace {

namespace profile = corvane::profile;

// Checks the profile functions on real Windows files: a test hands them a UTF-8 path, then looks
// at the folder through wide Win32 calls of its own, so the library is not used to confirm itself.
// Wide and Utf8 carry names between the two sides. TempFolder gives a test its own folder and can
// list everything in it, which is how stray temporaries and unwanted changes show up. The tests go
// from path forms through replacing, attributes and access rules to refused writes, the size limit
// and the cleanup after dead writers.
std::wstring Wide(const std::string& utf8) {
  // The first call only measures. With an explicit length no terminating null is counted: the two
  // bytes C3 A9 give 1. An empty string gives 0 and ends as an empty result.
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// The way back from Wide, measured and converted in the same two steps. The temporary folder's
// path may hold non-ASCII letters, so it cannot simply be narrowed.
std::string Utf8(const std::wstring& wide) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                        nullptr, nullptr);
  return utf8;
}

// A fresh folder under %TEMP%, removed with everything in it afterwards.
// Files are written and read by their wide names, as any other program would.
class TempFolder {
 public:
  TempFolder() {
    // The process ID keeps parallel runs apart, the tick count a later run that gets the same ID,
    // and the counter folders made within the same tick.
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH + 1];
    DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    EXPECT_GT(n, 0u);
    // GetTempPathW returns its path with a trailing backslash and the length without the null, so
    // the name can be appended directly.
    path_ = std::wstring(temp, n) + L"corvane-profile-" + std::to_wstring(::GetCurrentProcessId()) +
            L"-" + std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(counter++) + L"\\";
    // Fails if the folder already exists, so success also proves that it is a new one.
    EXPECT_TRUE(::CreateDirectoryW(path_.c_str(), nullptr)) << ::GetLastError();
  }
  ~TempFolder() { Remove(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // With its trailing backslash.
  const std::wstring& path() const { return path_; }
  // The relative part is appended unconverted, which lets a test pass bytes that are not valid
  // UTF-8.
  std::string Utf8Path(const std::string& relative) const { return Utf8(path_) + relative; }

  void Write(const std::wstring& relative, const std::string& bytes) const {
    HANDLE file = ::CreateFileW((path_ + relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    // A fatal failure leaves this method only; the calling test goes on with the failure recorded.
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << ::GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    EXPECT_EQ(written, bytes.size());
    ::CloseHandle(file);
  }
  // "<missing>" for a file that cannot be opened.
  std::string Read(const std::wstring& relative) const {
    // Shares reading only, so the open fails while another handle has the file open for writing,
    // and that reads as missing too.
    HANDLE file = ::CreateFileW((path_ + relative).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes;
    char buffer[65536];
    DWORD n = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
    ::CloseHandle(file);
    return bytes;
  }
  // Every entry below the folder, with the content of each file: shows
  // stray temporaries and any change at all.
  std::map<std::wstring, std::string> State(const std::wstring& relative = L"") const {
    // Keys are paths relative to the test's folder, and folders end in a backslash: a file x in
    // sub gives "sub\" and "sub\x". Two snapshots can be compared as a whole.
    std::map<std::wstring, std::string> state;
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileW((path_ + relative + L"*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return state;
    // FindFirstFileW has already delivered an entry, so it is handled before asking for the next
    // one.
    do {
      std::wstring name = entry.cFileName;
      // Following these two entries would recurse without end.
      if (name == L"." || name == L"..") continue;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        state[relative + name + L"\\"] = "<folder>";
        // The recursive call returns keys with the full relative prefix, so none collides with a
        // key already here and merge moves them all.
        state.merge(State(relative + name + L"\\"));
      } else {
        state[relative + name] = Read(relative + name);
      }
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
    return state;
  }
  // Names come in the map's order, sorted, with subfolders and their contents included.
  std::vector<std::wstring> Names() const {
    std::vector<std::wstring> names;
    for (const auto& [name, bytes] : State()) names.push_back(name);
    return names;
  }

 private:
  // Works from the bottom up, because RemoveDirectoryW takes empty folders only. Attributes are
  // reset first, since DeleteFileW refuses a read-only file and one of the refusal cases leaves
  // such a file behind.
  static void Remove(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileW((folder + L"*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring full = folder + name;
        ::SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          Remove(full + L"\\");
        } else {
          ::DeleteFileW(full.c_str());
        }
      } while (::FindNextFileW(find, &entry));
      ::FindClose(find);
    }
    ::RemoveDirectoryW(folder.c_str());
  }

  std::wstring path_;
};

// Sets the current folder for one scope.
class CurrentFolder {
 public:
  // The current folder belongs to the whole process, so the old one is kept for the destructor.
  // Declare the object after the TempFolder it points to: it is then destroyed first, and Windows
  // does not remove a folder that is still current.
  explicit CurrentFolder(const std::wstring& folder) {
    wchar_t current[MAX_PATH + 1];
    DWORD n = ::GetCurrentDirectoryW(MAX_PATH + 1, current);
    saved_.assign(current, n);
    EXPECT_TRUE(::SetCurrentDirectoryW(folder.c_str()));
  }
  ~CurrentFolder() { ::SetCurrentDirectoryW(saved_.c_str()); }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::wstring saved_;
};

// Takes its string by value, so the caller's path stays as it was.
std::string Replaced(std::string s, char from, char to) {
  std::replace(s.begin(), s.end(), from, to);
  return s;
}

// ---- Paths ----

struct PathCase {
  const char* what;
  std::string folder;  // below the test's folder, UTF-8; "" for none
  std::string name;    // UTF-8
  char separator;      // between all the path's parts, the drive's too
  bool relative = false;  // to the current folder, which is the test's folder
};

// Non-ASCII names: Chinese and accented letters; and a long one whose
// temporaries' names are cut in the middle of a character's bytes.
const std::string kChinese = "\xE5\x8F\x82\xE6\x95\xB0";          // 参数
const std::string kAccented = "R\xC3\xA9glages-\xC3\xA9t\xC3\xA9";  // Réglages-été
std::string LongAccented() {
  // The single leading byte shifts the two-byte letters to odd offsets, so a cut after any even
  // number of bytes, from 2 to 80, splits a letter. The name is 1 + 80 + 4 = 85 bytes long but
  // only 45 UTF-16 units.
  std::string name = "a";
  for (int i = 0; i < 40; ++i) name += "\xC3\xA9";  // é
  return name + ".ini";
}

TEST(ProfileWin32, PathsOfEveryFormWriteAndReadBack) {
  const PathCase cases[] = {
      {"drive letter, backslashes", "", "Option.ini", '\\'},
      {"drive letter, forward slashes", "", "Option.ini", '/'},
      {"subfolder, forward slashes", "sub", "Option.ini", '/'},
      {"non-ASCII folder and name, backslashes", kChinese + "-" + kAccented,
       kChinese + "-" + kAccented + ".ini", '\\'},
      {"non-ASCII folder and name, forward slashes", kAccented, kChinese + ".ini", '/'},
      {"long non-ASCII name", "", LongAccented(), '\\'},
      {"relative, forward slashes", kAccented, "Option.ini", '/', true},
      {"relative, no folder", "", "Option.ini", '\\', true},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    // The same location is kept twice: relative for the wide calls of the test, and below for the
    // UTF-8 path given to the library.
    std::wstring relative = Wide(c.name);
    if (!c.folder.empty()) {
      ASSERT_TRUE(::CreateDirectoryW((dir.path() + Wide(c.folder)).c_str(), nullptr));
      relative = Wide(c.folder) + L"\\" + relative;
    }
    const std::string below = c.folder.empty() ? c.name : c.folder + "\\" + c.name;
    // Parts are joined with backslashes and then replaced in one go, so the separators inside the
    // temporary folder's own path change as well.
    std::string file = Replaced(c.relative ? below : dir.Utf8Path(below), '\\', c.separator);
    CurrentFolder current(dir.path());
    if (!c.relative) {
      // Guards the case itself: with '/' the path must really begin like "C:/", not "C:\".
      ASSERT_EQ(file.substr(1, 2), std::string(":") + c.separator);
    }

    // The file does not exist yet, so the default comes back.
    EXPECT_EQ(profile::GetProfileInt(file, "Module10", "Light", -7), -7);
    ASSERT_TRUE(profile::WriteProfileString(file, "Module10", "Light", "42"));
    // The first write created the file; this one replaces it, changing one key and adding another
    // in a single call.
    ASSERT_TRUE(profile::WriteProfileStrings(file, "Module10", {{"Mode", "2"}, {"Light", "43"}}));
    // Section and key are found whatever their case.
    EXPECT_EQ(profile::GetProfileInt(file, "module10", "LIGHT", -7), 43);
    EXPECT_EQ(profile::GetProfileInt(file, "Module10", "Mode", -7), 2);
    // Under its wide name, and nothing beside it.
    EXPECT_EQ(dir.Read(relative), "[Module10]\nLight=43\nMode=2\n");
    std::map<std::wstring, std::string> state = dir.State();
    // The subfolder was made by the test; with it taken out, the file must be the only entry left.
    if (!c.folder.empty()) state.erase(Wide(c.folder) + L"\\");
    ASSERT_EQ(state.size(), 1u);
    EXPECT_EQ(state.begin()->first, relative);
  }
}

// Past MAX_PATH the file calls take only the "\\?\" form, which the
// library adds itself.
TEST(ProfileWin32, PathsOfMoreThan260CharactersWriteAndReadBack) {
  TempFolder dir;
  std::wstring folder = dir.path();
  std::vector<std::wstring> made;
  // Each round adds 41 characters until the folder alone is past MAX_PATH (260). A single name
  // stays at 40, far below the limit for one component.
  while (folder.size() < 300) {
    folder += std::wstring(40, L'd') + L"\\";
    // The test needs the prefix for its own calls, while the path given to the library goes
    // without it.
    ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr)) << ::GetLastError();
    made.push_back(folder);
  }
  const std::wstring file = folder + L"Option.ini";
  for (char separator : {'\\', '/'}) {
    SCOPED_TRACE(separator);
    const std::string name = Replaced(Utf8(file), '\\', separator);
    ASSERT_TRUE(profile::WriteProfileString(name, "Module10", "Light", "42"));
    EXPECT_EQ(profile::GetProfileInt(name, "Module10", "Light", -7), 42);
    ASSERT_TRUE(profile::WriteProfileString(name, "Module10", "Light", "43"));  // a replace
    EXPECT_EQ(profile::GetProfileInt(name, "Module10", "Light", -7), 43);
    // Removed so that the second separator also starts by creating the file.
    EXPECT_TRUE(::DeleteFileW((L"\\\\?\\" + file).c_str())) << ::GetLastError();
  }
  // Deepest folder first, as only empty ones can be removed. TempFolder's cleanup uses plain
  // paths, which may not reach this deep.
  for (auto it = made.rbegin(); it != made.rend(); ++it)
    ::RemoveDirectoryW((L"\\\\?\\" + *it).c_str());
}

// ---- Replacing ----

TEST(ProfileWin32, ReplaceKeepsTheRestOfTheFileByteForByte) {
  TempFolder dir;
  // Holds what a parse and rewrite would easily lose: comments, spaces around a key, bytes that
  // are not text, blank lines and an empty value.
  const std::string before =
      "; saved by the dialog\r\n[Other]\r\n  A = 1 \r\nraw \x01\xFF bytes\r\n\r\n"
      "[Module10]\r\nLight=5\r\n; end of module 10\r\n\r\n[Last]\r\nB=\r\n";
  dir.Write(L"Option.ini", before);
  ASSERT_TRUE(profile::WriteProfileStrings(dir.Utf8Path("Option.ini"), "MODULE10",
                                           {{"Light", "7"}, {"Mode", "3"}}));
  // The new key goes after the section's last key, ahead of its closing comment, and takes the
  // file's \r\n line end. The header keeps its own spelling though the call said MODULE10.
  EXPECT_EQ(dir.Read(L"Option.ini"),
            "; saved by the dialog\r\n[Other]\r\n  A = 1 \r\nraw \x01\xFF bytes\r\n\r\n"
            "[Module10]\r\nLight=7\r\nMode=3\r\n; end of module 10\r\n\r\n[Last]\r\nB=\r\n");
  EXPECT_EQ(dir.Names(), std::vector<std::wstring>{L"Option.ini"});
}

TEST(ProfileWin32, ReplaceKeepsTheFilesAttributes) {
  if (UnderWine()) GTEST_SKIP() << "Wine's ReplaceFileW does not carry the attributes over";
  TempFolder dir;
  dir.Write(L"Option.ini", "[Module10]\r\nLight=5\r\n");
  const std::wstring wide = dir.path() + L"Option.ini";
  // The hidden attribute is the one to watch: a newly created file would not have it.
  ASSERT_TRUE(::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  ASSERT_TRUE(profile::WriteProfileString(dir.Utf8Path("Option.ini"), "Module10", "Light", "7"));
  EXPECT_EQ(dir.Read(L"Option.ini"), "[Module10]\r\nLight=7\r\n");
  EXPECT_NE(::GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// A file's access rules (its DACL) in SDDL; empty when they cannot be read.
std::wstring AccessRules(const std::wstring& file) {
  // Asked with no buffer, the call fails but reports the size needed; 0 means that not even this
  // could be found out.
  DWORD needed = 0;
  ::GetFileSecurityW(file.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  std::vector<unsigned char> descriptor(needed);
  wchar_t* text = nullptr;
  if (needed == 0 ||
      !::GetFileSecurityW(file.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), needed,
                          &needed) ||
      !::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return L"";
  }
  // The text was allocated by the conversion and must go back through LocalFree, so it is copied
  // first.
  std::wstring rules(text);
  ::LocalFree(text);
  return rules;
}

// The temporary carries the old file's access rules from its creation on,
// not the folder's, which may let others read along while it is written.
TEST(ProfileWin32, TemporariesHaveTheFilesAccessRulesFromTheStart) {
  TempFolder dir;
  const std::wstring file = dir.path() + L"secret.ini";
  // The 64 KiB of filler make each temporary take longer to write, which gives the watcher more
  // chance to catch one.
  dir.Write(L"secret.ini", "[Other]\r\nX=" + std::string(64 << 10, 's') + "\r\n[S]\r\nA=0\r\n");
  PSECURITY_DESCRIPTOR only = nullptr;
  // A protected list that grants full access to the system and the administrators and takes
  // nothing over from the folder.
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;;FA;;;SY)(A;;FA;;;BA)", SDDL_REVISION_1, &only, nullptr));
  const bool set = ::SetFileSecurityW(
      file.c_str(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, only);
  ::LocalFree(only);
  ASSERT_TRUE(set) << ::GetLastError();
  // Read back rather than compared with the text above, because Windows may add flags when it
  // prints the rules.
  const std::wstring rules = AccessRules(file);
  if (rules.find(L"D:P") != 0) GTEST_SKIP() << "no access rules kept on files here: " << Utf8(rules);

  std::atomic<bool> done{false};
  // Belongs to the watcher thread until the join; the main thread reads it afterwards, so no lock
  // is needed.
  std::vector<std::wstring> seen;
  std::thread watcher([&] {
    while (!done) {
      WIN32_FIND_DATAW found;
      // Matches the names that temporaries of secret.ini begin with, as writes come and go.
      HANDLE search = ::FindFirstFileW((dir.path() + L".secret.ini.tmp-*").c_str(), &found);
      if (search == INVALID_HANDLE_VALUE) continue;
      do {
        std::wstring r = AccessRules(dir.path() + found.cFileName);
        // Empty rules mean that the temporary vanished between being found and being read, which
        // is normal here.
        if (!r.empty()) seen.push_back(r);
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
  });
  // Every round writes a new value and so replaces the file again.
  for (int i = 1; i <= 200; ++i) {
    ASSERT_TRUE(profile::WriteProfileString(Utf8(file), "S", "A", std::to_string(i)));
  }
  done = true;
  watcher.join();
  // Compared with the old file's rules: a temporary that began with the folder's rules and was
  // tightened later could show up here as a difference.
  for (const std::wstring& r : seen) EXPECT_EQ(r, rules);
  EXPECT_EQ(AccessRules(file), rules);
  EXPECT_EQ(dir.Names(), std::vector<std::wstring>{L"secret.ini"});
}

// ---- Refusals ----

struct Refusal {
  // Names the case in the test's trace.
  const char* what;
  // Prepares the folder; returns the path to write, UTF-8.
  std::function<std::string(const TempFolder&)> setUp;
  int read;  // what GetProfileInt gives, -7 being the default
};

// Each case prepares a fresh folder, and both write functions must return false without leaving a
// trace. The value read tells the cases apart: a read-only file can still be read and gives 5,
// while the other names give the default.
TEST(ProfileWin32, RefusedWritesLeaveEverythingAsItWas) {
  const std::string content = "[Module10]\r\nLight=5\r\n";
  const Refusal cases[] = {
      {"read-only file",
       [&](const TempFolder& dir) {
         dir.Write(L"Option.ini", content);
         // The attribute is set after the content is written, as it would block the write.
         EXPECT_TRUE(::SetFileAttributesW((dir.path() + L"Option.ini").c_str(),
                                          FILE_ATTRIBUTE_READONLY));
         return dir.Utf8Path("Option.ini");
       },
       5},
      {"folder that does not exist",
       [&](const TempFolder& dir) { return dir.Utf8Path("missing\\Option.ini"); }, -7},
      {"name of a folder",
       [&](const TempFolder& dir) {
         EXPECT_TRUE(::CreateDirectoryW((dir.path() + L"Option.ini").c_str(), nullptr));
         return dir.Utf8Path("Option.ini");
       },
       -7},
      {"file above 1 MiB",
       [&](const TempFolder& dir) {
         // The filler brings the file to exactly 1,048,577 bytes, one over the limit. It still
         // holds a valid Light=5, so reading the default shows that size alone rules it out.
         dir.Write(L"Option.ini", content + std::string((1 << 20) + 1 - content.size(), ';'));
         return dir.Utf8Path("Option.ini");
       },
       -7},
      {"device NUL in the folder",
       [&](const TempFolder& dir) { return dir.Utf8Path("NUL"); }, -7},
      {"device COM1 in the folder",
       [&](const TempFolder& dir) { return dir.Utf8Path("COM1"); }, -7},
      {"device path \\\\.\\NUL", [](const TempFolder&) { return std::string("\\\\.\\NUL"); }, -7},
      {"stream of a file",
       [&](const TempFolder& dir) {
         // The file exists and holds Light=5, so a library that dropped the part after the colon
         // would read 5 instead of the default.
         dir.Write(L"Option.ini", content);
         return dir.Utf8Path("Option.ini:settings");
       },
       -7},
      {"name that is not UTF-8",
       [&](const TempFolder& dir) { return dir.Utf8Path("Option\xFF.ini"); }, -7},
      {"name ending in a separator",
       [&](const TempFolder& dir) { return dir.Utf8Path("sub\\"); }, -7},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const std::string file = c.setUp(dir);
    // Taken after the preparation and before the first library call, so any difference later comes
    // from the library.
    const auto before = dir.State();
    EXPECT_EQ(profile::GetProfileInt(file, "Module10", "Light", -7), c.read);
    EXPECT_FALSE(profile::WriteProfileString(file, "Module10", "Light", "6"));
    EXPECT_FALSE(profile::WriteProfileStrings(file, "Module10", {{"Light", "6"}, {"Mode", "1"}}));
    // Covers file contents as well as names, so a leftover temporary fails the case too.
    EXPECT_EQ(dir.State(), before);
  }
}

TEST(ProfileWin32, OneMebibyteIsTheLargestFile) {
  const std::string head = "[Module10]\r\nLight=5\r\n";
  const struct {
    std::size_t size;
    bool usable;
  } cases[] = {{1 << 20, true}, {(1 << 20) + 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    TempFolder dir;
    // The head is 21 bytes, so the largest usable file gets 1,048,555 semicolons, which form one
    // long comment line.
    const std::string before = head + std::string(c.size - head.size(), ';');
    dir.Write(L"Option.ini", before);
    const std::string file = dir.Utf8Path("Option.ini");
    EXPECT_EQ(profile::GetProfileInt(file, "Module10", "Light", -7), c.usable ? 5 : -7);
    EXPECT_EQ(profile::WriteProfileString(file, "Module10", "Light", "6"), c.usable);
    std::string expected = before;
    // The first '5' in the head is the value of Light, at offset 18. Old and new value are one
    // byte long, so the file stays at the limit and does not outgrow it.
    if (c.usable) expected[head.find('5')] = '6';
    EXPECT_EQ(dir.Read(L"Option.ini"), expected);
    EXPECT_EQ(dir.Names(), std::vector<std::wstring>{L"Option.ini"});
  }
}

// ---- Temporaries of writers that died ----

// A process of this program, started suspended, so that it does nothing.
PROCESS_INFORMATION StartSuspended() {
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The quotes keep a path with spaces together. The option would make the program merely list its
  // tests if it were ever resumed. CreateProcessW may write into the command line, hence a string
  // of its own.
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_list_tests";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  EXPECT_TRUE(::CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                               nullptr, nullptr, &startup, &process))
      << ::GetLastError();
  // The caller owns both handles and has to end the process, which would otherwise stay suspended.
  return process;
}

void End(PROCESS_INFORMATION& process) {
  ::TerminateProcess(process.hProcess, 1);
  // TerminateProcess returns before the process is gone, so wait for it; otherwise it could still
  // count as alive in the check that follows. The handles stay open for the caller.
  EXPECT_EQ(::WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
}

TEST(ProfileWin32, TemporariesOfDeadWritersAreRemoved) {
  TempFolder dir;
  dir.Write(L"Option.ini", "[Module10]\r\nLight=5\r\n");

  PROCESS_INFORMATION live = StartSuspended();
  // While a handle is held, Windows keeps the process object and its ID, so finding the ID is not
  // enough to call the writer alive.
  PROCESS_INFORMATION ended = StartSuspended();  // ended, its handle still held
  PROCESS_INFORMATION gone = StartSuspended();   // ended and closed
  End(ended);
  End(gone);
  ::CloseHandle(gone.hThread);
  ::CloseHandle(gone.hProcess);
  auto temporary = [](const std::string& name, DWORD pid) {
    // For the process ID 1234 this gives ".Option.ini.tmp-1234-1a2b-0".
    return Wide("." + name + ".tmp-" + std::to_string(pid) + "-1a2b-0");
  };
  const std::wstring removed[] = {temporary("Option.ini", ended.dwProcessId),
                                  temporary("Option.ini", gone.dwProcessId)};
  // The cleanup must be exact: a live writer's file, this process's own, another profile's and
  // names that only resemble a temporary all stay, even where the process in the name is dead.
  const std::wstring kept[] = {
      temporary("Option.ini", live.dwProcessId),
      temporary("Option.ini", ::GetCurrentProcessId()),
      temporary("Other.ini", gone.dwProcessId),                     // another file's
      temporary("Option.ini", gone.dwProcessId) + L"x",             // not a name of ours
      L".Option.ini.tmp-" + std::to_wstring(gone.dwProcessId) + L"--0",
  };
  // All the files are there before the write, so a single write has to sort them out.
  for (const std::wstring& name : removed) dir.Write(name, "partial");
  for (const std::wstring& name : kept) dir.Write(name, "partial");

  EXPECT_TRUE(profile::WriteProfileString(dir.Utf8Path("Option.ini"), "Module10", "Light", "6"));
  std::vector<std::wstring> expected(std::begin(kept), std::end(kept));
  expected.push_back(L"Option.ini");
  // Names returns its list in sorted order, so the expected one has to be sorted too.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.Names(), expected);
  EXPECT_EQ(dir.Read(L"Option.ini"), "[Module10]\r\nLight=6\r\n");

  // Ended only after the checks, since its temporary had to count as a live writer's until then.
  End(live);
  // The handles of gone were closed above and must not be closed twice.
  for (PROCESS_INFORMATION* p : {&live, &ended}) {
    ::CloseHandle(p->hThread);
    ::CloseHandle(p->hProcess);
  }
}

}  // namespace
