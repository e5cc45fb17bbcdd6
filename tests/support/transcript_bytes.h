#pragma once
// The bytes a program sent to the reader stand-in, read back from its transcript
// (--transcript: "> 115200 02 00 ..." lines from the program, "< ..." lines back).
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

namespace zel::test {

// Every byte of the "> " lines in order; a masked byte ("**") reads as '*'.
inline QByteArray ProgramBytes(const QString& transcript)
{
    QFile file(transcript);
    QByteArray bytes;
    if (!file.open(QIODevice::ReadOnly)) return bytes;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.startsWith("> ")) continue;
        const QList<QByteArray> parts = line.mid(2).split(' ');
        for (qsizetype i = 1; i < parts.size(); ++i) {
            bool ok = false;
            const int value = parts[i].toInt(&ok, 16);
            bytes.append(ok ? static_cast<char>(value) : '*');
        }
    }
    return bytes;
}

}  // namespace zel::test
