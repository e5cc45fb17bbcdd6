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

}  // namespace zel::platform
