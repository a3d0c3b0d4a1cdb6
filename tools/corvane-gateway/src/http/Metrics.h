// /metrics in Prometheus's text format, from the lines and the HTTP answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "http/Resources.h"

namespace corvane::gateway {

// `answered`: HTTP answers so far, by status code.
std::string MetricsText(const std::vector<HttpLine>& lines, const std::vector<uint64_t>& answered);

}  // namespace corvane::gateway
