#pragma once
// What a release file (.zfw) holds: a plain ustar archive of exactly four members, each
// with a limit that is checked against its header before any of its data is read.
#include <cstddef>
#include <string_view>

namespace zel::release {

inline constexpr std::string_view kRomMember = "rom.mot";                     // the S-record image
inline constexpr std::string_view kChipMember = "chip.hex";                   // the Intel HEX chip image
inline constexpr std::string_view kManifestMember = "release.json";           // what is signed
inline constexpr std::string_view kSignatureMember = "release.json.minisig";  // minisign's signature of it

inline constexpr std::size_t kMaxImageBytes = std::size_t{16} << 20;
inline constexpr std::size_t kMaxManifestBytes = std::size_t{64} << 10;
inline constexpr std::size_t kMaxSignatureBytes = std::size_t{16} << 10;

// The largest member each name may hold; 0 for a name that does not belong in a release.
constexpr std::size_t MemberLimit(std::string_view name)
{
    if (name == kRomMember || name == kChipMember) return kMaxImageBytes;
    if (name == kManifestMember) return kMaxManifestBytes;
    if (name == kSignatureMember) return kMaxSignatureBytes;
    return 0;
}

// The largest release file that is read at all: the four members at their limits, plus
// room for the tar headers, the padding of each member to 512 bytes, the end blocks and
// the blocking of the last record to 10240 bytes.
inline constexpr std::size_t kMaxReleaseFileBytes =
    2 * kMaxImageBytes + kMaxManifestBytes + kMaxSignatureBytes + (std::size_t{64} << 10);

}  // namespace zel::release
