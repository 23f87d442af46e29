#pragma once
// SHA-256 and SHA-384 (FIPS 180-4) over bytes already in memory: the image files' hashes and the
// migrations' checksums. The core's own code, so a start loads no crypto library for them.

#include <array>
#include <cstdint>
#include <string_view>

namespace korvella {

std::array<std::uint8_t, 32> sha256(std::string_view bytes);
std::array<std::uint8_t, 48> sha384(std::string_view bytes);

}  // namespace korvella
