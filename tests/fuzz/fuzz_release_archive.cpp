#include <sodium.h>

#include <array>
#include <cstdlib>

#include "updater/core/release_archive.h"
#include "updater/core/release_check.h"
#include "updater/core/release_layout.h"
#include "updater/core/sha256_text.h"

namespace {

// The key of the seed corpus (seed bytes all 0x11, key id A1..A8), so that mutations of a
// signed release reach past the signature.
const zel::minisign::PublicKey& SeedKey()
{
    static const zel::minisign::PublicKey key = [] {
        zel::minisign::PublicKey k;
        std::array<uint8_t, crypto_sign_SEEDBYTES> seed{};
        seed.fill(0x11);
        std::array<uint8_t, crypto_sign_SECRETKEYBYTES> secret{};
        if (sodium_init() < 0) std::abort();
        crypto_sign_seed_keypair(k.key.data(), secret.data(), seed.data());
        k.keyId = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
        return k;
    }();
    return key;
}

}  // namespace

// Whatever the bytes, members are taken only within their limits, and a release is taken
// only when its signature is the key's and its images are the ones the manifest names.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace release = zel::release;
    const std::span<const uint8_t> bytes(data, size);
    release::Refusal refusal;
    const auto members = release::ReadReleaseArchive(bytes, &refusal);
    if (members) {
        if (members->rom.size() > release::kMaxImageBytes || members->chip.size() > release::kMaxImageBytes)
            std::abort();
        if (members->manifest.size() > release::kMaxManifestBytes) std::abort();
        if (members->signature.size() > release::kMaxSignatureBytes) std::abort();
    }
    const std::array keys{SeedKey()};
    const auto checked = release::CheckRelease(bytes, keys, "1.0.0.1", &refusal);
    if (checked && !members) std::abort();
    if (!checked) {
        if (release::RefusalText(refusal.code).empty()) std::abort();
        return 0;
    }
    if (!checked->trusted || checked->signerKeyId != "A8A7A6A5A4A3A2A1") std::abort();
    if (zel::Sha256Text(checked->romImage) != checked->manifest.rom.sha256) std::abort();
    if (zel::Sha256Text(checked->chipImage) != checked->manifest.chip.sha256) std::abort();
    return 0;
}
