#pragma once
// Reading the state the reader stand-in writes when it ends (SimFixture::Stop).
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLatin1String>
#include <QString>
#include <string>

namespace zel::test {

// The state file a stand-in wrote as it ended (--state); an empty object, and *error saying
// why, when there is none or it is not JSON.
inline QJsonObject ReadSimState(const QString& path, std::string* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "no state file";
        return {};
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        *error = "state file is not JSON: " + parseError.errorString().toStdString();
        return {};
    }
    return document.object();
}

// How often the reader firmware took a command; 0 when it never did.
inline int ReaderCount(const QJsonObject& state, const char* command)
{
    return state[QStringLiteral("counts")][QStringLiteral("reader")][QLatin1String(command)].toInt();
}

// How often the boot program took a command; -1 when the state has no such count.
inline int BootCount(const QJsonObject& state, const char* name)
{
    return state[QStringLiteral("counts")][QStringLiteral("boot")][QLatin1String(name)].toInt(-1);
}

// The SHA-256 (hex) of the chip's 64 KiB.
inline QString ChipDigest(const QJsonObject& state)
{
    return state[QStringLiteral("chip")][QStringLiteral("sha256")].toString();
}

// Bytes the stand-in read from the line.
inline int BytesIn(const QJsonObject& state)
{
    return state[QStringLiteral("line")][QStringLiteral("bytesIn")].toInt(-1);
}

}  // namespace zel::test
