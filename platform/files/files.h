#pragma once
// Reading a file the user named, without trusting what the name stands for.
#include <QByteArray>
#include <QString>

namespace zel::platform {

struct FileRead {
    bool ok = false;
    QByteArray data;
    QString error;  // why it was refused, in plain words, without the path
};

// Reads the whole file when it is a regular file of at most maxBytes. A FIFO, a device,
// a socket or a folder is refused before a byte is read (opening never blocks), and so
// is a file larger than maxBytes, also one that grows while it is read.
FileRead ReadRegularFile(const QString& path, qint64 maxBytes);

}  // namespace zel::platform

namespace zel::platform {

// Whether something exists at path (a dangling link does not count).
bool FileExists(const QString& path);
// Removes the file if there is one; true when none is there afterwards.
bool RemoveFile(const QString& path);

// A file whose write permission bits are all clear is read-only for the programs, even for
// a user the system would let through (root): its owner marked it so. So is a file the
// system does not let this user write. False for a file that does not exist.
bool IsReadOnlyFile(const QString& path);

// Creates an empty file where none is; true when a file is there afterwards.
bool CreateEmptyFile(const QString& path);

// Writes bytes to a temporary file beside path and renames it into place, so that a reader
// never sees half a file and a failed write leaves the old one as it was (a short write, as
// on a full disk, is a failure). The temporary file is created exclusively under a name no
// other process uses; only a missing name or a regular file is replaced (a link there is not
// followed, a device or a FIFO not written into), and a replaced file keeps its permissions.
// executable: the run bits are set too. On failure error says why.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error, bool executable = false);

// Whether the programs can keep files in folder: a probe file "test-<pid>-<random>.dat" is
// created there exclusively, written and deleted; a failure of any of the three is a failed
// probe (error says which and why). Several processes may probe the same folder at once:
// none ever touches another's probe file.
bool ProbeFolder(const QString& folder, QString* error = nullptr);

// Whether path can be started as a program: it exists, is a regular file (after links), the
// user may run it and the file system it lies on allows running programs (not mounted
// noexec). On failure error says why, without the path.
bool IsRunnableFile(const QString& path, QString* error);

// Whether a file could be written at path by WriteFileAtomically, looked at without
// writing anything: nothing there or a regular file with write bits (a link is not
// followed: a link, a device, a FIFO, a socket or a folder is refused), in an existing folder
// the user may write to. On failure error says why.
bool CanWriteFileAt(const QString& path, QString* error);

}  // namespace zel::platform
