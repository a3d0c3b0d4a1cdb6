// The panel's files, built into the gateway: a URL path is looked up here
// and nowhere else, so no file is ever opened for a request.
#pragma once

#include <string_view>

namespace corvane::gateway {

struct Asset {
  std::string_view contentType;  // "text/html; charset=utf-8"
  std::string_view body;
};

// The file served at `path` ("/" is the panel's page); nullptr: none.
const Asset* FindAsset(std::string_view path);

}  // namespace corvane::gateway
