// The API described in OpenAPI 3.1, its schemas derived from the same
// tables the API answers from.
#pragma once

#include <nlohmann/json.hpp>

namespace corvane::gateway {

const nlohmann::json& OpenApiDocument();

}  // namespace corvane::gateway
