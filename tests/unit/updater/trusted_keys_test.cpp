// The keys a copy of the program trusts: the key files of its folders, each parsed; a file
// that is no minisign public key is named in a note and trusts nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/support/paths.h"
#include "tests/support/scoped_env.h"
#include "updater/core/minisign.h"
#include "updater/release/trusted_keys.h"

namespace {

using zel::test::ScopedEnv;

TEST(TrustedKeys, KeyFilesBecomeKeysAndTheRestNotes)
{
    QFile real(zel::test::SourceFile(QStringLiteral("tests/unit/updater/minisign/key.pub")));
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    zel::platform::ReleaseKeyFiles files;
    files.folders = {QStringLiteral("/k")};
    files.notes = {QStringLiteral("a note from the folder")};
    files.files = {{QStringLiteral("/k/real.pub"), real.readAll()},
                   {QStringLiteral("/k/secret.pub"), "untrusted comment: minisign encrypted secret key\nRWQAAEIy\n"}};
    const zel::release::TrustedKeys keys = zel::release::ParseTrustedKeys(files);
    ASSERT_EQ(keys.keys.size(), 1u);
    EXPECT_EQ(zel::minisign::KeyIdText(keys.keys[0].keyId), "32316FCB0504F552");
    EXPECT_EQ(keys.folders, files.folders);
    ASSERT_EQ(keys.notes.size(), 2);
    EXPECT_EQ(keys.notes[0], files.notes[0]);
    EXPECT_TRUE(keys.notes[1].startsWith(
        QStringLiteral("release key file /k/secret.pub ignored: not a minisign public key (key line")))
        << keys.notes[1].toStdString();
}

// This test program is not installed, so its user's folder counts, as for a build folder.
TEST(TrustedKeys, TheRunningProgramReadsItsFolders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ScopedEnv root("ZEL_INSTALL_ROOT", dir.filePath(QStringLiteral("root")).toStdString());
    const ScopedEnv config("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toStdString());
    const QString user = dir.filePath(QStringLiteral("config/NORVEK/release-keys"));
    ASSERT_TRUE(QDir().mkpath(user));
    ASSERT_TRUE(QFile::copy(zel::test::SourceFile(QStringLiteral("tests/unit/updater/minisign/other.pub")),
                            user + QStringLiteral("/other.pub")));
    QFile::setPermissions(user + QStringLiteral("/other.pub"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);

    const zel::release::TrustedKeys keys = zel::release::LoadTrustedKeys();
    ASSERT_EQ(keys.keys.size(), 1u);
    EXPECT_EQ(zel::minisign::KeyIdText(keys.keys[0].keyId), "E5575F4C7EC41ECB");
    EXPECT_EQ(keys.folders, (QStringList{dir.filePath(QStringLiteral("root/etc/NORVEK/release-keys")), user}));
    EXPECT_TRUE(keys.notes.isEmpty()) << keys.notes.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
