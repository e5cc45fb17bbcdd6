/*
 * Turns the bytes of a release file into its members, or into one refusal that names the first
 * thing wrong. ReadReleaseArchive walks the headers in order and hands each to TakeEntry, which
 * checks format, name, type, limit and size before MemberSlots reads the data. The names collected
 * in MemberSlots serve twice: to refuse a repeated member during the walk and to find a missing
 * one after it. Any refusal ends the walk, and the members read so far are dropped.
 */
#include "updater/core/release_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include "updater/core/release_layout.h"

namespace zel::release {

namespace {

// Lets ArchivePtr free the reader on each return path, the early refusals included.
struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// The nullopt_t result converts to whatever optional the caller returns, so a refusal fits in one
// return statement. The refusal pointer must not be null; ReadReleaseArchive puts a local one in
// place of a null.
std::nullopt_t Refuse(Refusal* refusal, RefusalCode code, std::string detail)
{
    *refusal = Refusal{code, std::move(detail)};
    return std::nullopt;
}

// The same for the functions that report failure as false.
bool Refused(Refusal* refusal, RefusalCode code, std::string detail)
{
    Refuse(refusal, code, std::move(detail));
    return false;
}

std::string ErrorOf(archive* a)
{
    // libarchive may have no message set, and a std::string must not be built from a null pointer.
    const char* text = archive_error_string(a);
    return text ? text : "libarchive gave no reason";
}

std::string KindOf(archive_entry* entry)
{
    // Asked before the file type, because none of the types below stands for a hard link.
    if (archive_entry_hardlink(entry)) return "a hard link to " + std::string(archive_entry_hardlink(entry));
    switch (archive_entry_filetype(entry)) {
        case AE_IFLNK: {
            const char* target = archive_entry_symlink(entry);
            return "a symbolic link to " + std::string(target ? target : "");
        }
        case AE_IFDIR:
            return "a folder";
        case AE_IFIFO:
            return "a FIFO";
        case AE_IFCHR:
        case AE_IFBLK:
            return "a device";
        case AE_IFSOCK:
            return "a socket";
        default:
            return "not a regular file";
    }
}

// Only a plain ustar archive read without any filter: a pax or GNU header could rename or
// resize a member behind the ustar header's back.
bool IsPlainUstar(archive* a, Refusal* refusal)
{
    // libarchive counts the plain byte source as a filter of its own, so an uncompressed archive
    // shows exactly one, with the code NONE.
    if (archive_filter_count(a) != 1 || archive_filter_code(a, 0) != ARCHIVE_FILTER_NONE)
        return Refused(refusal, RefusalCode::NotPlainTar,
                       std::string("compressed (") + archive_filter_name(a, 0) + ")");
    // The format is known only once a header has been read, and a later header can change it. That
    // is why TakeEntry asks again for each member.
    if (archive_format(a) != ARCHIVE_FORMAT_TAR_USTAR) {
        const char* name = archive_format_name(a);
        return Refused(refusal, RefusalCode::NotPlainTar, std::string("format ") + (name ? name : "unknown"));
    }
    return true;
}

// The members found so far: their names, to refuse a second one, and their data.
struct MemberSlots {
    // Borrowed: the members must outlive the slots.
    ReleaseMembers* members;
    std::vector<std::string> seen;

    template <typename Container>
    bool ReadInto(archive* a, Container& out, std::size_t size, Refusal* refusal)
    {
        // The whole size is allocated at once, so it must have been held against the member's
        // limit before.
        out.resize(size);
        std::size_t total = 0;
        while (total < size) {
            // One call may deliver less than asked: of 100 bytes, 60 may come first and 40 on the
            // next round. Zero before the total is reached means the archive ends too early.
            const la_ssize_t n = archive_read_data(a, out.data() + total, size - total);
            if (n <= 0)
                return Refused(refusal, RefusalCode::ArchiveDamaged,
                               n < 0 ? ErrorOf(a) : "a member's data is cut short");
            total += static_cast<std::size_t>(n);
        }
        return true;
    }

    bool Read(archive* a, std::string_view name, std::size_t size, Refusal* refusal)
    {
        if (name == kRomMember) return ReadInto(a, members->rom, size, refusal);
        if (name == kChipMember) return ReadInto(a, members->chip, size, refusal);
        if (name == kManifestMember) return ReadInto(a, members->manifest, size, refusal);
        // Whatever is not one of the three names above is stored as the signature, so unknown
        // names must be refused before this call.
        return ReadInto(a, members->signature, size, refusal);
    }
};

// The checks of one header, in the order of their danger; the data is read only after all.
bool TakeEntry(archive* a, archive_entry* entry, MemberSlots& slots, Refusal* refusal)
{
    if (!IsPlainUstar(a, refusal)) return false;
    const char* rawName = archive_entry_pathname(entry);
    if (!rawName) return Refused(refusal, RefusalCode::ArchiveDamaged, "a member without a name");
    const std::string name = rawName;
    if (!IsContainedPath(name)) return Refused(refusal, RefusalCode::UnsafePath, name);
    if (archive_entry_hardlink(entry) || archive_entry_filetype(entry) != AE_IFREG)
        return Refused(refusal, RefusalCode::NotAFile, name + " is " + KindOf(entry));
    // A limit of 0 marks a name that is no release member.
    const std::size_t limit = MemberLimit(name);
    if (limit == 0) return Refused(refusal, RefusalCode::UnknownMember, name);
    for (const std::string& seen : slots.seen)
        if (seen == name) return Refused(refusal, RefusalCode::DuplicateMember, name);
    slots.seen.push_back(name);
    const la_int64_t size = archive_entry_size(entry);
    // Tested before the cast below, which would turn -1 into a huge unsigned number and report it
    // as too large.
    if (size < 0) return Refused(refusal, RefusalCode::ArchiveDamaged, name + " has no size");
    if (static_cast<uint64_t>(size) > limit)
        return Refused(
            refusal, RefusalCode::MemberTooLarge,
            name + " claims " + std::to_string(size) + " bytes, at most " + std::to_string(limit) + " are allowed");
    return slots.Read(a, name, static_cast<std::size_t>(size), refusal);
}

}  // namespace

bool IsContainedPath(std::string_view name)
{
    if (name.empty() || name.front() == '/') return false;
    for (;;) {
        const std::size_t slash = name.find('/');
        // Whole segments are compared: "a/../b" is refused at its second segment, while "..a"
        // passes. Without a slash left, substr takes the rest of the name, so the last segment is
        // checked too.
        if (name.substr(0, slash) == "..") return false;
        if (slash == std::string_view::npos) return true;
        name.remove_prefix(slash + 1);
    }
}

std::optional<ReleaseMembers> ReadReleaseArchive(std::span<const uint8_t> bytes, Refusal* refusal)
{
    Refusal ignored;
    if (!refusal) refusal = &ignored;
    if (bytes.size() > kMaxReleaseFileBytes)
        return Refuse(refusal, RefusalCode::FileUnreadable,
                      "larger than " + std::to_string(kMaxReleaseFileBytes) + " bytes");
    const ArchivePtr a(archive_read_new());
    if (!a) return Refuse(refusal, RefusalCode::FileUnreadable, "no memory for the archive reader");
    // The tar reader also accepts pax and GNU archives; IsPlainUstar sorts those out after each
    // header.
    archive_read_support_format_tar(a.get());
    if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return Refuse(refusal, RefusalCode::NotPlainTar, ErrorOf(a.get()));
    ReleaseMembers members;
    MemberSlots slots{&members, {}};
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(a.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        // Stricter than libarchive requires: a header read with a mere warning is refused as well.
        if (status != ARCHIVE_OK) return Refuse(refusal, RefusalCode::ArchiveDamaged, ErrorOf(a.get()));
        if (!TakeEntry(a.get(), entry, slots, refusal)) return std::nullopt;
    }
    // Unknown and repeated names were refused in the loop, so finding all four here means the
    // archive held exactly these.
    for (std::string_view name : {kRomMember, kChipMember, kManifestMember, kSignatureMember}) {
        bool found = false;
        for (const std::string& seen : slots.seen) found = found || seen == name;
        if (!found) return Refuse(refusal, RefusalCode::MissingMember, std::string(name));
    }
    return members;
}

}  // namespace zel::release
