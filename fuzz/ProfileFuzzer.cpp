// Arbitrary file contents and key writes through the INI profile layer.
//
// Input: a count byte, then that many writes (section, key and value, each a
// length byte and its bytes), then the file's content.
//
// After each write that reports success, the key reads back as the value
// (white space around it trimmed, a trailing CR LF not stored), and every
// part of the file outside the written section is byte-identical, the one
// allowance being a line break added to an unterminated last line. A write
// that reports failure leaves the file as it was. The writes to the first
// one's section, made as one replacement, give the file their single writes
// give, or leave it as it was when any of them is refused.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ProfileFile.h"

namespace {

namespace profile = corvane::profile;

std::string g_dir;
std::string g_file;

struct Reader {
  const uint8_t* data;
  size_t size;
  std::string_view Take(size_t n) {
    n = std::min(n, size);
    std::string_view s(reinterpret_cast<const char*>(data), n);
    data += n;
    size -= n;
    return s;
  }
  uint8_t Byte() { return size ? static_cast<uint8_t>(Take(1)[0]) : 0; }
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// A file cut at its section lines: the part before the first section, then
// one part per section line up to the next.
struct Part {
  std::optional<std::string> name;  // none for the part before the first section
  std::string bytes;
};

std::vector<Part> Split(std::string_view text) {
  std::vector<Part> parts(1);
  for (size_t pos = 0; pos < text.size();) {
    size_t newline = text.find('\n', pos);
    size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
    std::string_view line = text.substr(pos, next - pos);
    std::string_view content = line;
    if (pos == 0 && content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
    content = Trim(content.substr(0, content.find('\n')));
    size_t close = content.rfind(']');
    if (!content.empty() && content.front() == '[' && close != std::string_view::npos)
      parts.push_back({std::string(Trim(content.substr(1, close - 1))), {}});
    parts.back().bytes.append(line);
    pos = next;
  }
  return parts;
}

// Index of the part of the first section named `section`; -1 if none.
int SectionIndex(const std::vector<Part>& parts, std::string_view section) {
  for (size_t i = 0; i < parts.size(); ++i)
    if (parts[i].name && SameName(*parts[i].name, Trim(section))) return static_cast<int>(i);
  return -1;
}

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

std::string ReadFile() {
  std::ifstream in(g_file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(std::string_view content) {
  std::ofstream(g_file, std::ios::binary | std::ios::trunc) << content;
}

// Everything outside the target section is as it was.
void CheckOtherParts(std::string_view before, std::string_view after, std::string_view section) {
  std::vector<Part> old = Split(before), now = Split(after);
  int target = SectionIndex(old, section);
  if (target < 0) {
    // A new section at the end; the old last line may have got its break.
    if (now.size() != old.size() + 1 || SectionIndex(now, section) != int(old.size()))
      Fault("a new section is not the file's last");
    const std::string& was = old.back().bytes;
    const std::string& is = now[old.size() - 1].bytes;
    bool unterminated = !was.empty() && was.back() != '\n';
    if (is != was && !(unterminated && (is == was + "\n" || is == was + "\r\n")))
      Fault("the last section changed beyond a line break");
    old.pop_back();
  }
  if (target >= 0 && now.size() != old.size()) Fault("the number of sections changed");
  for (size_t i = 0; i < old.size(); ++i)
    if (int(i) != target && old[i].bytes != now[i].bytes)
      Fault("a section that was not written changed");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  dir += "/corvane-profilefuzz-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) std::abort();
  g_dir = dir;
  std::atexit([] { std::filesystem::remove_all(g_dir); });
  g_file = dir + "/Option.ini";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  struct Write {
    std::string section, key, value;
  };
  std::vector<Write> writes(in.Byte() % 4 + 1);
  for (Write& w : writes) {
    w.section = in.Take(in.Byte());
    w.key = in.Take(in.Byte());
    w.value = in.Take(in.Byte());
  }
  std::string_view content = in.Take(in.size);

  // The reads on the content as it came.
  for (const Write& w : writes) {
    if (auto value = profile::FindProfileValue(content, w.section, w.key))
      profile::ParseProfileInt(*value, 0);
  }

  WriteFile(content);
  for (const Write& w : writes) {
    std::string before = ReadFile();
    bool ok = profile::WriteProfileString(g_file, w.section, w.key, w.value);
    std::string after = ReadFile();
    if (!ok) {
      if (after != before) Fault("a refused write changed the file");
      continue;
    }
    std::string_view expected = w.value;
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r'))
      expected.remove_suffix(1);
    expected = Trim(expected);
    std::optional<std::string> read = profile::FindProfileValue(after, w.section, w.key);
    if (!read || *read != expected) Fault("the written key does not read back");
    constexpr int kDefault = -7777;
    if (profile::GetProfileInt(g_file, w.section, w.key, kDefault) !=
        profile::ParseProfileInt(expected, kDefault))
      Fault("the written key's integer does not read back");
    CheckOtherParts(before, after, w.section);
  }

  const std::string& section = writes[0].section;
  std::vector<profile::ProfileKeyValue> keys;
  for (const Write& w : writes)
    if (w.section == section) keys.push_back({w.key, w.value});
  WriteFile(content);
  const std::string before = ReadFile();
  bool each = true;
  for (const auto& k : keys) each = profile::WriteProfileString(g_file, section, k.key, k.value) && each;
  const std::string singles = ReadFile();
  WriteFile(before);
  bool all = profile::WriteProfileStrings(g_file, section, keys);
  if (all != each) Fault("one replacement and the single writes disagree on success");
  if (ReadFile() != (all ? singles : before)) Fault("one replacement differs from the single writes");
  return 0;
}
