#pragma once
// minisign's public key and signature files, and the check of a signature with libsodium.
// Pure: text in, values out; the files themselves are read elsewhere.
//
// A public key file: "untrusted comment: ..." then the base64 of "Ed", the 8-byte key id
// and the 32-byte Ed25519 key.
// A signature file: "untrusted comment: ...", the base64 of the algorithm ("Ed": the message
// itself is signed; "ED": its BLAKE2b-512 is), the 8-byte key id and the 64-byte signature,
// "trusted comment: <text>", and the base64 of the 64-byte global signature over the
// signature bytes followed by the trusted comment's text.
// Lines end in LF or CR LF; the last one may lack its end. Nothing may follow.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zel::minisign {

inline constexpr std::size_t kKeyIdBytes = 8;
inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSignatureBytes = 64;
// minisign's own limits on the comments.
inline constexpr std::size_t kMaxUntrustedCommentBytes = 1024;
inline constexpr std::size_t kMaxTrustedCommentBytes = 8192;
// Larger files cannot hold what the formats allow, so they are refused unread.
inline constexpr std::size_t kMaxPublicKeyFileBytes = 2048;
inline constexpr std::size_t kMaxSignatureFileBytes = 16384;

using KeyId = std::array<uint8_t, kKeyIdBytes>;

struct PublicKey {
    KeyId keyId{};
    std::array<uint8_t, kPublicKeyBytes> key{};
    std::string untrustedComment;  // after "untrusted comment: "
};

enum class Algorithm {
    Legacy,     // "Ed": the message is signed as it is
    Prehashed,  // "ED": its BLAKE2b-512 (64 bytes, no key) is signed
};

struct Signature {
    Algorithm algorithm = Algorithm::Prehashed;
    KeyId keyId{};
    std::array<uint8_t, kSignatureBytes> signature{};
    std::string trustedComment;  // after "trusted comment: ", its line end taken off
    std::array<uint8_t, kSignatureBytes> globalSignature{};
    std::string untrustedComment;
};

// nullopt and *error (what is wrong, in plain words) when the text is not such a file.
std::optional<PublicKey> ParsePublicKey(std::string_view text, std::string* error);
std::optional<Signature> ParseSignature(std::string_view text, std::string* error);

// As minisign prints a key id: its 8 bytes read as a little-endian 64-bit number, in
// upper-case hexadecimal digits without leading zeros.
std::string KeyIdText(const KeyId& keyId);

enum class Verdict {
    Valid,                  // the message and the trusted comment are the signer's
    OtherKey,               // the signature names another key id than this key's
    MessageAltered,         // the signature does not fit the message under this key
    TrustedCommentAltered,  // the message is the signer's, the trusted comment is not
};

// Checks the signature of message with key, and then the global signature over the
// signature and the trusted comment.
Verdict Verify(const PublicKey& key, const Signature& signature, std::span<const uint8_t> message);

}  // namespace zel::minisign
