#pragma once
// A release file checked from its path: read whole into memory (only a regular file, at most
// the largest a release can be), then CheckRelease on its bytes. Nothing is extracted.
#include <QString>
#include <optional>
#include <span>
#include <string_view>

#include "updater/core/minisign.h"
#include "updater/core/release_check.h"

namespace zel::release {

// nullopt and *refusal when the file cannot be read or the release must not be used.
// programVersion: this program's version (platform::FileVersion()).
std::optional<Release> CheckReleaseFile(const QString& path, std::span<const minisign::PublicKey> trustedKeys,
                                        std::string_view programVersion, Refusal* refusal);

}  // namespace zel::release
