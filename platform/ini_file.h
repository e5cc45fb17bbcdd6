#pragma once
// A small INI file: keeps sections and keys it does not know, in their order,
// and never loses the file on a failed write.
#include <QString>
#include <QStringList>
#include <vector>

namespace zel::platform {

class IniFile {
public:
    // Loads the file when it exists; a missing or malformed file gives what could be read.
    explicit IniFile(QString path);

    QString FileName() const { return FPath; }

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // Decimal integer; a missing or malformed value gives the default.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    bool ValueExists(const QString& section, const QString& key) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);

    QStringList Sections() const;
    QStringList Keys(const QString& section) const;

    // Writes all sections back (temporary file, then rename). False on failure, with
    // LastError() saying why; the old file is then untouched.
    bool UpdateFile();
    QString LastError() const { return FLastError; }

private:
    struct Entry {
        QString key;  // empty for a line kept as it was (comment or unparsable text)
        QString value;
        QString raw;
    };
    struct Section {
        QString name;
        bool hasHeader = true;  // false for the lines before the first header
        std::vector<Entry> entries;
    };

    void Load();
    void Parse(const QString& text);
    Section* FindSection(const QString& name);
    const Section* FindSection(const QString& name) const;
    const Entry* FindEntry(const QString& section, const QString& key) const;
    QByteArray Serialize() const;

    QString FPath;
    std::vector<Section> FSections;
    QString FLastError;
};

}  // namespace zel::platform
