#pragma once
// A small INI file: keeps sections and keys it does not know, in their order and byte for
// byte (a BOM, CR LF ends, comments in another encoding such as Shift-JIS), and never loses
// the file on a failed write. Only a regular file of at most 64 KiB is read, and opening it
// never blocks (a FIFO at the name is refused, not waited on).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace zel::platform {

class IniFile {
public:
    // Loads the file when it exists; a missing or malformed file gives what could be read.
    explicit IniFile(QString path);

    static constexpr qint64 kMaxBytes = 64 * 1024;

    // Why the file that is there was not read (not a regular file, too large, unreadable);
    // empty when it was read or when there is none. Such a file is never written over.
    QString LoadError() const { return FLoadError; }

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
        QByteArray raw;  // the line as it is written, without its line end
        bool crlf = false;
    };
    struct Section {
        QString name;
        bool hasHeader = true;  // false for the lines before the first header
        QByteArray rawHeader;
        bool crlf = false;
        std::vector<Entry> entries;
    };

    void Load();
    void Parse(const QByteArray& bytes);
    Section* FindSection(const QString& name);
    const Section* FindSection(const QString& name) const;
    const Entry* FindEntry(const QString& section, const QString& key) const;
    QByteArray Serialize() const;

    QString FPath;
    std::vector<Section> FSections;
    bool FBom = false;
    bool FCrLf = false;  // new lines end like the file's first line
    QString FLoadError;
    QString FLastError;
};

}  // namespace zel::platform
