#pragma once
// Why a release is refused: a code for the program to act on, a stable English text for
// each code, and the detail of this refusal (which member, which field, which key).
#include <string>
#include <string_view>

namespace zel::release {

enum class RefusalCode {
    FileUnreadable,         // the file is missing, not a regular file, or too large to be a release
    NotPlainTar,            // not an uncompressed ustar archive
    ArchiveDamaged,         // a header or a member's data is cut short or broken
    UnsafePath,             // a member's name is absolute or holds ".."
    NotAFile,               // a member is a link, a device, a FIFO or a folder
    UnknownMember,          // a member that does not belong in a release
    DuplicateMember,        // a member twice
    MemberTooLarge,         // a member's header claims more than the member may hold
    MissingMember,          // one of the four members is not there
    SignatureMalformed,     // release.json.minisig is not a minisign signature
    UntrustedKey,           // signed with a key that is not among the trusted ones
    SignatureInvalid,       // the signature does not fit the manifest
    TrustedCommentAltered,  // the manifest is signed, the trusted comment was changed
    ManifestMalformed,      // release.json misses a field or holds a wrong one
    ImageSizeMismatch,      // an image's size is not the one the manifest declares
    ImageHashMismatch,      // an image's SHA-256 is not the one the manifest declares
    VersionsDiffer,         // the ROM and chip versions differ in their first four characters
    OtherModel,             // the release is for another model than this program or this reader
    ProgramTooOld,          // this program is older than the release allows
};

struct Refusal {
    RefusalCode code = RefusalCode::FileUnreadable;
    std::string detail;  // what exactly, in plain English; may be empty

    // "<text>: <detail>", or the text alone.
    std::string Line() const;
};

// One short English sentence per code; it never changes once released, so scripts and
// reports may match it.
std::string_view RefusalText(RefusalCode code);
// A short name per code for reports ("image-hash-mismatch").
std::string_view RefusalKey(RefusalCode code);

}  // namespace zel::release
