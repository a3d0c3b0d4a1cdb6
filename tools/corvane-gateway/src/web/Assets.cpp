/*
 * Finds a built-in file by scanning the table for an exact, case-sensitive path.
 */
#include "web/Assets.h"

namespace corvane::gateway::web {

const Asset* FindAsset(std::string_view path) {
  if (path == "/") path = "/index.html";
  for (const Asset& asset : Assets()) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

}  // namespace corvane::gateway::web
