// Until the panel's files are built in: one page that points to the API.
#include "http/Assets.h"

namespace corvane::gateway {

namespace {

const Asset kPage{"text/html; charset=utf-8", R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>corvane-gateway</title></head>
<body><h1>corvane-gateway</h1>
<p>The JSON API is at <a href="/api/v1/lines">/api/v1/lines</a>, described by
<a href="/api/v1/openapi.json">/api/v1/openapi.json</a>; metrics at <a href="/metrics">/metrics</a>.</p>
</body></html>
)"};

}  // namespace

const Asset* FindAsset(std::string_view path) { return path == "/" || path == "/index.html" ? &kPage : nullptr; }

}  // namespace corvane::gateway
