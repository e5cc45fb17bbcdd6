// An installation file that every user may read is reported once per process in the log,
// with the commands that close it; the values are still used. A test program of its own,
// as the once-per-process report would otherwise depend on the other tests' files.
#include "platform/files/installation.h"
#include "platform/log/log_mirror.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zel::platform;

namespace {

// Uses EXPECT, as ASSERT can't be used in a function that returns a value. The mode is set
// explicitly at the end, so the umask has no say in it.
QString WriteInstallation(const QTemporaryDir& dir, const QString& name, QFileDevice::Permissions mode)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[Installation]\nTCPServAddr=10.3.3.3\n");
    file.close();
    EXPECT_TRUE(QFile::setPermissions(path, mode));
    return path;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What one load writes to standard output.
QString LoadAndCapture(const QString& path)
{
    // Each capture must be ended by GetCapturedStdout before another can start, so the load sits
    // between the two calls and the checks come after.
    testing::internal::CaptureStdout();
    const Installation inst = Installation::LoadFrom({path});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(inst.TCPServAddr(), QString("10.3.3.3")) << "the values are used whatever the mode";
    return QString::fromStdString(out);
}

TEST(InstallationMode, FileReadableByAllIsReportedOnceInTheLog)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("ZELFWUpdate.log");
    LogMirror::Open(log);
    // Owner read and write plus group read is 0640; adding ReadOther below makes it 0644.
    const auto ownerGroup = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    const QString closed = WriteInstallation(dir, "closed.ini", ownerGroup);
    const QString open = WriteInstallation(dir, "open.ini", ownerGroup | QFileDevice::ReadOther);
    const QString alsoOpen = WriteInstallation(dir, "also open.ini", ownerGroup | QFileDevice::ReadOther);

    // The closed file is loaded first. Later in the test its silence would prove nothing, as the
    // one report would already have been made.
    EXPECT_EQ(LoadAndCapture(closed), "") << "0640 is what the README asks for";
    EXPECT_EQ(LoadAndCapture(open), ReadableByAllWarning(open) + "\n");
    EXPECT_EQ(LoadAndCapture(open), "") << "once per process";
    EXPECT_EQ(LoadAndCapture(alsoOpen), "") << "once per process, whichever file";
    LogMirror::Close();

    const QByteArray logged = ReadAll(log);
    // The log must hold the whole warning exactly once, although this file was loaded twice and a
    // second open file came after it.
    EXPECT_EQ(logged.count(ReadableByAllWarning(open).toUtf8()), 1) << logged.toStdString();
    EXPECT_FALSE(logged.contains("closed.ini"));
}

TEST(InstallationMode, WarningNamesTheFileAndCommandsAShellTakesAsTheyStand)
{
    struct Case {
        const char* path;
        const char* commands;
    };
    // A plain path stays unquoted; one with a blank, a quote or a shell character goes into single
    // quotes, where $HOME and ; are ordinary text. A single quote can't stand inside such quotes,
    // so it becomes '\'' : close the quotes, add an escaped quote, open them again.
    const Case cases[] = {
        {"/etc/NORVEK/installation.ini",
         "chmod 640 /etc/NORVEK/installation.ini; chown root:dialout /etc/NORVEK/installation.ini"},
        {"/home/ab/My Config/installation.ini",
         "chmod 640 '/home/ab/My Config/installation.ini'; chown root:dialout '/home/ab/My Config/installation.ini'"},
        {"/tmp/it's.ini", R"(chmod 640 '/tmp/it'\''s.ini'; chown root:dialout '/tmp/it'\''s.ini')"},
        {"/tmp/$HOME;rm.ini", "chmod 640 '/tmp/$HOME;rm.ini'; chown root:dialout '/tmp/$HOME;rm.ini'"},
    };
    for (const Case& c : cases) {
        const QString warning = ReadableByAllWarning(QString::fromUtf8(c.path));
        // The sentence shows the path as it is; quoting applies to the commands alone.
        EXPECT_TRUE(warning.contains(QString::fromUtf8(c.path) + " can be read by every user"))
            << warning.toStdString();
        EXPECT_TRUE(warning.endsWith(QString::fromUtf8(c.commands))) << warning.toStdString();
    }
}

}  // namespace
