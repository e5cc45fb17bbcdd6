#pragma once
// SHA-256 of bytes as the manifest writes it: 64 lower-case hexadecimal digits (libsodium).
#include <cstdint>
#include <span>
#include <string>

namespace zel {

std::string Sha256Text(std::span<const uint8_t> bytes);

}  // namespace zel
