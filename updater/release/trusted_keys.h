#pragma once
// The public keys this program checks releases against: the key files platform/ found in
// the folders this copy trusts, each parsed as a minisign public key.
#include <QStringList>
#include <vector>

#include "platform/files/release_key_files.h"
#include "updater/core/minisign.h"

namespace zel::release {

struct TrustedKeys {
    std::vector<minisign::PublicKey> keys;
    QStringList notes;    // one line per folder or file left out, and why; for the log
    QStringList folders;  // where keys were looked for, for the line that says none is installed
};

// The keys of the files; a file that is no public key becomes a note.
TrustedKeys ParseTrustedKeys(const platform::ReleaseKeyFiles& files);

// The keys of the folders this running program trusts.
TrustedKeys LoadTrustedKeys();

}  // namespace zel::release
