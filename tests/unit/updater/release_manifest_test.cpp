// The release manifest: a complete one is read field by field; a missing, unknown or
// malformed field is refused with its name, whatever else the file holds.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/paths.h"
#include "tests/unit/updater/release_samples.h"
#include "updater/core/release_manifest.h"

namespace {

using zel::release::Manifest;
using zel::release::ManifestError;
using zel::release::ParseManifest;

// Checks ParseManifest by handing it whole manifest texts and comparing either the fields that
// come back or the field and problem left in ManifestError. The texts come from one fixture file
// altered in one place, from a ReleaseParts object that writes its own manifest, or from a literal
// in the test. Changed and WithImages search the fixture for exact text, blanks and line breaks
// included, so reformatting or reordering release.json breaks the cases built on them. The rules
// for single values are also called directly, without any JSON around them.
std::string SampleText()
{
    // A file that cannot be opened gives an empty text here, not an error. It shows up later, as a
    // failed search in Changed or an exception from erase in WithImages.
    std::ifstream in(zel::test::SourceFile(QStringLiteral("tests/unit/updater/minisign/release.json")).toStdString());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sample with the first occurrence of `from` replaced.
std::string Changed(const std::string& from, const std::string& to)
{
    std::string text = SampleText();
    // The first match decides which image a case alters: the size and the hash stand in both
    // images, and the cases expect the ROM's to be hit because it comes first in the fixture.
    const std::size_t at = text.find(from);
    // EXPECT and not ASSERT, since an ASSERT cannot leave a function that returns a value. The
    // unchanged sample is returned then, which parses, so the refusal expected by the caller fails
    // as well.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The sample with its "images" field given another value, or taken out.
std::string WithImages(const std::string& value)
{
    std::string text = SampleText();
    // Cuts from the key to the end of the text, closing brace included, so "images" must stay the
    // last field of the fixture. Both returns below put the brace back.
    text.erase(text.find("\"images\": "));
    // The comma that led to "images" is now the last one in the text. It has to go too, or the
    // result would be refused as bad JSON and not for the missing field.
    if (value.empty()) return text.erase(text.rfind(',')) + "\n}\n";
    return text + "\"images\": " + value + "\n}\n";
}

TEST(ReleaseManifest, AManifestIsReadFieldByField)
{
    ManifestError error;
    const auto manifest = ParseManifest(SampleText(), &error);
    ASSERT_TRUE(manifest) << error.Line();
    EXPECT_EQ(manifest->format, 1);
    EXPECT_EQ(manifest->id, "2.10R231-2.10CHIP-20250601");
    // Five characters and four blanks: the padding to nine is part of the value and must come back
    // untrimmed, as with the versions below.
    EXPECT_EQ(manifest->model, "KDX48    ");
    EXPECT_EQ(manifest->versions.rom, "2.10R231 ");
    EXPECT_EQ(manifest->versions.chip, "2.10CHIP ");
    EXPECT_EQ(manifest->minProgramVersion, "1.0.0.1");
    EXPECT_EQ(manifest->notes, "fixture of the minisign tests");
    EXPECT_EQ(manifest->rom, (zel::release::ManifestImage{"rom.mot", 1, std::string(64, '0')}));
    EXPECT_EQ(manifest->chip, (zel::release::ManifestImage{"chip.hex", 1, std::string(64, '0')}));
}

// What the tests' writer writes is what the reader reads: the release tests build on it.
TEST(ReleaseManifest, WrittenAndReadBackAlike)
{
    zel::test::ReleaseParts parts;
    parts.manifest.notes = "line one\nline \"two\"\t\\ 日本語";
    // The constructor has already sealed the parts with its own notes. Without this second Seal
    // manifestText would still say "sample release" while the manifest holds the new notes.
    parts.Seal();
    ManifestError error;
    const auto manifest = ParseManifest(parts.manifestText, &error);
    ASSERT_TRUE(manifest) << error.Line();
    // Covers the images too: Seal filled in their sizes, 18 bytes for the ROM sample and 19 for
    // the chip sample, and their hashes.
    EXPECT_EQ(*manifest, parts.manifest);
}

TEST(ReleaseManifest, EachBadFieldIsNamed)
{
    const std::string hash = std::string(64, '0');
    struct Case {
        const char* what;
        std::string text;
        // The full dotted path, compared exactly. It is empty where the fault belongs to the text
        // as a whole: broken JSON, an array at the top, a name given twice.
        const char* field;
        const char* problem;  // a part of it
    };
    // Some texts break two rules and so fix the order of the checks. Renaming "notes" to "note"
    // also leaves notes missing, yet the unknown field is reported; {"format": 1} lacks nearly
    // everything, and id is named first. The size limit is 16 * 1024 * 1024 = 16777216, so
    // 16777217 is the first refused. 18446744073709551617 is 2^64 + 1, which would wrap to an
    // acceptable 1 in 64 bits. 1e3 is a whole number by value but is refused for how it is
    // written.
    const Case cases[] = {
        {"not JSON", "{\"format\": 1,", "", "not JSON"},
        {"an array", "[]", "", "an array where an object belongs"},
        {"an unknown field", Changed("\"notes\"", "\"note\""), "note", "unknown field"},
        {"an unknown image field", Changed("\"member\": \"rom.mot\"", "\"path\": \"rom.mot\""), "images.rom.path",
         "unknown field"},
        {"a third image", Changed("\"chip\": {", "\"boot\": {"), "images.boot", "unknown field"},
        {"a name twice", Changed("\"format\": 1,", "\"format\": 1, \"format\": 1,"), "", "there twice"},
        {"format missing", Changed("\"format\": 1,", ""), "format", "missing"},
        {"format 2", Changed("\"format\": 1", "\"format\": 2"), "format", "format 2 is not known"},
        {"format 1.0", Changed("\"format\": 1", "\"format\": 1.0"), "format", "format 1.0 is not known"},
        {"format as text", Changed("\"format\": 1", "\"format\": \"1\""), "format", "a string where a number belongs"},
        {"id missing", Changed("\"id\": \"2.10R231-2.10CHIP-20250601\",", ""), "id", "missing"},
        {"id empty", Changed("\"2.10R231-2.10CHIP-20250601\"", "\"\""), "id", "not 1 to 64"},
        {"id with a blank", Changed("2.10R231-2.10CHIP", "2.10R231 2.10CHIP"), "id", "not 1 to 64"},
        {"id with a slash", Changed("2.10R231-2.10CHIP", "../2.10CHIP"), "id", "not 1 to 64"},
        {"id of 65", Changed("\"2.10R231-2.10CHIP-20250601\"", "\"" + std::string(65, 'a') + "\""), "id",
         "not 1 to 64"},
        {"model of 8", Changed("\"KDX48    \"", "\"KDX48   \""), "model", "not 9 printable"},
        {"model of 10", Changed("\"KDX48    \"", "\"KDX48     \""), "model", "not 9 printable"},
        {"model as null", Changed("\"KDX48    \"", "null"), "model", "null where a string belongs"},
        {"ROM version of 8", Changed("\"2.10R231 \"", "\"2.10R231\""), "romVersion", "not 9 printable"},
        {"ROM version with a tab", Changed("\"2.10R231 \"", "\"2.10R231\\t\""), "romVersion", "not 9 printable"},
        {"ROM version with a non-ASCII letter", Changed("\"2.10R231 \"", "\"2.10R23é\""), "romVersion",
         "not 9 printable"},
        {"chip version missing", Changed("\"chipVersion\": \"2.10CHIP \",", ""), "chipVersion", "missing"},
        {"chip version as a number", Changed("\"2.10CHIP \"", "2.10"), "chipVersion",
         "a number where a string belongs"},
        {"program version with letters", Changed("\"1.0.0.1\"", "\"1.0.0.1b\""), "minProgramVersion",
         "not dot-separated numbers"},
        {"program version empty", Changed("\"1.0.0.1\"", "\"\""), "minProgramVersion", "not dot-separated"},
        {"notes missing", Changed("\"notes\": \"fixture of the minisign tests\",", ""), "notes", "missing"},
        {"notes as an array", Changed("\"fixture of the minisign tests\"", "[]"), "notes",
         "an array where a string belongs"},
        {"only the format", "{\"format\": 1}", "id", "missing"},
        {"images missing", WithImages(""), "images", "missing"},
        {"images as an array", WithImages("[]"), "images", "an array where an object belongs"},
        {"images empty", WithImages("{}"), "images.rom", "missing"},
        {"ROM image missing", Changed("\"rom\": {", "\"rom_\": {"), "images.rom_", "unknown field"},
        {"ROM member renamed", Changed("\"rom.mot\"", "\"image.mot\""), "images.rom.member", "not rom.mot"},
        {"chip member given the ROM's name", Changed("\"chip.hex\"", "\"rom.mot\""), "images.chip.member",
         "not chip.hex"},
        {"size 0", Changed("\"size\": 1", "\"size\": 0"), "images.rom.size", "not a whole number from 1 to 16777216"},
        {"size 16 MiB + 1", Changed("\"size\": 1", "\"size\": 16777217"), "images.rom.size", "not a whole number"},
        {"size negative", Changed("\"size\": 1", "\"size\": -1"), "images.rom.size", "not a whole number"},
        {"size with a fraction", Changed("\"size\": 1", "\"size\": 1.5"), "images.rom.size", "not a whole number"},
        {"size with an exponent", Changed("\"size\": 1", "\"size\": 1e3"), "images.rom.size", "not a whole number"},
        {"size of twenty digits", Changed("\"size\": 1", "\"size\": 18446744073709551617"), "images.rom.size",
         "not a whole number"},
        {"size as text", Changed("\"size\": 1", "\"size\": \"1\""), "images.rom.size", "a string where a number"},
        {"hash in upper case", Changed(hash, std::string(63, '0') + "A"), "images.rom.sha256",
         "not 64 lower-case hexadecimal digits"},
        {"hash of 63 digits", Changed(hash, std::string(63, '0')), "images.rom.sha256", "not 64"},
        {"hash of 65 digits", Changed(hash, std::string(65, '0')), "images.rom.sha256", "not 64"},
        {"a chip field renamed",
         Changed("\"sha256\": \"" + hash + "\"\n    }\n  }", "\"sha256_\": \"" + hash + "\"\n    }\n  }"),
         "images.chip.sha256_", "unknown field"},
    };
    for (const Case& c : cases) {
        // A fresh error for each case, so a field left by the case before cannot make this one
        // pass.
        ManifestError error;
        EXPECT_FALSE(ParseManifest(c.text, &error)) << c.what;
        EXPECT_EQ(error.field, c.field) << c.what << ": " << error.Line();
        EXPECT_NE(error.problem.find(c.problem), std::string::npos) << c.what << ": " << error.Line();
    }
}

TEST(ReleaseManifest, FieldsMayComeInAnyOrderAndTheLimitsHold)
{
    // Values at the edge of what is accepted: the largest size, an id of 64 characters, a program
    // version without a dot, and versions made of the first and last printable ASCII characters,
    // blank and tilde. Empty notes are allowed, unlike an empty id.
    const std::string reordered =
        "{\"images\": {\"chip\": {\"sha256\": \"" + std::string(64, 'f') +
        "\", \"size\": 16777216, \"member\": \"chip.hex\"}, \"rom\": {\"member\": \"rom.mot\","
        " \"size\": 1, \"sha256\": \"" +
        std::string(64, '0') +
        "\"}}, \"notes\": \"\", \"minProgramVersion\": \"2\", \"chipVersion\": \"~~~~~~~~~\","
        " \"romVersion\": \"         \", \"model\": \"KDX48    \", \"id\": \"" +
        std::string(64, 'a') + "\", \"format\": 1}";
    ManifestError error;
    const auto manifest = ParseManifest(reordered, &error);
    ASSERT_TRUE(manifest) << error.Line();
    EXPECT_EQ(manifest->chip.size, 16777216u);
    EXPECT_EQ(manifest->versions.rom, "         ");
    EXPECT_EQ(manifest->versions.chip, "~~~~~~~~~");
    EXPECT_EQ(manifest->notes, "");
}

TEST(ReleaseManifest, ValueRules)
{
    EXPECT_TRUE(zel::release::IsReleaseId("A-z_0.9+"));
    EXPECT_FALSE(zel::release::IsReleaseId("a:b"));
    EXPECT_TRUE(zel::release::IsIdentityText("2.10R231 "));
    // The length 9 is given because the string would otherwise end at the NUL and be refused for
    // having eight characters, not for the NUL itself.
    EXPECT_FALSE(zel::release::IsIdentityText(std::string("2.10R231\0", 9)));
    // 0x7F comes right after the tilde, the last character accepted, and the length is a correct
    // nine, so the character alone is the reason.
    EXPECT_FALSE(zel::release::IsIdentityText("2.10R231\x7F"));
    EXPECT_TRUE(zel::release::IsSha256Text(std::string(64, 'a')));
    // The length is right and g is the first letter past the hexadecimal digits.
    EXPECT_FALSE(zel::release::IsSha256Text(std::string(64, 'g')));
}

}  // namespace
