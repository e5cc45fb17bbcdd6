#pragma once
// The whole check of a release file's bytes, before anything else may happen with it: the
// archive's shape, the signature of the manifest by a trusted key, the manifest's fields,
// each image against its size and SHA-256, the versions it declares, the model it is for
// and the program version it needs. The reader's model is checked apart (CheckModel), as
// rewrite mode knows none.
//
// With no trusted key installed the release is still checked whole but for the signature's
// verification; the result says so, and whether such a release may be written is the
// caller's decision. With keys installed a release is trusted or refused.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "updater/core/minisign.h"
#include "updater/core/release_manifest.h"
#include "updater/core/release_refusal.h"

namespace zel::release {

struct Release {
    Manifest manifest;
    std::vector<uint8_t> romImage;   // rom.mot as the archive holds it
    std::vector<uint8_t> chipImage;  // chip.hex as the archive holds it
    std::string manifestBytes;       // release.json as signed
    std::string manifestSha256;      // its SHA-256, 64 lower-case hexadecimal digits
    std::string signerKeyId;         // the key id the signature names, as minisign prints it
    std::string trustedComment;      // verified only when trusted
    bool anyKeyInstalled = false;    // trusted keys were given
    bool trusted = false;            // a trusted key's signature of the manifest and the comment checked out
};

// nullopt and *refusal when the release must not be used. programVersion: this program's
// version ("1.0.0.1").
std::optional<Release> CheckRelease(std::span<const uint8_t> file, std::span<const minisign::PublicKey> trustedKeys,
                                    std::string_view programVersion, Refusal* refusal);

// The refusal when the reader reports another model (9 characters, as the reader reports it)
// than the release is for.
std::optional<Refusal> CheckModel(const Release& release, std::string_view readerModel);

// One English line on who signed the release and whether that was checked.
std::string TrustLine(const Release& release);

}  // namespace zel::release
