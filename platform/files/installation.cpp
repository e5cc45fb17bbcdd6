/*
 * Finds the installation file and hands out its values, each checked for form. The first place
 * that holds a file wins whole; values from several places are not merged. Loading copies the raw
 * text of the known keys, and each getter looks its text up and parses it at each call, giving
 * nothing for a missing and a malformed value alike. The values are secrets, so the messages made
 * here carry key names and paths, not the text found.
 */
#include "platform/files/installation.h"

#include "platform/files/folders.h"
#include "platform/files/ini_file.h"
#include "platform/log/log_mirror.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>

namespace zel::platform {

namespace {

const QString kSection = QStringLiteral("Installation");
const QString kFileName = QStringLiteral("installation.ini");
const QString kVendorFolder = QStringLiteral("NORVEK");

// FromFile() copies only these keys, so a new one must be added here before Raw() can find it.
const QStringList& KnownKeys()
{
    static const QStringList keys{QStringLiteral("ProgramModeCode"), QStringLiteral("IdCode1"),
                                  QStringLiteral("IdCode2"),         QStringLiteral("HandshakeSeed0"),
                                  QStringLiteral("HandshakeSeed1"),  QStringLiteral("TCPServAddr")};
    return keys;
}

bool IsDecimalDigits(const QString& text)
{
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return !text.isEmpty();
}

// ASCII only: QChar::isDigit would let other scripts' digits through.
bool IsHexDigits(const QString& text)
{
    for (QChar c : text) {
        const bool decimal = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool lower = c >= QLatin1Char('a') && c <= QLatin1Char('f');
        const bool upper = c >= QLatin1Char('A') && c <= QLatin1Char('F');
        if (!decimal && !lower && !upper) return false;
    }
    return !text.isEmpty();
}

// An empty text passes, unlike in the digit tests above; ParseIdCode checks the length itself.
bool IsPrintableAscii(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
    }
    return true;
}

// A path as one shell word: left alone when it holds nothing a shell would read.
QString ShellWord(const QString& text)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./@%+=:,-]+$"));
    if (plain.match(text).hasMatch()) return text;
    QString quoted = text;
    // A single quote cannot be escaped inside single quotes, so it closes them, adds an escaped
    // quote and opens them again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The values are secrets, so a file anyone may read is worth a line; once is enough, as
// every step of an update loads the file again. The run goes on: the mode of a file is
// the installer's business, not a reason to stop a production line.
void WarnOnceIfReadableByAll(const QString& path)
{
    static std::atomic_bool warned{false};
    // exchange() runs only when the file is readable by all, so a private file does not use up the
    // one warning. It returns the old value, so among several threads just one gets past.
    if (!QFileInfo(path).permissions().testFlag(QFileDevice::ReadOther) || warned.exchange(true)) return;
    LogMirror::Write(ReadableByAllWarning(path));
}

}  // namespace

QString ReadableByAllWarning(const QString& path)
{
    const QString file = ShellWord(path);
    // Both texts go in with one arg() call, so a "%2" within the path is not taken for a place
    // marker.
    return QStringLiteral(
               "WARNING: installation file %1 can be read by every user; "
               "to keep it to root and the dialout group: chmod 640 %2; chown root:dialout %2")
        .arg(path, file);
}

// Kept as text and not turned into a number, so leading zeros survive and the result has nine
// bytes.
std::optional<QByteArray> ParseProgramModeCode(const QString& text)
{
    if (text.size() != 9 || !IsDecimalDigits(text)) return std::nullopt;
    return text.toLatin1();
}

// Both forms give 16 bytes: 16 characters stand for themselves, 32 hex digits are decoded. The
// length decides, so 16 hex digits are taken as characters, not as 8 bytes.
std::optional<QByteArray> ParseIdCode(const QString& text)
{
    if (text.size() == 16 && IsPrintableAscii(text)) return text.toLatin1();
    // fromHex() skips characters that are not hex digits, so without the test a malformed text
    // would give a shorter code.
    if (text.size() == 32 && IsHexDigits(text)) return QByteArray::fromHex(text.toLatin1());
    return std::nullopt;
}

std::optional<uint16_t> ParseHandshakeSeed(const QString& text)
{
    if (!text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) return std::nullopt;
    const QString digits = text.mid(2);
    // At most four digits keep the value within 0xFFFF, so the cast loses nothing. "0x1F" gives
    // 31, and "0x" alone fails because IsHexDigits refuses an empty text.
    if (digits.size() > 4 || !IsHexDigits(digits)) return std::nullopt;
    return static_cast<uint16_t>(digits.toUInt(nullptr, 16));
}

std::optional<QString> ParseIpv4Address(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    // split() keeps empty parts, so a dot at the end makes five parts and is refused here.
    if (parts.size() != 4) return std::nullopt;
    for (const QString& part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok, 10);
        // Digits only (toUInt would take a sign or blanks), at most three of them.
        if (!ok || part.size() > 3 || !IsDecimalDigits(part) || value > 255) return std::nullopt;
    }
    return text;
}

// The order is the precedence. A file named by ZEL_INSTALLATION that does not exist is no error:
// the search goes on to the next place.
QStringList Installation::SearchPlaces()
{
    QStringList places;
    const QString explicitFile = qEnvironmentVariable("ZEL_INSTALLATION");
    if (!explicitFile.isEmpty()) places << explicitFile;
    places << ProgramFolder() + QLatin1Char('/') + kFileName;
    const QString config = UserConfigFolder();
    if (!config.isEmpty()) places << config + QLatin1Char('/') + kVendorFolder + QLatin1Char('/') + kFileName;
    places << QStringLiteral("/etc/") + kVendorFolder + QLatin1Char('/') + kFileName;
    return places;
}

Installation Installation::Load()
{
    return LoadFrom(SearchPlaces());
}

Installation Installation::LoadFrom(const QStringList& places)
{
    for (const QString& place : places) {
        if (QFileInfo(place).isFile()) return FromFile(place, places);
    }
    return FromFile(QString(), places);
}

Installation Installation::FromFile(const QString& path, const QStringList& lookedAt)
{
    Installation result;
    result.FLookedAt = lookedAt;
    if (path.isEmpty() || !QFileInfo(path).isFile()) return result;
    // The path is kept even if IniFile then cannot read the file; the result simply holds no
    // values.
    result.FPath = path;
    WarnOnceIfReadableByAll(path);
    const IniFile ini(path);
    for (const QString& key : KnownKeys()) {
        // ValueExists() tells an absent key from an empty value: the empty one is stored, and the
        // parser refuses it later.
        if (ini.ValueExists(kSection, key)) result.FValues.insert(key, ini.ReadString(kSection, key, QString()));
    }
    return result;
}

QString Installation::Source() const
{
    return Found() ? FPath : FLookedAt.join(QLatin1String(", "));
}

std::optional<QString> Installation::Raw(const QString& key) const
{
    const auto it = FValues.constFind(key);
    if (it == FValues.constEnd()) return std::nullopt;
    return it.value();
}

std::optional<QByteArray> Installation::ProgramModeCode() const
{
    const auto raw = Raw(QStringLiteral("ProgramModeCode"));
    return raw ? ParseProgramModeCode(*raw) : std::nullopt;
}

std::optional<QByteArray> Installation::IdCode1() const
{
    const auto raw = Raw(QStringLiteral("IdCode1"));
    return raw ? ParseIdCode(*raw) : std::nullopt;
}

std::optional<QByteArray> Installation::IdCode2() const
{
    const auto raw = Raw(QStringLiteral("IdCode2"));
    return raw ? ParseIdCode(*raw) : std::nullopt;
}

std::optional<uint16_t> Installation::HandshakeSeed(int index) const
{
    if (index != 0 && index != 1) return std::nullopt;
    const auto raw = Raw(QStringLiteral("HandshakeSeed%1").arg(index));
    return raw ? ParseHandshakeSeed(*raw) : std::nullopt;
}

std::optional<QString> Installation::TCPServAddr() const
{
    const auto raw = Raw(QStringLiteral("TCPServAddr"));
    return raw ? ParseIpv4Address(*raw) : std::nullopt;
}

QString Installation::MissingMessage(const QString& key) const
{
    // Names the key and the places only; the value itself must never be shown.
    return QStringLiteral("installation value %1 is missing or malformed (looked in: %2)").arg(key, Source());
}

bool Installation::HasUsableValue(const std::string& key) const
{
    // Each case runs the getter, so a value counts only when it parses, not when it is merely
    // present.
    if (key == "ProgramModeCode") return ProgramModeCode().has_value();
    if (key == "IdCode1") return IdCode1().has_value();
    if (key == "IdCode2") return IdCode2().has_value();
    if (key == "HandshakeSeed0") return HandshakeSeed(0).has_value();
    if (key == "HandshakeSeed1") return HandshakeSeed(1).has_value();
    return false;
}

}  // namespace zel::platform
