/*
 * Decides whether a release file may be used and gathers what the updater needs from it.
 * CheckRelease unpacks the archive, checks the signature over the manifest, and only then parses
 * the manifest and holds the images and declarations against it. The signature covers the manifest
 * alone; the images are bound to it through the sizes and SHA-256 values declared there. The first
 * failed step fills the refusal and ends the check. CheckModel and TrustLine work on the finished
 * Release.
 */
#include "updater/core/release_check.h"

#include "updater/core/reader_frames.h"
#include "updater/core/release_archive.h"
#include "updater/core/release_layout.h"
#include "updater/core/sha256_text.h"
#include "updater/core/version_order.h"

namespace zel::release {

namespace {

// The versions of one release share their first four characters ("2.10"): a ROM of one
// release with the chip of another is not a combination anybody tested.
constexpr std::size_t kSharedVersionPrefix = 4;

std::nullopt_t Refuse(Refusal* refusal, RefusalCode code, std::string detail)
{
    *refusal = Refusal{code, std::move(detail)};
    return std::nullopt;
}

// The quotes make trailing blanks visible, which count in a padded model name such as "KDX48    ".
std::string Quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

// Only a view: the text must stay alive and unmoved while the span is in use.
std::span<const uint8_t> BytesOf(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// With keys installed, the signature must be a trusted key's, over the manifest and the
// trusted comment alike. Without any, nothing can be verified and the release says so.
bool CheckSignature(const minisign::Signature& signature, std::string_view manifest,
                    std::span<const minisign::PublicKey> trustedKeys, Release& release, Refusal* refusal)
{
    // Set before any check, since the refusals below and TrustLine both name the signer.
    release.signerKeyId = minisign::KeyIdText(signature.keyId);
    release.trustedComment = signature.trustedComment;
    release.anyKeyInstalled = !trustedKeys.empty();
    // Passes without setting release.trusted, so success here does not by itself mean a verified
    // signature.
    if (trustedKeys.empty()) return true;
    std::optional<minisign::Verdict> verdict;
    for (const minisign::PublicKey& key : trustedKeys) {
        // The key id only selects candidates; it proves nothing. Should several installed keys
        // share the id, each is tried until one is valid, and otherwise the last one's verdict
        // stands.
        if (key.keyId != signature.keyId) continue;
        verdict = minisign::Verify(key, signature, BytesOf(manifest));
        if (verdict == minisign::Verdict::Valid) break;
    }
    // Still empty when no installed key has the signature's id: Verify never ran, so this is an
    // unknown signer and not a bad signature.
    if (!verdict) {
        std::string trusted;
        for (const minisign::PublicKey& key : trustedKeys)
            trusted += (trusted.empty() ? "" : ", ") + minisign::KeyIdText(key.keyId);
        Refuse(refusal, RefusalCode::UntrustedKey, "key " + release.signerKeyId + ", trusted: " + trusted);
        return false;
    }
    // Must come before the general test below, which would report this case as an invalid
    // signature.
    if (*verdict == minisign::Verdict::TrustedCommentAltered) {
        Refuse(refusal, RefusalCode::TrustedCommentAltered, "key " + release.signerKeyId);
        return false;
    }
    // Leaves MessageAltered, which Verify also gives when libsodium cannot start. OtherKey cannot
    // occur, as the loop skipped keys with another id.
    if (*verdict != minisign::Verdict::Valid) {
        Refuse(refusal, RefusalCode::SignatureInvalid, "key " + release.signerKeyId);
        return false;
    }
    release.trusted = true;
    return true;
}

bool CheckImage(std::string_view name, const ManifestImage& declared, std::span<const uint8_t> image, Refusal* refusal)
{
    // The cheap test first: a wrong length is reported with both numbers and spares the hashing.
    if (image.size() != declared.size) {
        Refuse(refusal, RefusalCode::ImageSizeMismatch,
               std::string(name) + " holds " + std::to_string(image.size()) + " bytes, the manifest declares " +
                   std::to_string(declared.size));
        return false;
    }
    if (Sha256Text(image) != declared.sha256) {
        Refuse(refusal, RefusalCode::ImageHashMismatch, std::string(name));
        return false;
    }
    return true;
}

// What the manifest declares, against this program and against itself.
bool CheckDeclarations(const Manifest& manifest, std::string_view programVersion, Refusal* refusal)
{
    // An exact comparison, padding blanks included.
    if (manifest.model != reader::kSupportedModel) {
        Refuse(refusal, RefusalCode::OtherModel,
               "the release is for " + Quoted(manifest.model) + ", this program writes " +
                   Quoted(reader::kSupportedModel));
        return false;
    }
    const FirmwareVersions& v = manifest.versions;
    // "2.10.3" and "2.10.7" agree in "2.10" and pass; "2.10" and "2.11" do not. A text shorter
    // than four characters is compared as far as it goes, so "2.1" differs from "2.10".
    if (v.rom.compare(0, kSharedVersionPrefix, v.chip, 0, kSharedVersionPrefix) != 0) {
        Refuse(refusal, RefusalCode::VersionsDiffer, "ROM " + Quoted(v.rom) + ", chip " + Quoted(v.chip));
        return false;
    }
    const auto order = CompareVersionTexts(programVersion, manifest.minProgramVersion);
    // An empty order means the two texts could not be compared, which is refused like a program
    // that is too old. Equal versions pass.
    if (!order || *order < 0) {
        Refuse(refusal, RefusalCode::ProgramTooOld,
               "this program is " + Quoted(programVersion) + ", the release needs " + manifest.minProgramVersion +
                   " or later");
        return false;
    }
    return true;
}

}  // namespace

std::optional<Release> CheckRelease(std::span<const uint8_t> file, std::span<const minisign::PublicKey> trustedKeys,
                                    std::string_view programVersion, Refusal* refusal)
{
    Refusal ignored;
    if (!refusal) refusal = &ignored;
    std::optional<ReleaseMembers> members = ReadReleaseArchive(file, refusal);
    if (!members) return std::nullopt;
    std::string error;
    const std::optional<minisign::Signature> signature = minisign::ParseSignature(members->signature, &error);
    if (!signature) return Refuse(refusal, RefusalCode::SignatureMalformed, error);
    Release release;
    // The manifest is read only once its signature holds (when it can be checked at all).
    if (!CheckSignature(*signature, members->manifest, trustedKeys, release, refusal)) return std::nullopt;
    ManifestError manifestError;
    std::optional<Manifest> manifest = ParseManifest(members->manifest, &manifestError);
    if (!manifest) return Refuse(refusal, RefusalCode::ManifestMalformed, manifestError.Line());
    // Evaluated left to right and stopped at the first failure, so the refusal holds that one's
    // reason.
    if (!CheckImage(kRomMember, manifest->rom, members->rom, refusal) ||
        !CheckImage(kChipMember, manifest->chip, members->chip, refusal) ||
        !CheckDeclarations(*manifest, programVersion, refusal))
        return std::nullopt;
    release.manifest = std::move(*manifest);
    release.romImage = std::move(members->rom);
    release.chipImage = std::move(members->chip);
    // The hash must be taken before the next line moves the manifest text away.
    release.manifestSha256 = Sha256Text(BytesOf(members->manifest));
    release.manifestBytes = std::move(members->manifest);
    return release;
}

// The sense is the reverse of CheckRelease: nullopt means the model fits, a value is the reason it
// does not. The reader's text must match with its padding.
std::optional<Refusal> CheckModel(const Release& release, std::string_view readerModel)
{
    if (readerModel == release.manifest.model) return std::nullopt;
    return Refusal{RefusalCode::OtherModel,
                   "the reader is " + Quoted(readerModel) + ", the release is for " + Quoted(release.manifest.model)};
}

std::string TrustLine(const Release& release)
{
    if (release.trusted)
        return "signed by trusted key " + release.signerKeyId + " (trusted comment: " + release.trustedComment + ")";
    // Holds for a Release from CheckRelease, which lets an untrusted one through only when the key
    // list was empty.
    return "no release key is installed: the signature by key " + release.signerKeyId + " was not checked";
}

}  // namespace zel::release
