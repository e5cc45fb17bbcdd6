/*
 * Gives each refusal code its report key and its English sentence from one constant table, and
 * builds the line shown for a refusal. The code itself is the index into the table, so the entries
 * must follow the enumeration; a compile-time check holds them to that. The views handed out point
 * at string literals and stay valid for the whole run.
 */
#include "updater/core/release_refusal.h"

#include <array>

namespace zel::release {

namespace {

// The key is for reports and the text for people. Scripts may match the text, so an entry's
// wording has to stay as it is once released.
struct RefusalWords {
    RefusalCode code;
    std::string_view key;
    std::string_view text;
};

// In the order of the enumeration, one entry each.
constexpr std::array kWords{
    RefusalWords{RefusalCode::FileUnreadable, "file-unreadable", "the release file cannot be read"},
    RefusalWords{RefusalCode::NotPlainTar, "not-plain-tar", "the release file is not an uncompressed ustar archive"},
    RefusalWords{RefusalCode::ArchiveDamaged, "archive-damaged", "the release archive is damaged"},
    RefusalWords{RefusalCode::UnsafePath, "unsafe-path", "a member's name leads out of the release"},
    RefusalWords{RefusalCode::NotAFile, "not-a-file", "a member is not a regular file"},
    RefusalWords{RefusalCode::UnknownMember, "unknown-member", "a member does not belong in a release"},
    RefusalWords{RefusalCode::DuplicateMember, "duplicate-member", "a member is in the release twice"},
    RefusalWords{RefusalCode::MemberTooLarge, "member-too-large", "a member is larger than its limit"},
    RefusalWords{RefusalCode::MissingMember, "missing-member", "a member of the release is missing"},
    RefusalWords{RefusalCode::SignatureMalformed, "signature-malformed", "the release signature is malformed"},
    RefusalWords{RefusalCode::UntrustedKey, "untrusted-key", "the release is signed with a key that is not trusted"},
    RefusalWords{RefusalCode::SignatureInvalid, "signature-invalid",
                 "the release signature does not match its manifest"},
    RefusalWords{RefusalCode::TrustedCommentAltered, "trusted-comment-altered",
                 "the release signature's trusted comment was altered"},
    RefusalWords{RefusalCode::ManifestMalformed, "manifest-malformed", "the release manifest is malformed"},
    RefusalWords{RefusalCode::ImageSizeMismatch, "image-size-mismatch",
                 "an image's size differs from the release manifest"},
    RefusalWords{RefusalCode::ImageHashMismatch, "image-hash-mismatch",
                 "an image's SHA-256 differs from the release manifest"},
    RefusalWords{RefusalCode::VersionsDiffer, "versions-differ",
                 "the release's ROM and chip versions differ in their first four characters"},
    RefusalWords{RefusalCode::OtherModel, "other-model", "the release is for another model"},
    RefusalWords{RefusalCode::ProgramTooOld, "program-too-old", "this program is too old for the release"},
};

// Compares each entry's code with its position, then the number of entries with the last code. Two
// swapped rows or a forgotten one stop the build. ProgramTooOld stands for the end of the
// enumeration: a code added after it must take its place here, or the count no longer covers the
// new code.
constexpr bool InEnumerationOrder()
{
    for (std::size_t i = 0; i < kWords.size(); ++i)
        if (static_cast<std::size_t>(kWords[i].code) != i) return false;
    return kWords.size() == static_cast<std::size_t>(RefusalCode::ProgramTooOld) + 1;
}
static_assert(InEnumerationOrder(), "one entry per refusal code, in the enumeration's order");

// There is no range check: the code must be one of the enumerators, for which the assertion above
// guarantees an entry.
const RefusalWords& WordsOf(RefusalCode code)
{
    return kWords[static_cast<std::size_t>(code)];
}

}  // namespace

// With ManifestMalformed and the detail "images.rom.size: missing" this gives "the release
// manifest is malformed: images.rom.size: missing". An empty detail adds no colon.
std::string Refusal::Line() const
{
    std::string line(RefusalText(code));
    if (!detail.empty()) line += ": " + detail;
    return line;
}

std::string_view RefusalText(RefusalCode code)
{
    return WordsOf(code).text;
}

std::string_view RefusalKey(RefusalCode code)
{
    return WordsOf(code).key;
}

}  // namespace zel::release
