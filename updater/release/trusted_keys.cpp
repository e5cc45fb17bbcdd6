/*
 * Sorts key file texts into parsed keys and notes, so that one bad file costs only its own key and
 * the rest still load.
 */
#include "updater/release/trusted_keys.h"

namespace zel::release {

TrustedKeys ParseTrustedKeys(const platform::ReleaseKeyFiles& files)
{
    TrustedKeys out;
    // The notes from reading the folders come first; parse failures are appended after them.
    out.notes = files.notes;
    out.folders = files.folders;
    for (const platform::KeyFileText& file : files.files) {
        std::string error;
        auto key = minisign::ParsePublicKey(std::string_view(file.text.constData(), file.text.size()), &error);
        if (key)
            out.keys.push_back(std::move(*key));
        else
            out.notes.append(QStringLiteral("release key file %1 ignored: not a minisign public key (%2)")
                                 .arg(file.path, QString::fromStdString(error)));
    }
    return out;
}

TrustedKeys LoadTrustedKeys()
{
    return ParseTrustedKeys(platform::ReadReleaseKeyFiles());
}

}  // namespace zel::release
