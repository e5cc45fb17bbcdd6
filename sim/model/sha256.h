#pragma once
// SHA-256, so that the stand-in can report digests of its memories without a crypto library.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zel::sim {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest Sha256(const uint8_t* data, std::size_t length);

// The digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(const uint8_t* data, std::size_t length);

}  // namespace zel::sim
