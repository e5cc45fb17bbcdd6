#include <cstdlib>
#include <string_view>

#include "updater/core/minisign.h"

// Whatever the text, a key or a signature is parsed only within the format's bounds, and a
// parsed signature is checked without harm: against a key of another id it is told apart
// before any cryptography, against a key of its own id it is never found valid by chance.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace minisign = zel::minisign;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (const auto key = minisign::ParsePublicKey(text, &error)) {
        if (size > minisign::kMaxPublicKeyFileBytes) std::abort();
        if (key->untrustedComment.size() > minisign::kMaxUntrustedCommentBytes) std::abort();
        if (key->untrustedComment.find('\r') != std::string::npos) std::abort();
        if (minisign::KeyIdText(key->keyId).size() != 16) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    error.clear();
    const auto signature = minisign::ParseSignature(text, &error);
    if (!signature) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (size > minisign::kMaxSignatureFileBytes) std::abort();
    if (signature->trustedComment.size() > minisign::kMaxTrustedCommentBytes) std::abort();
    if (signature->trustedComment.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) std::abort();
    minisign::PublicKey key;  // all zero bytes: no signature can be valid under it
    key.keyId = signature->keyId;
    key.keyId[0] ^= 0xFF;
    if (minisign::Verify(key, *signature, {data, size}) != minisign::Verdict::OtherKey) std::abort();
    key.keyId = signature->keyId;
    if (minisign::Verify(key, *signature, {data, size}) == minisign::Verdict::Valid) std::abort();
    return 0;
}
