// The panel's files, built into the program: the only files the HTTP side
// ever serves. A URL is looked up in this table; it never becomes a path.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace corvane::gateway::web {

struct Asset {
  std::string_view path;          // as requested, e.g. "/panel.js"
  std::string_view content_type;  // for the Content-Type header
  std::span<const unsigned char> bytes;
};

// Every built-in file (generated at build time from tools/corvane-gateway/web).
std::span<const Asset> Assets();

// The file at exactly `path` ("/" is the panel's page), or nullptr. The path
// is compared as it is, without decoding: strip the query first.
const Asset* FindAsset(std::string_view path);

}  // namespace corvane::gateway::web
