/*
 * Supplies the ROM and chip versions that an update is expected to leave in a reader. The pair
 * comes from two build-time strings when no image file is named, otherwise from the text that
 * ParseExpectedVersions accepted. DeclaredVersions picks between the two, and CarriedVersionLines
 * prints the built-in pair.
 */
#include "updater/core/carried_versions.h"

#include "updater/core/command_line.h"

namespace zel {
namespace {

bool IsVersionText(std::string_view text)
{
    if (text.size() != kVersionTextLength) return false;
    for (const char c : text)
        if (c < ' ' || c > '~') return false;
    return true;
}

}  // namespace

FirmwareVersions CarriedVersions()
{
    // sizeof counts the closing NUL, so 9 characters give 10; a version that lost a trailing blank
    // stops the build.
    static_assert(sizeof(ZEL_CARRIED_ROM_VERSION) == kVersionTextLength + 1, "9 characters");
    static_assert(sizeof(ZEL_CARRIED_CHIP_VERSION) == kVersionTextLength + 1, "9 characters");
    return {ZEL_CARRIED_ROM_VERSION, ZEL_CARRIED_CHIP_VERSION};
}

std::optional<FirmwareVersions> ParseExpectedVersions(std::string_view text, std::string* error)
{
    const std::size_t length = 2 * kVersionTextLength + 1;
    const std::string_view rom = text.substr(0, kVersionTextLength);
    // substr throws when its start lies past the end, so the chip part is cut only from 10
    // characters up.
    const std::string_view chip = text.size() > kVersionTextLength ? text.substr(kVersionTextLength + 1) : "";
    std::string why;
    // The length must be 9 + 1 + 9 = 19 before text[9] is read; a comma at any other index belongs
    // to a version.
    if (text.size() != length || text[kVersionTextLength] != ',')
        why =
            "two versions of 9 characters each, separated by a comma (quote trailing blanks: \"2.10R231 ,2.10CHIP \")";
    else if (!IsVersionText(rom))
        why = "the ROM version holds a character that is not printable ASCII";
    else if (!IsVersionText(chip))
        why = "the chip version holds a character that is not printable ASCII";
    if (!why.empty()) {
        if (error) *error = why;
        return std::nullopt;
    }
    return FirmwareVersions{std::string(rom), std::string(chip)};
}

std::optional<FirmwareVersions> DeclaredVersions(const UpdaterCommandLine& options)
{
    if (options.imageFile.empty()) return CarriedVersions();
    return options.expectVersions;
}

std::string QuotedVersion(std::string_view version)
{
    return '"' + std::string(version) + '"';
}

std::string CarriedVersionLines()
{
    const FirmwareVersions carried = CarriedVersions();
    return "carried ROM version: " + QuotedVersion(carried.rom) +
           "\ncarried chip version: " + QuotedVersion(carried.chip) + "\n";
}

}  // namespace zel
