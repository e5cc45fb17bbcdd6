// The release archive: exactly four regular members in a plain ustar archive, each within
// its limit as its header claims it; any other member, kind, name, format or filter is
// refused with the member named.
#include <gtest/gtest.h>

#include "tests/unit/updater/release_samples.h"
#include "updater/core/release_archive.h"

namespace {

using zel::release::ReadReleaseArchive;
using zel::release::RefusalCode;
using zel::test::ArchiveFormat;
using zel::test::Bytes;
using zel::test::BytesOf;
using zel::test::TarEntry;
using zel::test::WriteArchive;

// Builds a new list on each call, so the helpers below can remove, add or reverse entries without
// touching another case.
std::vector<TarEntry> GoodEntries()
{
    return zel::test::MembersOf(zel::test::ReleaseParts());
}

// Checks that bytes are refused with code and that the detail names `names`.
void ExpectRefused(const Bytes& bytes, RefusalCode code, const std::string& names, const std::string& what)
{
    // The refusal's detail is searched for a part of its text, not compared whole, so a table row
    // can give just the words that matter. Each failure message carries the full refusal line,
    // which is the quickest way to see what was refused instead.
    zel::release::Refusal refusal;
    EXPECT_FALSE(ReadReleaseArchive(bytes, &refusal)) << what;
    EXPECT_EQ(refusal.code, code) << what << ": " << refusal.Line();
    EXPECT_NE(refusal.detail.find(names), std::string::npos) << what << ": " << refusal.Line();
}

TEST(ReleaseArchive, TheFourMembersAreTakenWhateverTheirOrder)
{
    const zel::test::ReleaseParts parts;
    std::vector<TarEntry> entries = GoodEntries();
    // The first turn reads the members in the order MembersOf gives them. The reversal at the end
    // of the loop sets up the second turn, which must give the same four contents.
    for (int turn = 0; turn < 2; ++turn) {
        zel::release::Refusal refusal;
        const auto members = ReadReleaseArchive(WriteArchive(entries), &refusal);
        ASSERT_TRUE(members) << refusal.Line();
        EXPECT_EQ(members->rom, parts.rom);
        EXPECT_EQ(members->chip, parts.chip);
        EXPECT_EQ(members->manifest, parts.manifestText);
        EXPECT_EQ(members->signature, parts.signature);
        std::reverse(entries.begin(), entries.end());
    }
}

TEST(ReleaseArchive, MembersThatDoNotBelongAreRefused)
{
    // Removes entries by name. A name that matches none would leave the archive good, and the case
    // would then fail for not being refused.
    const auto without = [](const std::string& name) {
        std::vector<TarEntry> entries = GoodEntries();
        std::erase_if(entries, [&](const TarEntry& e) { return e.name == name; });
        return entries;
    };
    // The position matters when the extra entry shares a name with a real member. Put first, the
    // FIFO called release.json is met before the real one and is refused for its kind; put last,
    // it could be refused as a duplicate instead.
    const auto plus = [](TarEntry extra, bool first = false) {
        std::vector<TarEntry> entries = GoodEntries();
        entries.insert(first ? entries.begin() : entries.end(), std::move(extra));
        return entries;
    };
    // Takes the original out before adding its substitute, so the archive still has one member of
    // each name and no duplicate. The name is used before the entry is moved from.
    const auto replacing = [&without](TarEntry entry) {
        std::vector<TarEntry> entries = without(entry.name);
        entries.push_back(std::move(entry));
        return entries;
    };
    struct Case {
        const char* what;
        std::vector<TarEntry> entries;
        RefusalCode code;
        const char* named;
    };
    // A row's entry gives name, data, file type, link target and a hard link flag. The hard link
    // row keeps the regular file type, so the type alone does not give it away. "./rom.mot" is an
    // unknown member and not an unsafe path: it stays inside the folder, but names are compared as
    // written. "a/../../rom.mot" does leave: the first ".." undoes "a", the second climbs out. The
    // size rows are one byte over: 64 * 1024 + 1 = 65537 and 16 * 1024 + 1 = 16385.
    const Case cases[] = {
        {"no chip image", without("chip.hex"), RefusalCode::MissingMember, "chip.hex"},
        {"no ROM image", without("rom.mot"), RefusalCode::MissingMember, "rom.mot"},
        {"no manifest", without("release.json"), RefusalCode::MissingMember, "release.json"},
        {"no signature", without("release.json.minisig"), RefusalCode::MissingMember, "release.json.minisig"},
        {"an extra file", plus({"notes.txt", BytesOf("x")}), RefusalCode::UnknownMember, "notes.txt"},
        {"a member in a folder", plus({"images/rom.mot", BytesOf("x")}), RefusalCode::UnknownMember, "images/rom.mot"},
        {"a member named ./rom.mot", plus({"./rom.mot", BytesOf("x")}, true), RefusalCode::UnknownMember, "./rom.mot"},
        {"a second ROM image", plus({"rom.mot", BytesOf("other")}), RefusalCode::DuplicateMember, "rom.mot"},
        {"a second signature first", plus({"release.json.minisig", BytesOf("x")}, true), RefusalCode::DuplicateMember,
         "release.json.minisig"},
        {"a path out of the folder", plus({"../x", BytesOf("x")}), RefusalCode::UnsafePath, "../x"},
        {"a path out through a folder", plus({"a/../../rom.mot", BytesOf("x")}), RefusalCode::UnsafePath,
         "a/../../rom.mot"},
        {"an absolute path", plus({"/etc/passwd", BytesOf("x")}), RefusalCode::UnsafePath, "/etc/passwd"},
        {"a symbolic link as the ROM image", replacing({"rom.mot", {}, AE_IFLNK, "/etc/passwd"}), RefusalCode::NotAFile,
         "rom.mot is a symbolic link to /etc/passwd"},
        {"a hard link as the chip image", replacing({"chip.hex", {}, AE_IFREG, "rom.mot", true}), RefusalCode::NotAFile,
         "chip.hex is a hard link to rom.mot"},
        {"a folder", plus({"rom.mot", {}, AE_IFDIR}, true), RefusalCode::NotAFile, "is a folder"},
        {"a FIFO", plus({"release.json", {}, AE_IFIFO}, true), RefusalCode::NotAFile, "release.json is a FIFO"},
        {"a device", plus({"chip.hex", {}, AE_IFCHR}, true), RefusalCode::NotAFile, "chip.hex is a device"},
        {"a symbolic link with another name", plus({"link", {}, AE_IFLNK, "rom.mot"}), RefusalCode::NotAFile,
         "link is a symbolic link"},
        {"a manifest over 64 KiB", replacing({"release.json", Bytes(65537, ' ')}), RefusalCode::MemberTooLarge,
         "release.json claims 65537 bytes, at most 65536"},
        {"a signature over 16 KiB", replacing({"release.json.minisig", Bytes(16385, ' ')}), RefusalCode::MemberTooLarge,
         "release.json.minisig claims 16385 bytes"},
    };
    for (const Case& c : cases) ExpectRefused(WriteArchive(c.entries), c.code, c.named, c.what);
    // At their limits the manifest and the signature are still taken (what they hold is
    // judged later).
    zel::release::Refusal refusal;
    // 65536 is the very limit that the refusal of 65537 bytes names above, so the limit itself is
    // allowed. The blanks are not a manifest, which shows that this step judges the member's size
    // and leaves its text alone.
    const auto members = ReadReleaseArchive(WriteArchive(replacing({"release.json", Bytes(65536, ' ')})), &refusal);
    ASSERT_TRUE(members) << refusal.Line();
    EXPECT_EQ(members->manifest.size(), 65536u);
}

TEST(ReleaseArchive, OnlyAPlainUstarArchiveIsRead)
{
    struct Case {
        const char* what;
        Bytes bytes;
        const char* detail;
    };
    // The archives made by WriteArchive hold the four good members, so the container is what must
    // be refused. The gzip row has the right format inside a compression filter, which is refused
    // as well.
    const Case cases[] = {
        {"gzip-compressed ustar", WriteArchive(GoodEntries(), ArchiveFormat::UstarGzip), ""},
        {"pax", WriteArchive(GoodEntries(), ArchiveFormat::Pax), "format"},
        {"GNU tar", WriteArchive(GoodEntries(), ArchiveFormat::Gnu), "format GNU tar"},
        {"cpio", WriteArchive(GoodEntries(), ArchiveFormat::Cpio), ""},
        {"zip", WriteArchive(GoodEntries(), ArchiveFormat::Zip), ""},
        {"an empty file", {}, ""},
        {"text", BytesOf("this is not an archive\n"), ""},
    };
    for (const Case& c : cases) ExpectRefused(c.bytes, RefusalCode::NotPlainTar, c.detail, c.what);
}

// A header alone says how much its member claims; one that claims more than the limit is
// refused before any data is looked for, and none is there.
TEST(ReleaseArchive, AnOversizedHeaderIsRefusedFromTheHeaderAlone)
{
    struct Case {
        const char* what;
        const char* name;
        uint64_t size;
        RefusalCode code;
        const char* detail;
    };
    // The sizes are built in uint64_t because 2 << 30 does not fit a 32-bit int. 2^33 - 1 =
    // 8589934591 is the largest size that the eleven octal digits of a ustar size field can state.
    // 16 << 20 = 16777216 is the limit: one byte more is refused as too large, while the limit
    // itself gets past the size check and fails for its missing data. The last row shows that an
    // unknown name is reported ahead of an excessive size.
    const Case cases[] = {
        {"2 GiB ROM image", "rom.mot", uint64_t{2} << 30, RefusalCode::MemberTooLarge,
         "rom.mot claims 2147483648 bytes, at most 16777216"},
        {"8 GiB - 1 chip image", "chip.hex", (uint64_t{1} << 33) - 1, RefusalCode::MemberTooLarge,
         "chip.hex claims 8589934591"},
        {"16 MiB + 1", "chip.hex", (uint64_t{16} << 20) + 1, RefusalCode::MemberTooLarge, "claims 16777217"},
        // At the limit the data is looked for, and is not there.
        {"16 MiB without its data", "rom.mot", uint64_t{16} << 20, RefusalCode::ArchiveDamaged, ""},
        {"2 GiB of something unknown", "big.bin", uint64_t{2} << 30, RefusalCode::UnknownMember, "big.bin"},
    };
    for (const Case& c : cases) ExpectRefused(zel::test::UstarHeader(c.name, c.size), c.code, c.detail, c.what);
}

TEST(ReleaseArchive, ADamagedArchiveIsRefused)
{
    // 520 bytes are the 512-byte header and 8 bytes of what follows it, so the header is whole and
    // the data block is not.
    const Bytes good = WriteArchive(GoodEntries());
    // The first member's data cut short: one header and a part of its block.
    const Bytes cut(good.begin(), good.begin() + 520);
    ExpectRefused(cut, RefusalCode::ArchiveDamaged, "", "cut in the first member");
    // The second header's checksum broken.
    Bytes broken = good;
    // Tar stores a header of one 512-byte block, then the data rounded up to whole blocks. For a
    // first member of 1 to 512 bytes, (size + 511) / 512 is 1 and the second header starts at 512
    // * 2 = 1024. The checksum field lies 148 bytes into a header, and flipping the lowest bit
    // turns an octal digit into its neighbour. The first member stays intact, so a reader that
    // gave up checking after it would be caught.
    const std::size_t second = 512 * (1 + (GoodEntries().front().data.size() + 511) / 512);
    broken[second + 148] ^= 0x01;
    ExpectRefused(broken, RefusalCode::ArchiveDamaged, "", "second header's checksum");
}

TEST(ReleaseArchive, APathStaysInsideWithoutDotDotOrRoot)
{
    // Two dots count only when they are a whole part of the path: "a..b", "..a" and "..b" are
    // ordinary names.
    for (const char* name : {"rom.mot", "a/b", "a..b", "..a", "a/..b/c", "./x"})
        EXPECT_TRUE(zel::release::IsContainedPath(name)) << name;
    // "a/.." and "a/../b" would end up inside the folder, yet they are refused: a ".." part is not
    // resolved, its presence is enough.
    for (const char* name : {"", "..", "../x", "a/..", "a/../b", "/x", "//x"})
        EXPECT_FALSE(zel::release::IsContainedPath(name)) << name;
}

}  // namespace
