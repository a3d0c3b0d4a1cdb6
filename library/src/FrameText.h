// Frames as text, "24 03 0A 61 68 0D 0A": for logs and tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

std::string Hex(const std::vector<uint8_t>& bytes);
// The bytes of hexadecimal pairs separated by blanks.
std::vector<uint8_t> FromHex(const std::string& text);

}  // namespace corvane
