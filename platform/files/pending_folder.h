#pragma once
// The line's pending work on disk: a folder per line process under a parent in the data folder
// ("<pid>-XXXXXX"), held with an exclusive flock while the process runs, with a folder per run
// in it ("run-000001", ...). The kernel lets go of the lock of a process however it ended, so a
// folder whose lock can be taken was left by a line that is gone (killed, a power cut), and the
// next start may claim it; a folder another running line holds is never claimed. The data
// folder survives a restart of the service, where its private temporary folder does not.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace zel::platform {

// A file of a run as it was read back: its bytes and when it was last written (UTC).
struct PendingFile {
    QByteArray data;
    QDateTime modified;
};

class PendingFolder {
public:
    // A folder of this process's own under parent (made 0700 when missing; a link there is
    // refused), held while the object lives. Nothing, with the reason, when it cannot be made.
    static std::unique_ptr<PendingFolder> MakeOwn(const QString& parent, QString* error);
    // The folders under parent that no process holds (of this user), each now held by this
    // process, the one last touched earliest first.
    static std::vector<std::unique_ptr<PendingFolder>> ClaimLeft(const QString& parent);

    ~PendingFolder();
    PendingFolder(const PendingFolder&) = delete;
    PendingFolder& operator=(const PendingFolder&) = delete;

    const QString& Path() const { return FPath; }
    // When the folder was last touched before this process made or claimed it.
    const QDateTime& LastSign() const { return FLastSign; }
    // Marks the folder as touched now: a later start reads it as the last time its line ran.
    void Touch();

    // A new run folder (0700), numbered after the last one; its path, or "" with the reason.
    QString NewRun(QString* error);
    // The run folders, in the order they were made.
    QStringList Runs() const;
    bool Empty() const { return Runs().isEmpty(); }

    // A file of a run, written whole (a temporary file renamed into place).
    static bool WriteFile(const QString& run, const QString& name, const QByteArray& bytes, QString* error);
    // A regular file of a run (at most 1 MiB); nothing when there is none.
    static std::optional<PendingFile> ReadFile(const QString& run, const QString& name);
    // The run folder and everything in it.
    static bool RemoveRun(const QString& run);
    // Whether a process with this id is running (also one of another user).
    static bool ProcessAlive(qint64 pid);

private:
    PendingFolder(QString path, int fd, QDateTime lastSign);

    QString FPath;
    int FFd;
    QDateTime FLastSign;
    int FLastRun = 0;
};

}  // namespace zel::platform
