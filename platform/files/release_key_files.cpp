#include "platform/files/release_key_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/files/files.h"
#include "platform/files/folders.h"
#include "platform/files/install_layout.h"
#include "platform/files/release_key_rules.h"

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::platform {

namespace {

const QString kKeySubfolder = QStringLiteral("NORVEK/release-keys");

EntryKind KindOf(mode_t mode)
{
    if (S_ISREG(mode)) return EntryKind::RegularFile;
    if (S_ISDIR(mode)) return EntryKind::Folder;
    if (S_ISLNK(mode)) return EntryKind::SymbolicLink;
    return EntryKind::Other;
}

// follow: stat (a folder reached through a link is judged by the folder itself), else lstat
// (a key file that is a link is refused as one).
std::optional<EntryFacts> FactsOf(const QString& path, bool follow)
{
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if ((follow ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) != 0) return std::nullopt;
    return EntryFacts{KindOf(st.st_mode), st.st_uid, static_cast<uint32_t>(st.st_mode & 07777)};
}

QString Ignored(const QString& what, const QString& path, const std::string& why)
{
    return QStringLiteral("release key %1 %2 ignored: %3").arg(what, path, QString::fromStdString(why));
}

// One folder's key files; a file that passes the rules is read (bounded) in the same step.
// Between the look and the read only someone the folder's rule trusts could swap the file.
void ReadFolder(const KeyFolder& folder, ReleaseKeyFiles& out)
{
    out.folders.append(folder.path);
    const std::optional<EntryFacts> facts = FactsOf(folder.path, true);
    if (!facts) return;
    const std::string folderProblem = UntrustedReason(*facts, EntryKind::Folder, folder.owners);
    if (!folderProblem.empty()) {
        out.notes.append(Ignored(QStringLiteral("folder"), folder.path, folderProblem));
        return;
    }
    // A folder this user may not list would look empty: say so, as its keys go unread.
    const QFileInfo info(folder.path);
    if (!info.isReadable() || !info.isExecutable()) {
        out.notes.append(Ignored(QStringLiteral("folder"), folder.path, "this user may not read it"));
        return;
    }
    const QStringList names =
        QDir(folder.path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString path = folder.path + QLatin1Char('/') + name;
        if (!IsKeyFileName(name.toStdString())) {
            out.notes.append(Ignored(QStringLiteral("file"), path, "not named *.pub"));
            continue;
        }
        const std::optional<EntryFacts> file = FactsOf(path, false);
        const std::string problem =
            file ? UntrustedReason(*file, EntryKind::RegularFile, folder.owners) : std::string("gone while read");
        if (!problem.empty()) {
            out.notes.append(Ignored(QStringLiteral("file"), path, problem));
            continue;
        }
        const FileRead read = ReadRegularFile(path, kMaxKeyFileBytes);
        if (!read.ok) {
            out.notes.append(Ignored(QStringLiteral("file"), path, read.error.toStdString()));
            continue;
        }
        out.files.append(KeyFileText{path, read.data});
    }
}

}  // namespace

QList<KeyFolder> ReleaseKeyFolders(bool installed)
{
    const QString root = qEnvironmentVariable("ZEL_INSTALL_ROOT");
    QList<KeyFolder> folders;
    folders.append(KeyFolder{QDir::cleanPath(root + QStringLiteral("/etc/") + kKeySubfolder), {0}});
    const QString config = UserConfigFolder();
    if (!installed && !config.isEmpty()) {
        std::vector<uint32_t> owners{static_cast<uint32_t>(::geteuid())};
        if (owners.front() != 0) owners.push_back(0);
        folders.append(KeyFolder{config + QLatin1Char('/') + kKeySubfolder, owners});
    }
    return folders;
}

ReleaseKeyFiles ReadReleaseKeyFiles(const QList<KeyFolder>& folders)
{
    ReleaseKeyFiles out;
    for (const KeyFolder& folder : folders) ReadFolder(folder, out);
    return out;
}

ReleaseKeyFiles ReadReleaseKeyFiles()
{
    return ReadReleaseKeyFiles(ReleaseKeyFolders(IsInstalledProgram(ProgramFilePath())));
}

}  // namespace zel::platform
