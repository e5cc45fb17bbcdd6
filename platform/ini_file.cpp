/*
 * Parses an INI text into sections and their lines, answers lookups from memory, and writes
 * everything back in one go. The constructor loads the file once; reads and writes after that work
 * on FSections alone, and changes reach the disk when UpdateFile is called. Each line keeps its
 * raw text beside the parsed key and value, so untouched lines go back out as they came in, apart
 * from their line ends. Lookups go through FindSection and FindEntry, which ignore case and take
 * the first match.
 */
#include "platform/ini_file.h"

#include "platform/files.h"

#include <QFile>
#include <QFileInfo>

namespace zel::platform {

namespace {

// Expects trimmed text, so an indented header counts too. "[]" passes and opens a section with an
// empty name.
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
    QFile file(FPath);
    if (FPath.isEmpty() || !file.open(QIODevice::ReadOnly)) return;
    QByteArray bytes = file.readAll();
    // The byte order mark is not kept: UpdateFile writes the file back without it.
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    Parse(QString::fromUtf8(bytes));
}

void IniFile::Parse(const QString& text)
{
    // This section without a header takes the lines before the first header and makes sure that
    // FSections.back() below always has something to return.
    FSections.push_back(Section{QString(), false, {}});
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();  // the final line end closes the last line, it opens none
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const QString trimmed = line.trimmed();
        if (IsHeader(trimmed)) {
            FSections.push_back(Section{trimmed.mid(1, trimmed.size() - 2).trimmed(), true, {}});
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        Entry entry{QString(), QString(), line};
        // Comments, blank lines and lines without "=" or without a key are kept as they are.
        if (!IsComment(trimmed) && equals > 0 && !line.left(equals).trimmed().isEmpty()) {
            // "Port = 80=a" splits at the first "=" into the key "Port" and the value "80=a",
            // while raw keeps the spacing as read. A line such as "=5" has no key and stays raw
            // only.
            entry.key = line.left(equals).trimmed();
            entry.value = line.mid(equals + 1).trimmed();
        }
        FSections.back().entries.push_back(entry);
    }
}

IniFile::Section* IniFile::FindSection(const QString& name)
{
    for (Section& section : FSections) {
        // The lines before the first header cannot be reached by name, not even by an empty one.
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
        // Kept lines have an empty key; without this check a lookup of an empty key would match a
        // comment.
        if (!entry.key.isEmpty() && entry.key.compare(key, Qt::CaseInsensitive) == 0) return &entry;
    }
    return nullptr;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const Entry* entry = FindEntry(section, key);
    // A key that is there with nothing after "=" gives the empty string, not the default.
    return entry ? entry->value : defaultValue;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    const Entry* entry = FindEntry(section, key);
    if (!entry) return defaultValue;
    bool ok = false;
    // The whole value must be a number that fits an int: "12" gives 12, while "12 ms" or "0x10"
    // gives the default.
    const int value = entry->value.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const
{
    return FindEntry(section, key) != nullptr;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    const QString raw = key + QLatin1Char('=') + value;
    if (auto* entry = const_cast<Entry*>(FindEntry(section, key))) {
        entry->value = value;
        // Keeps the key's spelling from the file but not the spacing: writing "2" to "port" turns
        // "Port = 1" into "Port=2".
        entry->raw = entry->key + QLatin1Char('=') + value;
        return;
    }
    Section* target = FindSection(section);
    if (!target) {
        FSections.push_back(Section{section, true, {}});
        // push_back may move the sections in memory, so the pointer is taken only after it.
        target = &FSections.back();
    }
    // A new key goes after the last line of content, before the blank lines that
    // separate this section from the next.
    auto at = target->entries.end();
    // With the lines "a=1", "", "" the walk stops behind "a=1", and the new key lands at index 1.
    // A comment is content too and stops the walk.
    while (at != target->entries.begin() && std::prev(at)->key.isEmpty() && std::prev(at)->raw.trimmed().isEmpty())
        --at;
    target->entries.insert(at, Entry{key, value, raw});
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
    QString text;
    for (const Section& section : FSections) {
        // Headers are rebuilt from the trimmed name, so "[ Main ]" comes back as "[Main]".
        if (section.hasHeader) text += QLatin1Char('[') + section.name + QLatin1String("]\n");
        for (const Entry& entry : section.entries) text += entry.raw + QLatin1Char('\n');
    }
    return text.toUtf8();
}

bool IniFile::UpdateFile()
{
    FLastError.clear();
    // Replacing a file by rename needs write permission on the folder only, so a read-only file
    // has to be turned away here.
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
