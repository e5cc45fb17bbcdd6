#pragma once
// The public key files releases are checked against, read from the folders this copy of
// the program trusts. Which bytes make a key is not known here: the updater parses them.
//   every copy:        <root>/etc/NORVEK/release-keys/*.pub, owned by root
//   a copy that is not installed (a build folder, a portable copy) also:
//                      $XDG_CONFIG_HOME/NORVEK/release-keys/*.pub (or ~/.config/...),
//                      owned by the user running it or by root
// <root> is $ZEL_INSTALL_ROOT when set (a test's stand-in for "/"), else "/". A folder and
// each file must be writable by nobody but their owner (release_key_rules.h); whatever is
// not is left unread, with a line that says why.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace zel::platform {

struct KeyFolder {
    QString path;
    std::vector<uint32_t> owners;  // the user ids that may own the folder and its files
};

struct KeyFileText {
    QString path;
    QByteArray text;
};

struct ReleaseKeyFiles {
    QList<KeyFileText> files;  // the .pub files that passed, folder by folder, by name
    QStringList notes;         // one line per folder or file left unread, and why
    QStringList folders;       // the folders looked at, in order
};

// At most this many bytes are read of a key file: a key is two short lines.
inline constexpr qint64 kMaxKeyFileBytes = 4096;

// The folders a copy trusts, installed or not, in the order they are read.
QList<KeyFolder> ReleaseKeyFolders(bool installed);

// The key files of the folders; a missing folder is no reason for a note.
ReleaseKeyFiles ReadReleaseKeyFiles(const QList<KeyFolder>& folders);

// The key files of the folders this running program trusts.
ReleaseKeyFiles ReadReleaseKeyFiles();

}  // namespace zel::platform
