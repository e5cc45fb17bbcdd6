#include <cstdlib>
#include <string_view>

#include "updater/core/json_reader.h"
#include "updater/core/release_layout.h"
#include "updater/core/release_manifest.h"
#include "updater/core/version_order.h"

// Whatever the text, a manifest is read only when every field keeps its rule; a refusal
// names what is wrong, and text that is not JSON is refused as such.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace release = zel::release;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string jsonError;
    const bool isJson = zel::json::Parse(text, &jsonError).has_value();
    release::ManifestError error;
    const auto manifest = release::ParseManifest(text, &error);
    if (!manifest) {
        if (error.problem.empty()) std::abort();
        if (!isJson && !error.field.empty()) std::abort();
        return 0;
    }
    if (!isJson || manifest->format != release::kManifestFormat) std::abort();
    if (!release::IsReleaseId(manifest->id) || !release::IsIdentityText(manifest->model)) std::abort();
    if (!release::IsIdentityText(manifest->versions.rom) || !release::IsIdentityText(manifest->versions.chip))
        std::abort();
    if (!zel::ParseVersionText(manifest->minProgramVersion)) std::abort();
    for (const release::ManifestImage* image : {&manifest->rom, &manifest->chip}) {
        if (image->size == 0 || image->size > release::kMaxImageBytes) std::abort();
        if (!release::IsSha256Text(image->sha256)) std::abort();
    }
    if (manifest->rom.member != release::kRomMember || manifest->chip.member != release::kChipMember) std::abort();
    return 0;
}
