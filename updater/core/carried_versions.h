#pragma once
// The versions an update installs, as the reader reports them afterwards: the ones the
// carried images declare, or the ones declared for an image given with --image. The one
// place a run learns what it is about to install.
#include <optional>
#include <string>
#include <string_view>

namespace zel {

struct UpdaterCommandLine;

// A version text is 9 characters, trailing blanks included ("2.10R231 ").
inline constexpr std::size_t kVersionTextLength = 9;

struct FirmwareVersions {
    std::string rom;
    std::string chip;
    bool operator==(const FirmwareVersions&) const = default;
};

// What the carried images install (set in the build, checked against the images).
FirmwareVersions CarriedVersions();

// The value of --expect-versions: "ROM,CHIP", each exactly 9 printable ASCII characters
// (so a comma inside a version is taken as it is). nullopt and *error when it is not that.
std::optional<FirmwareVersions> ParseExpectedVersions(std::string_view text, std::string* error);

// What this run's update installs: the carried versions, or for --image the ones given with
// --expect-versions; nullopt for an image whose versions nobody declared.
std::optional<FirmwareVersions> DeclaredVersions(const UpdaterCommandLine& options);

// A version as --version shows it: in double quotes, so trailing blanks can be seen.
std::string QuotedVersion(std::string_view version);

// The lines --version prints after the program's own version, each ending in "\n".
std::string CarriedVersionLines();

}  // namespace zel
