#pragma once
// The values that belong to the installation and are never built into the programs.
// Section [Installation] of one INI file:
//   ProgramModeCode = 9 ASCII digits
//   IdCode1, IdCode2 = 16 bytes each, written as 32 hexadecimal digits
//   HandshakeSeed0, HandshakeSeed1 = 16-bit values, 0x-prefixed hexadecimal
//   TCPServAddr = the chip updater's default server address
// The values are never logged; Source() and MissingMessage() name places and keys only.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace zel::platform {

class Installation {
public:
    // The first file found of: $ZEL_INSTALLATION, installation.ini beside the program,
    // $XDG_CONFIG_HOME/NORVEK/installation.ini (or ~/.config/...), /etc/NORVEK/installation.ini.
    static Installation Load();
    // Reads one given file (tests, and Load itself).
    static Installation FromFile(const QString& path, const QStringList& lookedAt);

    // The file used, or the list of places looked at when none was found.
    QString Source() const;
    bool Found() const { return !FPath.isEmpty(); }

    std::optional<QByteArray> ProgramModeCode() const;
    std::optional<QByteArray> IdCode1() const;
    std::optional<QByteArray> IdCode2() const;
    std::optional<uint16_t> HandshakeSeed(int index) const;
    std::optional<QString> TCPServAddr() const;

    // "installation value <key> is missing or malformed (looked in: ...)".
    QString MissingMessage(const QString& key) const;

    // The places Load looks at, in order.
    static QStringList SearchPlaces();

private:
    std::optional<QString> Raw(const QString& key) const;

    QString FPath;
    QStringList FLookedAt;
    QString FProgramModeCode, FIdCode1, FIdCode2, FSeed0, FSeed1, FServAddr;
    bool FHas[6] = {};
};

}  // namespace zel::platform
