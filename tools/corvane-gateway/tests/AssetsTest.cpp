// The built-in panel files: every file of web/ is in the table, byte for
// byte, and nothing else is reachable through a URL.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "web/Assets.h"

namespace {

using corvane::gateway::web::Assets;
using corvane::gateway::web::FindAsset;
namespace fs = std::filesystem;

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Assets, EveryFileOfTheWebFolderIsServedAsItIs) {
  const fs::path folder = CORVANE_WEB_DIR;
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string path = "/" + entry.path().filename().string();
    const auto* asset = FindAsset(path);
    ASSERT_NE(asset, nullptr) << path;
    const std::string bytes(asset->bytes.begin(), asset->bytes.end());
    EXPECT_EQ(bytes, Contents(entry.path())) << path;
  }
  EXPECT_EQ(Assets().size(), files);
  EXPECT_GE(files, 4u);  // the page, its style, its scripts
}

TEST(Assets, ContentTypeFollowsTheKindOfFile) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/", "text/html; charset=utf-8"},
      {"/index.html", "text/html; charset=utf-8"},
      {"/panel.css", "text/css; charset=utf-8"},
      {"/panel.js", "text/javascript; charset=utf-8"},
      {"/favicon.svg", "image/svg+xml"},
  };
  for (const auto& c : cases) {
    const auto* asset = FindAsset(c.path);
    ASSERT_NE(asset, nullptr) << c.path;
    EXPECT_EQ(asset->content_type, c.type) << c.path;
  }
}

// A URL is never a file name: traversal, encodings, other spellings of a
// known file and the query are all unknown paths.
TEST(Assets, AnythingElseIsNotFound) {
  const char* const paths[] = {
      "",                    "/../etc/passwd",     "/%2e%2e/etc/passwd", "/%2e%2e",
      "/index.html/..",      "/./index.html",      "//index.html",       "/index.html/",
      "index.html",          "/INDEX.HTML",        "/index.html?x=1",    "/index.html%00",
      "/%69ndex.html",       "/web/index.html",    "/panel.js.map",      "/api/v1/lines",
      "/CMakeLists.txt",     "/../CMakeLists.txt", "\\index.html",       "/index.html\\..",
  };
  for (const char* path : paths) EXPECT_EQ(FindAsset(path), nullptr) << path;
  const std::string with_nul("/index.html\0", 12);
  EXPECT_EQ(FindAsset(with_nul), nullptr);
}

}  // namespace
