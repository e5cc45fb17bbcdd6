/*
 * Joins the size-limited file read to the release check, so that a failure of either reaches the
 * caller as one Refusal.
 */
#include "updater/release/release_file.h"

#include "platform/files/files.h"
#include "updater/core/release_layout.h"

namespace zel::release {

std::optional<Release> CheckReleaseFile(const QString& path, std::span<const minisign::PublicKey> trustedKeys,
                                        std::string_view programVersion, Refusal* refusal)
{
    // With a null refusal the reason goes to a local, so the code below can write through the
    // pointer without testing it.
    Refusal ignored;
    if (!refusal) refusal = &ignored;
    const platform::FileRead read = platform::ReadRegularFile(path, static_cast<qint64>(kMaxReleaseFileBytes));
    if (!read.ok) {
        *refusal = Refusal{RefusalCode::FileUnreadable, read.error.toStdString()};
        return std::nullopt;
    }
    // A view into read.data, which lives only until this function returns.
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(read.data.constData()),
                                         static_cast<std::size_t>(read.data.size()));
    return CheckRelease(bytes, trustedKeys, programVersion, refusal);
}

}  // namespace zel::release
