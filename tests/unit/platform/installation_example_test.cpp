// The example installation file the package carries: copied as it stands it must open no
// reader (every value empty, so the update stops before touching one), and each form it
// shows in an "e.g." line must be one the programs accept.
#include "platform/files/installation.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zel::platform;

namespace {

// The variable must be set by whoever runs the tests. Without it the path starts at "/packaging",
// and the Found() check fails and prints it.
QString ExamplePath()
{
    return qEnvironmentVariable("ZEL_SOURCE_DIR") + "/packaging/examples/installation.ini";
}

QString ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The getters return optionals, so this asks whether a value is present, not what it is: a seed of
// 0 would count too.
bool AnyValue(const Installation& inst)
{
    return inst.ProgramModeCode() || inst.IdCode1() || inst.IdCode2() || inst.HandshakeSeed(0) ||
           inst.HandshakeSeed(1) || inst.TCPServAddr();
}

TEST(InstallationExample, AsShippedItHoldsNoValue)
{
    const Installation inst = Installation::LoadFrom({ExamplePath()});
    ASSERT_TRUE(inst.Found()) << ExamplePath().toStdString();
    EXPECT_FALSE(AnyValue(inst));
    // An absent key gives no value either, so the raw text is searched as well, to prove that each
    // key stands there with nothing after the equals sign.
    const QString text = ReadText(ExamplePath());
    for (const char* key :
         {"ProgramModeCode", "IdCode1", "IdCode2", "HandshakeSeed0", "HandshakeSeed1", "TCPServAddr"}) {
        const QRegularExpression emptyKey(QStringLiteral("^%1=$").arg(key), QRegularExpression::MultilineOption);
        EXPECT_TRUE(emptyKey.match(text).hasMatch()) << key << " is not there to fill in";
    }
}

TEST(InstallationExample, EveryShownFormIsAccepted)
{
    const QString text = ReadText(ExamplePath());
    const QRegularExpression shown(QStringLiteral("^;\\s+e\\.g\\.\\s+(\\w+=\\S+)$"),
                                   QRegularExpression::MultilineOption);
    QString filled = QStringLiteral("[Installation]\n");
    for (auto it = shown.globalMatch(text); it.hasNext();) filled += it.next().captured(1) + '\n';

    QTemporaryDir dir;
    const QString path = dir.filePath("filled.ini");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(filled.toUtf8());
    // Closing flushes the buffered text, which LoadFrom must find on disk.
    file.close();
    const Installation inst = Installation::LoadFrom({path});
    EXPECT_TRUE(inst.ProgramModeCode().has_value()) << filled.toStdString();
    EXPECT_TRUE(inst.IdCode1().has_value()) << filled.toStdString();
    EXPECT_TRUE(inst.IdCode2().has_value()) << filled.toStdString();
    EXPECT_TRUE(inst.HandshakeSeed(0).has_value()) << filled.toStdString();
    EXPECT_TRUE(inst.HandshakeSeed(1).has_value()) << filled.toStdString();
    EXPECT_TRUE(inst.TCPServAddr().has_value()) << filled.toStdString();
}

}  // namespace
