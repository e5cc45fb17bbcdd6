#pragma once
// The members of a release file, taken from its bytes in memory with libarchive's tar
// reader alone (no compression filter is even offered): nothing is extracted, and each
// member's size is checked against its limit from its header before its data is read, so
// a header that claims gigabytes costs nothing.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "updater/core/release_refusal.h"

namespace zel::release {

struct ReleaseMembers {
    std::vector<uint8_t> rom;   // rom.mot
    std::vector<uint8_t> chip;  // chip.hex
    std::string manifest;       // release.json
    std::string signature;      // release.json.minisig
};

// The four members when the bytes are a plain ustar archive of exactly them, each a regular
// file within its limit; nullopt and *refusal at the first member (or the archive) that is
// not.
std::optional<ReleaseMembers> ReadReleaseArchive(std::span<const uint8_t> bytes, Refusal* refusal);

// A member's name stays inside the release: not absolute and no ".." segment.
bool IsContainedPath(std::string_view name);

}  // namespace zel::release
