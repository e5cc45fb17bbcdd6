#pragma once
// The values that belong to the installation and are never built into the programs.
// Section [Installation] of one INI file:
//   ProgramModeCode = 9 ASCII digits
//   IdCode1, IdCode2 = 16 bytes each, written either as the 16 printable ASCII characters
//                      themselves or as 32 hexadecimal digits (told apart by length; the hex
//                      form is the way to write a code that starts or ends with a blank)
//   HandshakeSeed0, HandshakeSeed1 = 16-bit values, 0x-prefixed hexadecimal (1 to 4 digits)
//   TCPServAddr = the chip updater's default server address, dotted IPv4
// The values are never logged; Source() and MissingMessage() name places and keys only.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>

namespace zel::platform {

class Installation {
public:
    // The first file found of: $ZEL_INSTALLATION, installation.ini beside the program,
    // $XDG_CONFIG_HOME/NORVEK/installation.ini (or ~/.config/...), /etc/NORVEK/installation.ini.
    static Installation Load();
    // The first existing file of the given places (Load uses SearchPlaces()).
    static Installation LoadFrom(const QStringList& places);
    // Reads one given file; lookedAt is what Source() names when the file was not found.
    // The first file of the process that every user may read is reported in the log.
    static Installation FromFile(const QString& path, const QStringList& lookedAt);

    // The file used, or the list of places looked at when none was found.
    QString Source() const;
    bool Found() const { return !FPath.isEmpty(); }
    // The file that was read, empty when none was found.
    const QString& Path() const { return FPath; }
    // Whether the key is written in the file at all (a value that is there but does not
    // parse is malformed, not missing).
    bool HasKey(const QString& key) const { return FValues.contains(key); }

    std::optional<QByteArray> ProgramModeCode() const;
    std::optional<QByteArray> IdCode1() const;
    std::optional<QByteArray> IdCode2() const;
    std::optional<uint16_t> HandshakeSeed(int index) const;
    std::optional<QString> TCPServAddr() const;
    // Whether the key (ProgramModeCode, IdCode1, IdCode2, HandshakeSeed0/1) holds a usable
    // value; the value itself never leaves the class.
    bool HasUsableValue(const std::string& key) const;

    // "installation value <key> is missing or malformed (looked in: ...)".
    QString MissingMessage(const QString& key) const;

    // The places Load looks at, in order.
    static QStringList SearchPlaces();

private:
    std::optional<QString> Raw(const QString& key) const;

    QString FPath;  // empty when no file was found
    QStringList FLookedAt;
    QMap<QString, QString> FValues;  // raw texts of the [Installation] keys present
};

// The line a file that every user may read is reported with, naming the commands that
// leave it to root and the dialout group.
QString ReadableByAllWarning(const QString& path);

// The value rules, on their own so they can be tested without files.
std::optional<QByteArray> ParseProgramModeCode(const QString& text);
std::optional<QByteArray> ParseIdCode(const QString& text);
std::optional<uint16_t> ParseHandshakeSeed(const QString& text);
std::optional<QString> ParseIpv4Address(const QString& text);

}  // namespace zel::platform
