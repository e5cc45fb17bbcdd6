/*
 * Hashes the bytes in one call and renders the digest as hex; the extra character holds the
 * terminator that sodium_bin2hex writes.
 */
#include "updater/core/sha256_text.h"

#include <sodium.h>

#include <array>

namespace zel {

std::string Sha256Text(std::span<const uint8_t> bytes)
{
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
    std::array<char, 2 * crypto_hash_sha256_BYTES + 1> text{};
    sodium_bin2hex(text.data(), text.size(), digest.data(), digest.size());
    return text.data();
}

}  // namespace zel
