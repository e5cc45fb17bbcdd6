/*
 * Checks the SHA-256 digest against known results and the JSON string writer against characters
 * that need escaping.
 */
#include <gtest/gtest.h>

#include <string>

#include "sim/model/sha256.h"
#include "sim/model/state_json.h"

namespace zel::sim {
namespace {

std::string Digest(const std::string& text)
{
    return Sha256Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(Sha256, KnownVectorsAcrossTheBlockBoundaries)
{
    EXPECT_EQ(Digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the length no longer fits the first padding block.
    EXPECT_EQ(Digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A million bytes are exactly 15625 blocks of 64, so the padding needs a block of its own.
    EXPECT_EQ(Digest(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(StateJson, StringsEscapeWhatJsonCannotCarryRaw)
{
    EXPECT_EQ(JsonString("2.10R231 "), "\"2.10R231 \"");
    EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(JsonString(std::string("\xFF\x00\n", 3)), "\"\\u00ff\\u0000\\u000a\"");
}

}  // namespace
}  // namespace zel::sim
