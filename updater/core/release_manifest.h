#pragma once
// The manifest of a release (release.json), the file the signature covers. It binds the
// images to itself by their sizes and SHA-256, and says what they install and for whom:
//
//   {
//     "format": 1,
//     "id": "2.10R231-2.10CHIP-20250601",
//     "model": "KDX48    ",
//     "romVersion": "2.10R231 ",
//     "chipVersion": "2.10CHIP ",
//     "minProgramVersion": "1.0.0.1",
//     "notes": "free text",
//     "images": {
//       "rom":  {"member": "rom.mot",  "size": 123456, "sha256": "<64 lower-case hex digits>"},
//       "chip": {"member": "chip.hex", "size": 176795, "sha256": "<64 lower-case hex digits>"}
//     }
//   }
//
// Every field is required and no other is allowed; the order of the fields is free.
// "format" is 1; a later format that changes the fields gets another number, which this
// program refuses. "model" and the versions are 9 printable ASCII characters each, as the
// reader reports them, trailing blanks kept. "id" is 1 to 64 of A-Z a-z 0-9 . _ + -.
// "minProgramVersion" is the lowest program version that may install the release.
// "member" names the archive member of each image, which format 1 fixes to rom.mot and
// chip.hex. "size" is a whole number of bytes from 1 to 16 MiB.
//
// Read by a strict JSON reader of our own (json_reader.h) in the pure core rather than with
// QJsonDocument: the rules stay beside the other parsers, are fuzzed without Qt, and refuse
// what Qt would take silently (a name written twice, sizes turned into doubles).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "updater/core/carried_versions.h"

namespace zel::release {

inline constexpr int kManifestFormat = 1;
inline constexpr std::size_t kMaxReleaseIdLength = 64;

struct ManifestImage {
    std::string member;
    std::size_t size = 0;
    std::string sha256;  // 64 lower-case hexadecimal digits
    bool operator==(const ManifestImage&) const = default;
};

struct Manifest {
    int format = kManifestFormat;
    std::string id;
    std::string model;
    FirmwareVersions versions;  // romVersion, chipVersion
    std::string minProgramVersion;
    std::string notes;
    ManifestImage rom;
    ManifestImage chip;
    bool operator==(const Manifest&) const = default;
};

struct ManifestError {
    std::string field;    // the field's path ("images.rom.sha256"); empty when the text is not JSON
    std::string problem;  // what is wrong with it
    // "<field>: <problem>", or the problem alone.
    std::string Line() const;
};

// nullopt and *error at the first problem: in each object an unknown field is named first,
// then the first field, in the order of the list above, that is missing or malformed.
std::optional<Manifest> ParseManifest(std::string_view text, ManifestError* error);

// The value rules, on their own for the script and the tests.
bool IsReleaseId(std::string_view text);
bool IsIdentityText(std::string_view text);  // 9 printable ASCII characters
bool IsSha256Text(std::string_view text);

}  // namespace zel::release
