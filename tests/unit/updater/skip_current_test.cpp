// --skip-current: a reader is left as it is only when detection read, in all 9 characters,
// the ROM and chip versions this run installs; whatever else holds, it is updated.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "updater/core/command_line.h"
#include "updater/core/skip_current.h"

namespace {

using zel::CurrentCheck;

// Each row feeds CheckCurrent the declared versions, the rewrite flag and the two versions read
// from a reader, then compares the single result. Newer versions count as Differs just as older
// ones do, since the check is for equality and not for order.
TEST(SkipCurrent, OnlyAnExactMatchOfBothVersionsIsCurrent)
{
    // Both strings are nine characters long with the trailing blank included; "2.10R231" without
    // it has eight and must give Differs.
    const zel::FirmwareVersions declared{"2.10R231 ", "2.10CHIP "};
    // An absent chip version is not the same as an empty one: std::nullopt gives NoChipVersion,
    // while "" is compared and gives Differs.
    struct Case {
        const char* what;
        std::optional<zel::FirmwareVersions> declared;
        bool rewriteMode;
        std::string rom;
        std::optional<std::string> chip;
        CurrentCheck check;
    };
    // The rewrite rows fix the precedence: RewriteMode is the answer even when the chip version is
    // absent or both versions match.
    const Case cases[] = {
        {"both equal", declared, false, "2.10R231 ", "2.10CHIP ", CurrentCheck::Current},
        {"older ROM and chip", declared, false, "2.05R231 ", "2.05CHIP ", CurrentCheck::Differs},
        {"ROM current, chip older", declared, false, "2.10R231 ", "2.05CHIP ", CurrentCheck::Differs},
        {"chip current, ROM older", declared, false, "2.05R231 ", "2.10CHIP ", CurrentCheck::Differs},
        {"newer than declared", declared, false, "2.11R231 ", "2.11CHIP ", CurrentCheck::Differs},
        {"trailing blank missing", declared, false, "2.10R231", "2.10CHIP ", CurrentCheck::Differs},
        {"chip's trailing blank differs", declared, false, "2.10R231 ", "2.10CHIPX", CurrentCheck::Differs},
        {"case differs", declared, false, "2.10r231 ", "2.10CHIP ", CurrentCheck::Differs},
        {"nothing read", declared, false, "", "", CurrentCheck::Differs},
        {"no chip version", declared, false, "2.10R231 ", std::nullopt, CurrentCheck::NoChipVersion},
        {"image without declared versions", std::nullopt, false, "2.10R231 ", "2.10CHIP ",
         CurrentCheck::NoDeclaredVersions},
        {"rewrite mode", declared, true, "", std::nullopt, CurrentCheck::RewriteMode},
        {"rewrite mode, versions that would match", declared, true, "2.10R231 ", "2.10CHIP ",
         CurrentCheck::RewriteMode},
        {"declared for an image", zel::FirmwareVersions{"9.99R231 ", "9.99CHIP "}, false, "9.99R231 ", "9.99CHIP ",
         CurrentCheck::Current},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, and c.what names the row that
    // failed.
    for (const Case& c : cases)
        EXPECT_EQ(zel::CheckCurrent(c.declared, c.rewriteMode, c.rom, c.chip), c.check) << c.what;
}

// What a command line declares decides what can be current: the carried images' versions, the
// --expect-versions of an --image, or nothing for an --image nobody declared.
TEST(SkipCurrent, TheCommandLineDeclaresWhatIsCurrent)
{
    // Taken from the program instead of written out, so the test still holds when the carried
    // images change version.
    const zel::FirmwareVersions carried = zel::CarriedVersions();
    // Stands for a reader that already holds the carried versions, outside rewrite mode, so only
    // the arguments can change the result.
    const auto check = [&carried](const std::vector<std::string>& args) {
        return zel::CheckCurrent(zel::DeclaredVersions(zel::ParseUpdaterCommandLine(args)), false, carried.rom,
                                 carried.chip);
    };
    EXPECT_EQ(check({"--auto", "--skip-current"}), CurrentCheck::Current);
    EXPECT_EQ(check({"--auto", "--skip-current", "--image", "fw.mot"}), CurrentCheck::NoDeclaredVersions);
    // The blank before the comma belongs to the ROM version, making it nine characters.
    EXPECT_EQ(check({"--auto", "--skip-current", "--image", "fw.mot", "--expect-versions", "9.99R231 ,9.99CHIP "}),
              CurrentCheck::Differs);
}

}  // namespace
