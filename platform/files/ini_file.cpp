/*
 * Holds an INI file in memory as sections of lines, each line with its raw bytes and, where it has
 * a key, the decoded key and value. The constructor loads and parses once; reads search the
 * decoded text, writes change memory only, and UpdateFile() joins the raw bytes and replaces the
 * file. A file that exists but could not be read leaves the object empty, with a load error that
 * blocks UpdateFile().
 */
#include "platform/files/ini_file.h"

#include "platform/files/files.h"

#include <QFile>
#include <QFileInfo>

namespace zel::platform {

namespace {

bool IsHeader(const QString& trimmed)
{
    return trimmed.size() >= 2 && trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'));
}

bool IsComment(const QString& trimmed)
{
    return trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
}

}  // namespace

IniFile::IniFile(QString path) : FPath(std::move(path))
{
    Load();
}

void IniFile::Load()
{
    if (FPath.isEmpty() || !FileExists(FPath)) {
        Parse(QByteArray());
        return;
    }
    const FileRead file = ReadRegularFile(FPath, kMaxBytes);
    // For a FIFO the reader's message is cut down to "a FIFO"; a message without the phrase, such
    // as a system error, passes whole.
    if (!file.ok) {
        // The reader's words are about images; what the thing is is all that matters here.
        FLoadError =
            QStringLiteral("%1 is not read (%2)").arg(FPath, file.error.section(QStringLiteral(", not a file"), 0, 0));
        Parse(QByteArray());
        return;
    }
    Parse(file.data);
}

void IniFile::Parse(const QByteArray& bytes)
{
    // The first section has no header and takes the lines before the first one, so
    // FSections.back() is valid for each line below. Parse() only appends, so it must run once per
    // object.
    FSections.push_back(Section{QString(), false, {}, false, {}});
    QByteArray text = bytes;
    FBom = text.startsWith("\xEF\xBB\xBF");
    if (FBom) text.remove(0, 3);
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();  // the final line end closes the last line, it opens none
    FCrLf = !lines.isEmpty() && lines.first().endsWith('\r');
    for (QByteArray raw : lines) {
        const bool crlf = raw.endsWith('\r');
        if (crlf) raw.chop(1);
        // Keys and values are read as UTF-8; the raw bytes are what is written back.
        const QString line = QString::fromUtf8(raw);
        const QString trimmed = line.trimmed();
        // Tested before the search for "=", so "[a=b]" is a section named "a=b".
        if (IsHeader(trimmed)) {
            FSections.push_back(Section{trimmed.mid(1, trimmed.size() - 2).trimmed(), true, raw, crlf, {}});
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        Entry entry{QString(), QString(), raw, crlf};
        // Comments, blank lines and lines without "=" or without a key are kept as they are.
        if (!IsComment(trimmed) && equals > 0 && !line.left(equals).trimmed().isEmpty()) {
            // Split at the first "=": "a = b=c" gives key "a" and value "b=c". A remark behind the
            // value is part of it: "5 ; note" is read whole, and ReadInteger then gives the
            // default.
            entry.key = line.left(equals).trimmed();
            entry.value = line.mid(equals + 1).trimmed();
        }
        FSections.back().entries.push_back(entry);
    }
}

// Ignores case and returns the first match, so a repeated section is not searched. The lines
// before the first header are skipped, even for an empty name. The pointer holds only until
// FSections grows.
IniFile::Section* IniFile::FindSection(const QString& name)
{
    for (Section& section : FSections) {
        if (section.hasHeader && section.name.compare(name, Qt::CaseInsensitive) == 0) return &section;
    }
    return nullptr;
}

const IniFile::Section* IniFile::FindSection(const QString& name) const
{
    return const_cast<IniFile*>(this)->FindSection(name);
}

const IniFile::Entry* IniFile::FindEntry(const QString& section, const QString& key) const
{
    const Section* found = FindSection(section);
    if (!found) return nullptr;
    for (const Entry& entry : found->entries) {
        if (!entry.key.isEmpty() && entry.key.compare(key, Qt::CaseInsensitive) == 0) return &entry;
    }
    return nullptr;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const Entry* entry = FindEntry(section, key);
    return entry ? entry->value : defaultValue;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    const Entry* entry = FindEntry(section, key);
    if (!entry) return defaultValue;
    bool ok = false;
    // toInt() fails on text such as "0x10" or "5 mm" and on a number too large for int, so these
    // give the default and not a partial value.
    const int value = entry->value.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const
{
    return FindEntry(section, key) != nullptr;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    const QByteArray raw = (key + QLatin1Char('=') + value).toUtf8();
    if (auto* entry = const_cast<Entry*>(FindEntry(section, key))) {
        entry->value = value;
        // raw must follow value, as Serialize() writes raw alone. The key keeps the file's
        // spelling, but blanks around "=" go: writing 6 to "port" turns "Port = 5" into "Port=6".
        entry->raw = (entry->key + QLatin1Char('=') + value).toUtf8();
        return;
    }
    Section* target = FindSection(section);
    if (!target) {
        FSections.push_back(
            Section{section, true, (QLatin1Char('[') + section + QLatin1Char(']')).toUtf8(), FCrLf, {}});
        // Taken only after push_back(), which may move all the sections.
        target = &FSections.back();
    }
    // A new key goes after the last line of content, before the blank lines that
    // separate this section from the next.
    auto at = target->entries.end();
    // With the lines "a=1", "" and "" the walk stops behind "a=1", and the new key lands there. A
    // comment has an empty key too, but its raw text is not blank, so it ends the walk.
    while (at != target->entries.begin() && std::prev(at)->key.isEmpty() && std::prev(at)->raw.trimmed().isEmpty())
        --at;
    target->entries.insert(at, Entry{key, value, raw, FCrLf});
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

QStringList IniFile::Sections() const
{
    QStringList names;
    for (const Section& section : FSections) {
        if (section.hasHeader) names << section.name;
    }
    return names;
}

QStringList IniFile::Keys(const QString& section) const
{
    QStringList keys;
    if (const Section* found = FindSection(section)) {
        for (const Entry& entry : found->entries) {
            if (!entry.key.isEmpty()) keys << entry.key;
        }
    }
    return keys;
}

QByteArray IniFile::Serialize() const
{
    QByteArray text;
    if (FBom) text += "\xEF\xBB\xBF";
    const auto end = [](bool crlf) { return crlf ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n"); };
    for (const Section& section : FSections) {
        if (section.hasHeader) text += section.rawHeader + end(section.crlf);
        for (const Entry& entry : section.entries) text += entry.raw + end(entry.crlf);
    }
    return text;
}

bool IniFile::UpdateFile()
{
    FLastError.clear();
    if (!FLoadError.isEmpty()) {
        FLastError = QStringLiteral("cannot write %1: %2").arg(FPath, FLoadError);
        return false;
    }
    // A missing file is not read-only, so UpdateFile() can create it. The test belongs here
    // because WriteFileAtomically does not refuse a file without write bits.
    if (IsReadOnlyFile(FPath)) {
        FLastError = QStringLiteral("cannot write %1: the file is read-only").arg(FPath);
        return false;
    }
    // The new text replaces the old file only once it is complete, so a failed write leaves
    // the old file as it was.
    QString error;
    if (!WriteFileAtomically(FPath, Serialize(), &error)) {
        FLastError = QStringLiteral("cannot write %1: %2").arg(FPath, error);
        return false;
    }
    return true;
}

}  // namespace zel::platform
