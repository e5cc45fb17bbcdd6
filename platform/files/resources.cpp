/*
 * Finds carried data in two steps, the type as a folder under the resource root and the name as a
 * file in it; both public functions share that lookup.
 */
#include "platform/files/resources.h"

#include <QDir>
#include <QFile>

namespace zel::platform {

namespace {

// Resource types and names are matched without regard to case, as the programs
// name them in whatever case their tables use.
QString FindEntry(const QString& folder, const QString& name, QDir::Filters kind)
{
    const QString exact = folder + QLatin1Char('/') + name;
    // An exact match saves the listing and wins over an entry that differs only in case.
    if (QFile::exists(exact)) return exact;
    const QStringList entries = QDir(folder).entryList(kind | QDir::Hidden);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return folder + QLatin1Char('/') + entry;
    }
    return {};
}

QString ResourcePath(const QString& type, const QString& name)
{
    // An empty name would otherwise match the folder itself through the exact path.
    if (type.isEmpty() || name.isEmpty()) return {};
    const QString folder = FindEntry(QStringLiteral(":"), type, QDir::Dirs);
    if (folder.isEmpty()) return {};
    return FindEntry(folder, name, QDir::Files);
}

}  // namespace

QByteArray LoadResource(const QString& type, const QString& name)
{
    // A missing resource and an empty one both come back empty; ResourceExists tells them apart.
    const QString path = ResourcePath(type, name);
    if (path.isEmpty()) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

bool ResourceExists(const QString& type, const QString& name)
{
    return !ResourcePath(type, name).isEmpty();
}

}  // namespace zel::platform
