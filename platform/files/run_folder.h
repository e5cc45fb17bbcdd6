#pragma once
// A station's own temporary folder (its workers' reports): "zel-fwupdate-<pid>-XXXXXX" in the
// system's temporary folder, removed when the object goes, which every end of a station
// reaches, interruptions included. One left by a station that could not clean up (killed,
// a power cut) is removed by the next one that starts.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <string>

namespace zel::platform {

class RunFolder {
public:
    RunFolder();
    bool IsValid() const { return FFolder.isValid(); }
    QString Path() const { return FFolder.path(); }

    // The folders of this kind in parent whose process is no longer alive and that belong to
    // this user are removed; the names of those removed are returned.
    static QStringList RemoveLeftovers(const QString& parent);

    static constexpr char kPrefix[] = "zel-fwupdate-";

private:
    QTemporaryDir FFolder;
};

}  // namespace zel::platform
