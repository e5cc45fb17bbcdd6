#include "updater/core/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace zel::minisign {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kAlgorithmBytes = 2;
constexpr std::size_t kKeyBlobBytes = kAlgorithmBytes + kKeyIdBytes + kPublicKeyBytes;
constexpr std::size_t kSignatureBlobBytes = kAlgorithmBytes + kKeyIdBytes + kSignatureBytes;
constexpr std::size_t kPrehashBytes = 64;

// The text's lines without their ends. A line ends in LF or CR LF; the last may have no
// end, or a CR alone. Any other CR stays in its line, where that line's rules refuse it.
std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return lines;
}

// minisign reads a comment as a C string up to its line end: a NUL or a CR would cut it
// short there, and the comment verified would not be the one shown.
bool IsCommentText(std::string_view text)
{
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '\0' || c == '\r'; });
}

// The comment after prefix on line; nullopt and *error when the line is not one.
std::optional<std::string> CommentOf(std::string_view line, std::string_view prefix, std::size_t maxBytes,
                                     std::string* error)
{
    if (!line.starts_with(prefix)) {
        *error = "line does not start with \"" + std::string(prefix) + "\"";
        return std::nullopt;
    }
    const std::string_view text = line.substr(prefix.size());
    if (text.size() > maxBytes) {
        *error = "comment longer than " + std::to_string(maxBytes) + " bytes";
        return std::nullopt;
    }
    if (!IsCommentText(text)) {
        *error = "comment holds a NUL or a carriage return";
        return std::nullopt;
    }
    return std::string(text);
}

// Exactly `size` bytes in the original base64 alphabet with padding, nothing around them.
template <std::size_t N>
bool DecodeBase64(std::string_view text, std::array<uint8_t, N>& out)
{
    std::size_t decoded = 0;
    const int status = sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &decoded, nullptr,
                                         sodium_base64_VARIANT_ORIGINAL);
    return status == 0 && decoded == N;
}

// Both files are small and line-based: a size and a line count settle most damage early,
// the size before the text is even split.
std::optional<std::vector<std::string_view>> LinesOf(std::string_view text, std::size_t maxBytes, std::size_t lineCount,
                                                     std::string* error)
{
    if (text.size() > maxBytes) {
        *error = "larger than " + std::to_string(maxBytes) + " bytes";
        return std::nullopt;
    }
    std::vector<std::string_view> lines = SplitLines(text);
    if (lines.size() != lineCount) {
        *error = std::to_string(lines.size()) + " lines where " + std::to_string(lineCount) + " belong";
        return std::nullopt;
    }
    return lines;
}

}  // namespace

std::optional<PublicKey> ParsePublicKey(std::string_view text, std::string* error)
{
    std::string ignored;
    if (!error) error = &ignored;
    const auto lines = LinesOf(text, kMaxPublicKeyFileBytes, 2, error);
    if (!lines) return std::nullopt;
    PublicKey key;
    auto comment = CommentOf((*lines)[0], kUntrustedPrefix, kMaxUntrustedCommentBytes, error);
    if (!comment) return std::nullopt;
    key.untrustedComment = std::move(*comment);
    std::array<uint8_t, kKeyBlobBytes> blob{};
    if (!DecodeBase64((*lines)[1], blob)) {
        *error = "key line is not the base64 of " + std::to_string(kKeyBlobBytes) + " bytes";
        return std::nullopt;
    }
    if (blob[0] != 'E' || blob[1] != 'd') {
        *error = "key algorithm is not Ed25519 (\"Ed\")";
        return std::nullopt;
    }
    std::copy_n(blob.begin() + kAlgorithmBytes, kKeyIdBytes, key.keyId.begin());
    std::copy_n(blob.begin() + kAlgorithmBytes + kKeyIdBytes, kPublicKeyBytes, key.key.begin());
    return key;
}

std::optional<Signature> ParseSignature(std::string_view text, std::string* error)
{
    std::string ignored;
    if (!error) error = &ignored;
    const auto lines = LinesOf(text, kMaxSignatureFileBytes, 4, error);
    if (!lines) return std::nullopt;
    Signature sig;
    auto untrusted = CommentOf((*lines)[0], kUntrustedPrefix, kMaxUntrustedCommentBytes, error);
    if (!untrusted) return std::nullopt;
    sig.untrustedComment = std::move(*untrusted);
    std::array<uint8_t, kSignatureBlobBytes> blob{};
    if (!DecodeBase64((*lines)[1], blob)) {
        *error = "signature line is not the base64 of " + std::to_string(kSignatureBlobBytes) + " bytes";
        return std::nullopt;
    }
    if (blob[0] == 'E' && blob[1] == 'd') {
        sig.algorithm = Algorithm::Legacy;
    } else if (blob[0] == 'E' && blob[1] == 'D') {
        sig.algorithm = Algorithm::Prehashed;
    } else {
        *error = "signature algorithm is neither \"Ed\" nor \"ED\"";
        return std::nullopt;
    }
    std::copy_n(blob.begin() + kAlgorithmBytes, kKeyIdBytes, sig.keyId.begin());
    std::copy_n(blob.begin() + kAlgorithmBytes + kKeyIdBytes, kSignatureBytes, sig.signature.begin());
    auto trusted = CommentOf((*lines)[2], kTrustedPrefix, kMaxTrustedCommentBytes, error);
    if (!trusted) return std::nullopt;
    sig.trustedComment = std::move(*trusted);
    if (!DecodeBase64((*lines)[3], sig.globalSignature)) {
        *error = "global signature line is not the base64 of " + std::to_string(kSignatureBytes) + " bytes";
        return std::nullopt;
    }
    return sig;
}

std::string KeyIdText(const KeyId& keyId)
{
    uint64_t number = 0;
    for (std::size_t i = kKeyIdBytes; i-- > 0;) number = (number << 8) | keyId[i];
    char text[17];
    // As minisign writes it: upper-case hexadecimal without leading zeros.
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(number));
    return text;
}

Verdict Verify(const PublicKey& key, const Signature& signature, std::span<const uint8_t> message)
{
    if (key.keyId != signature.keyId) return Verdict::OtherKey;
    // Without a working library nothing can be shown to be signed: the message counts as
    // altered, never as valid.
    if (sodium_init() < 0) return Verdict::MessageAltered;
    std::array<uint8_t, kPrehashBytes> digest{};
    std::span<const uint8_t> signedBytes = message;
    if (signature.algorithm == Algorithm::Prehashed) {
        crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
        signedBytes = digest;
    }
    if (crypto_sign_verify_detached(signature.signature.data(), signedBytes.data(), signedBytes.size(),
                                    key.key.data()) != 0)
        return Verdict::MessageAltered;
    std::vector<uint8_t> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trustedComment.begin(), signature.trustedComment.end());
    if (crypto_sign_verify_detached(signature.globalSignature.data(), global.data(), global.size(), key.key.data()) !=
        0)
        return Verdict::TrustedCommentAltered;
    return Verdict::Valid;
}

}  // namespace zel::minisign
