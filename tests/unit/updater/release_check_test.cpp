// The whole check of a release: a release signed by a trusted key is taken with what it
// holds; a changed byte anywhere, another key, another release's signature, a changed
// trusted comment, a missing image, a wrong model or too old a program is refused with
// its reason. Without a trusted key everything but the signature is still checked.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "tests/unit/updater/release_samples.h"
#include "updater/core/release_check.h"
#include "updater/release/release_file.h"

namespace {

using zel::release::CheckRelease;
using zel::release::Refusal;
using zel::release::RefusalCode;
using zel::release::Release;
using zel::test::Bytes;
using zel::test::ReleaseKey;
using zel::test::ReleaseParts;

constexpr const char* kProgramVersion = "1.0.0.1";

// The key that signs the samples stands second on purpose of the check: a release is matched
// against the whole list by key id, and a check that tried just the first key would fail the good
// cases.
std::vector<zel::minisign::PublicKey> TrustedKeys()
{
    return {zel::test::SecondKey().PublicKey(), ReleaseKey().PublicKey()};
}

// The program version comes last here, unlike in CheckRelease, so that it can have a default and
// most cases need not name it.
std::optional<Release> Check(const Bytes& file, const std::vector<zel::minisign::PublicKey>& keys, Refusal* refusal,
                             std::string_view programVersion = kProgramVersion)
{
    return CheckRelease(file, keys, programVersion, refusal);
}

TEST(ReleaseCheck, AReleaseSignedByATrustedKeyIsTakenWithWhatItHolds)
{
    // Minisign knows two kinds of signature: the legacy one signs the message itself, the
    // prehashed one signs its BLAKE2b hash. Both must give the same release and the same trust
    // line.
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
        ReleaseParts parts;
        parts.Seal(ReleaseKey(), legacy);
        Refusal refusal;
        const auto release = Check(zel::test::PackRelease(parts), TrustedKeys(), &refusal);
        ASSERT_TRUE(release) << refusal.Line();
        EXPECT_TRUE(release->trusted);
        EXPECT_TRUE(release->anyKeyInstalled);
        EXPECT_EQ(release->signerKeyId, "A8A7A6A5A4A3A2A1");
        EXPECT_EQ(release->trustedComment, "release 2.10R231-2.10CHIP-20250601");
        EXPECT_EQ(release->manifest, parts.manifest);
        EXPECT_EQ(release->romImage, parts.rom);
        EXPECT_EQ(release->chipImage, parts.chip);
        EXPECT_EQ(release->manifestBytes, parts.manifestText);
        // The hash is taken over the manifest's text as it was packed, not over a text written
        // anew from the parsed fields, where another spacing would give another hash.
        EXPECT_EQ(release->manifestSha256, zel::test::Sha256Of(zel::test::BytesOf(parts.manifestText)));
        EXPECT_EQ(zel::release::TrustLine(*release),
                  "signed by trusted key A8A7A6A5A4A3A2A1 (trusted comment: release 2.10R231-2.10CHIP-20250601)");
    }
}

// Each change after signing, and each signature that is not the trusted key's for this
// manifest, with the trusted keys installed.
TEST(ReleaseCheck, WhatWasChangedOrSignedByAnotherIsRefused)
{
    // Default parts come already signed, and nothing here signs them again. A change to an image
    // or to the manifest text thus leaves the old signature in place, unless the change itself
    // calls Seal.
    const auto tampered = [](auto change) {
        ReleaseParts parts;
        change(parts);
        return zel::test::PackRelease(parts);
    };
    // Keeps the length, so the size check passes and the hash has to find the change.
    const auto flipLast = [](Bytes& bytes) { bytes.back() ^= 0x01; };
    // A complete release of its own, with matching versions and a valid signature. The cases below
    // that borrow its signature or its manifest thus mix two genuine halves, and their pairing is
    // what must be refused.
    ReleaseParts otherRelease;
    otherRelease.manifest.id = "2.11R231-2.11CHIP-20250701";
    otherRelease.manifest.versions = {"2.11R231 ", "2.11CHIP "};
    otherRelease.Seal();
    struct Case {
        const char* what;
        Bytes file;
        RefusalCode code;
        const char* detail;
    };
    const Case cases[] = {
        {"a byte of the ROM image", tampered([&](ReleaseParts& p) { flipLast(p.rom); }), RefusalCode::ImageHashMismatch,
         "rom.mot"},
        {"the first byte of the chip image", tampered([](ReleaseParts& p) { p.chip.front() ^= 0x20; }),
         RefusalCode::ImageHashMismatch, "chip.hex"},
        {"a byte added to the ROM image", tampered([](ReleaseParts& p) { p.rom.push_back('\n'); }),
         RefusalCode::ImageSizeMismatch, "rom.mot holds 19 bytes, the manifest declares 18"},
        {"the chip image emptied", tampered([](ReleaseParts& p) { p.chip.clear(); }), RefusalCode::ImageSizeMismatch,
         "chip.hex holds 0 bytes"},
        {"a byte of the manifest",
         tampered([](ReleaseParts& p) { p.manifestText[p.manifestText.find("1.0.0.1")] = '0'; }),
         RefusalCode::SignatureInvalid, "A8A7A6A5A4A3A2A1"},
        {"a blank added to the manifest", tampered([](ReleaseParts& p) { p.manifestText += " "; }),
         RefusalCode::SignatureInvalid, ""},
        {"the trusted comment",
         tampered([](ReleaseParts& p) { p.signature.replace(p.signature.find("release 2.10"), 12, "release 2.11"); }),
         RefusalCode::TrustedCommentAltered, "A8A7A6A5A4A3A2A1"},
        {"another release's signature", tampered([&](ReleaseParts& p) { p.signature = otherRelease.signature; }),
         RefusalCode::SignatureInvalid, ""},
        {"another release's manifest under this signature",
         tampered([&](ReleaseParts& p) { p.manifestText = otherRelease.manifestText; }), RefusalCode::SignatureInvalid,
         ""},
        {"signed by another key under the trusted key's id",
         tampered([](ReleaseParts& p) { p.Seal(zel::test::ImpostorKey()); }), RefusalCode::SignatureInvalid, ""},
        {"signed by a key nobody trusts", tampered([](ReleaseParts& p) { p.Seal(zel::test::StrangerKey()); }),
         RefusalCode::UntrustedKey, "key 807060504030201"},
        {"signed by the second trusted key", tampered([](ReleaseParts& p) {
             // Signed first, changed afterwards: the signature by the second trusted key stays
             // good for its manifest, and the ROM image is the one thing wrong.
             p.Seal(zel::test::SecondKey());
             p.rom.back() ^= 0x01;
         }),
         RefusalCode::ImageHashMismatch, "rom.mot"},
        {"a signature that is no signature", tampered([](ReleaseParts& p) { p.signature = "signed\n"; }),
         RefusalCode::SignatureMalformed, "1 lines"},
    };
    for (const Case& c : cases) {
        Refusal refusal;
        // The refusal is declared inside the loop, so a code left over from the case before can't
        // satisfy the checks that follow.
        EXPECT_FALSE(Check(c.file, TrustedKeys(), &refusal)) << c.what;
        EXPECT_EQ(refusal.code, c.code) << c.what << ": " << refusal.Line();
        EXPECT_NE(refusal.detail.find(c.detail), std::string::npos) << c.what << ": " << refusal.Line();
    }
}

TEST(ReleaseCheck, AKeyThatIsNotTrustedIsNamed)
{
    ReleaseParts parts;
    parts.Seal(zel::test::StrangerKey());
    Refusal refusal;
    // One key is installed here so that the expected line lists one id. The stranger's id shows 15
    // digits where eight bytes make 16: a leading zero is not printed, and the expected texts must
    // leave it out too.
    EXPECT_FALSE(Check(zel::test::PackRelease(parts), {ReleaseKey().PublicKey()}, &refusal));
    EXPECT_EQ(refusal.code, RefusalCode::UntrustedKey);
    EXPECT_EQ(refusal.Line(),
              "the release is signed with a key that is not trusted: key 807060504030201, trusted: A8A7A6A5A4A3A2A1");
}

Bytes WithoutNotes()
{
    ReleaseParts parts;
    std::string text = parts.manifestText;
    // Cuts the whole line out of the text, from its two-blank indent through its newline. With the
    // line starting at 100 and its newline at 130, 130 + 1 - 100 = 31 characters go. The field has
    // to sit on one line and not be the last one, or the comma before it would leave broken JSON
    // and another refusal than "notes: missing".
    const std::size_t notes = text.find("  \"notes\"");
    text.erase(notes, text.find('\n', notes) + 1 - notes);
    // Signs the edited text as it stands, so the refusal is for the missing field and not for the
    // signature.
    parts.SignManifest(text);
    return zel::test::PackRelease(parts);
}

// Fields that are signed and still wrong: the signature vouches for the signer, not for
// the release.
TEST(ReleaseCheck, ASignedManifestIsStillHeldToItsRules)
{
    // The counterpart of `tampered`: the change is made before Seal, so the signature is valid and
    // the content is at fault. The optional function picks which members go into the archive;
    // without it PackRelease packs them. It is a plain function pointer, so the lambda passed for
    // it can't capture anything.
    const auto sealed = [](auto change, std::vector<zel::test::TarEntry> (*members)(const ReleaseParts&) = nullptr) {
        ReleaseParts parts;
        change(parts);
        parts.Seal();
        return members ? zel::test::WriteArchive(members(parts)) : zel::test::PackRelease(parts);
    };
    // For rows whose fault lies outside the parts: a member left out of the archive, or the
    // version of the program itself.
    const auto unchanged = [](ReleaseParts&) {};
    struct Case {
        const char* what;
        Bytes file;
        RefusalCode code;
        const char* detail;
        // Rows that leave this out get the usual program version; the "-dev" row is the one that
        // sets it.
        const char* programVersion = kProgramVersion;
    };
    const Case cases[] = {
        {"the chip image not in the archive",
         sealed(unchanged,
                [](const ReleaseParts& p) {
                    auto entries = zel::test::MembersOf(p);
                    // Relies on MembersOf listing chip.hex first. Another order would remove
                    // another member, and the expected "chip.hex" in the detail would then fail.
                    entries.erase(entries.begin());  // chip.hex
                    return entries;
                }),
         RefusalCode::MissingMember, "chip.hex"},
        {"another model", sealed([](ReleaseParts& p) { p.manifest.model = "KDX49    "; }), RefusalCode::OtherModel,
         "the release is for \"KDX49    \", this program writes \"KDX48    \""},
        {"the model with letters for its blanks", sealed([](ReleaseParts& p) { p.manifest.model = "KDX48xxxx"; }),
         RefusalCode::OtherModel, ""},
        {"ROM and chip of other releases", sealed([](ReleaseParts& p) {
             // The ROM and chip versions must agree in their first four characters: "2.10" against
             // "2.11" here. What follows, R231 or CHIP, differs in a good release as well.
             p.manifest.versions = {"2.10R231 ", "2.11CHIP "};
         }),
         RefusalCode::VersionsDiffer, "ROM \"2.10R231 \", chip \"2.11CHIP \""},
        {"a fourth character differs", sealed([](ReleaseParts& p) {
             // "2.10" against "2.1x": the fourth character still counts, and it need not be a
             // digit to make the versions differ.
             p.manifest.versions = {"2.10R231 ", "2.1xCHIP "};
         }),
         RefusalCode::VersionsDiffer, ""},
        {"a newer program needed", sealed([](ReleaseParts& p) { p.manifest.minProgramVersion = "1.0.0.2"; }),
         RefusalCode::ProgramTooOld, "this program is \"1.0.0.1\", the release needs 1.0.0.2 or later"},
        {"a program of two parts needed", sealed([](ReleaseParts& p) { p.manifest.minProgramVersion = "1.1"; }),
         RefusalCode::ProgramTooOld, "needs 1.1"},
        {"a program version that is none", sealed(unchanged), RefusalCode::ProgramTooOld, "\"1.0.0.1-dev\"",
         "1.0.0.1-dev"},
        {"a manifest without its notes", WithoutNotes(), RefusalCode::ManifestMalformed, "notes: missing"},
    };
    for (const Case& c : cases) {
        Refusal refusal;
        EXPECT_FALSE(Check(c.file, TrustedKeys(), &refusal, c.programVersion)) << c.what;
        EXPECT_EQ(refusal.code, c.code) << c.what << ": " << refusal.Line();
        EXPECT_NE(refusal.detail.find(c.detail), std::string::npos) << c.what << ": " << refusal.Line();
    }
}

TEST(ReleaseCheck, TheProgramVersionIsComparedPartByPart)
{
    for (const char* program : {"1.0.0.1", "1.0.0.2", "1.0.1", "2", "1.0.0.1.0"}) {
        Refusal refusal;
        EXPECT_TRUE(Check(zel::test::PackRelease(ReleaseParts()), TrustedKeys(), &refusal, program))
            << program << ": " << refusal.Line();
    }
    for (const char* program : {"1.0.0.0", "1.0", "1", "0.9.9.9"}) {
        Refusal refusal;
        EXPECT_FALSE(Check(zel::test::PackRelease(ReleaseParts()), TrustedKeys(), &refusal, program)) << program;
        EXPECT_EQ(refusal.code, RefusalCode::ProgramTooOld) << program;
    }
}

// No key installed: the release is checked whole but for the signature's verification,
// and says so.
TEST(ReleaseCheck, WithoutATrustedKeyEverythingButTheSignatureIsChecked)
{
    // Even the stranger's release gets through, since there is no key to hold it against. The
    // caller has to look at `trusted`, as a returned release is no proof of a verified signature;
    // `anyKeyInstalled` tells why it is false.
    for (const zel::test::SigningKey* key : {&ReleaseKey(), &zel::test::StrangerKey()}) {
        ReleaseParts parts;
        parts.Seal(*key);
        Refusal refusal;
        const auto release = Check(zel::test::PackRelease(parts), {}, &refusal);
        ASSERT_TRUE(release) << refusal.Line();
        EXPECT_FALSE(release->trusted);
        EXPECT_FALSE(release->anyKeyInstalled);
        EXPECT_EQ(release->signerKeyId, zel::minisign::KeyIdText(key->KeyId()));
        EXPECT_EQ(zel::release::TrustLine(*release), "no release key is installed: the signature by key " +
                                                         zel::minisign::KeyIdText(key->KeyId()) + " was not checked");
    }
    struct Case {
        const char* what;
        ReleaseParts parts;
        RefusalCode code;
    };
    // Default parts are already signed, so this change comes after signing and the image no longer
    // matches the hash in the manifest.
    ReleaseParts changedImage;
    changedImage.rom.back() ^= 0x01;
    ReleaseParts malformedSignature;
    // The extra letter spoils the form of the signature. It must be refused even with no key
    // installed, because the signature is still parsed for the key id it names.
    malformedSignature.signature.insert(0, "x");
    ReleaseParts otherModel;
    otherModel.manifest.model = "KDX49    ";
    // Seal carries the new model into the manifest's text; setting the field alone would leave the
    // packed text as it was.
    otherModel.Seal();
    for (const Case& c : {Case{"a changed image", changedImage, RefusalCode::ImageHashMismatch},
                          Case{"a malformed signature", malformedSignature, RefusalCode::SignatureMalformed},
                          Case{"another model", otherModel, RefusalCode::OtherModel}}) {
        Refusal refusal;
        EXPECT_FALSE(Check(zel::test::PackRelease(c.parts), {}, &refusal)) << c.what;
        EXPECT_EQ(refusal.code, c.code) << c.what << ": " << refusal.Line();
    }
}

TEST(ReleaseCheck, TheReadersModelMustBeTheReleases)
{
    Refusal refusal;
    const auto release = Check(zel::test::PackRelease(ReleaseParts()), TrustedKeys(), &refusal);
    ASSERT_TRUE(release) << refusal.Line();
    // The sense is the reverse of CheckRelease: an empty result means the model fits, a value is
    // the refusal.
    EXPECT_FALSE(zel::release::CheckModel(*release, "KDX48    "));
    // The whole nine characters must match. Lower case, missing blanks, three blanks in place of
    // four and a longer text are all refused, with nothing trimmed or folded first.
    for (const char* model : {"KDX49    ", "KDX48", "KDX48   ", "kdx48    ", "", "KDX48    x"}) {
        const auto refused = zel::release::CheckModel(*release, model);
        ASSERT_TRUE(refused) << model;
        EXPECT_EQ(refused->code, RefusalCode::OtherModel);
        EXPECT_EQ(refused->detail, "the reader is \"" + std::string(model) + "\", the release is for \"KDX48    \"");
    }
}

// From a path: only a regular file is read, and what is read is checked as above.
TEST(ReleaseCheck, AReleaseFileIsReadOnlyWhenItIsARegularFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = dir.filePath(QStringLiteral("good.zfw"));
    {
        // The inner block ends the QFile's life, which closes it and flushes its buffer, before
        // CheckReleaseFile opens the same path.
        QFile file(good);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const Bytes bytes = zel::test::PackRelease(ReleaseParts());
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    const QString fifo = dir.filePath(QStringLiteral("fifo.zfw"));
    // Opening a FIFO for reading normally blocks until someone writes to it, and nobody does here.
    // Code that opened the path plainly before judging its kind would hang this test and not just
    // fail it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const auto keys = TrustedKeys();
    Refusal refusal;
    const auto release = zel::release::CheckReleaseFile(good, keys, kProgramVersion, &refusal);
    ASSERT_TRUE(release) << refusal.Line();
    EXPECT_TRUE(release->trusted);

    struct Case {
        QString path;
        const char* detail;
    };
    // All three share the code FileUnreadable, so the detail is what tells the user which it was.
    // The refusal object is reused between cases and must be written anew by each call.
    for (const Case& c : {Case{dir.filePath(QStringLiteral("missing.zfw")), "no such file"}, Case{fifo, "a FIFO"},
                          Case{dir.path(), "a folder"}}) {
        EXPECT_FALSE(zel::release::CheckReleaseFile(c.path, keys, kProgramVersion, &refusal)) << c.detail;
        EXPECT_EQ(refusal.code, RefusalCode::FileUnreadable) << refusal.Line();
        EXPECT_NE(refusal.detail.find(c.detail), std::string::npos) << refusal.Line();
    }
}

}  // namespace
