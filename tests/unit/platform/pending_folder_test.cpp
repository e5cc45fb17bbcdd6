// The line's pending work on disk: a folder of the process's own, held while it lives; a start
// claims only folders nobody holds (a line that is gone), never one a running line holds, nor a
// link or a name of another kind; runs in the order they were made, their files written whole
// and read back with their times; a folder that holds no run goes when it is let go.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/files/pending_folder.h"

namespace {

using zel::platform::PendingFolder;

class PendingFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Parent() const { return dir.filePath("line-pending"); }
    QStringList Folders() const
    {
        return QDir(Parent()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

    QTemporaryDir dir;
};

TEST_F(PendingFolderTest, OwnFolderHoldsRunsAndGoesWhenEmpty)
{
    QString error;
    std::unique_ptr<PendingFolder> own = PendingFolder::MakeOwn(Parent(), &error);
    ASSERT_TRUE(own) << error.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(Parent()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the readers' records are nobody else's";
    EXPECT_TRUE(QFileInfo(own->Path()).fileName().startsWith(QString::number(::getpid()) + "-"));
    EXPECT_TRUE(own->Empty());

    const QString first = own->NewRun(&error);
    const QString second = own->NewRun(&error);
    ASSERT_FALSE(second.isEmpty()) << error.toStdString();
    EXPECT_EQ(own->Runs(), (QStringList{first, second}));
    EXPECT_TRUE(first.endsWith("/run-000001"));
    ASSERT_TRUE(PendingFolder::WriteFile(first, "run.json", "{\"port\":3}", &error)) << error.toStdString();
    const std::optional<zel::platform::PendingFile> read = PendingFolder::ReadFile(first, "run.json");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->data, QByteArray("{\"port\":3}"));
    EXPECT_TRUE(read->modified.isValid());
    EXPECT_FALSE(PendingFolder::ReadFile(first, "COM3.json").has_value());
    ASSERT_TRUE(QDir().mkpath(first + "/COM4.json"));
    EXPECT_FALSE(PendingFolder::ReadFile(first, "COM4.json").has_value()) << "a folder is no file";

    EXPECT_TRUE(PendingFolder::RemoveRun(first));
    EXPECT_TRUE(PendingFolder::RemoveRun(second));
    EXPECT_TRUE(own->Empty());
    const QString path = own->Path();
    own.reset();
    EXPECT_FALSE(QFileInfo::exists(path)) << "an empty folder goes with its process";
}

// A running line's folder is never claimed, by another start of this process or of another;
// once its line is gone (here: its object, as the kernel lets go of a killed process's lock) a
// start claims it, and its runs are there to be recovered.
TEST_F(PendingFolderTest, OnlyFoldersNobodyHoldsAreClaimed)
{
    QString error;
    std::unique_ptr<PendingFolder> running = PendingFolder::MakeOwn(Parent(), &error);
    ASSERT_TRUE(running) << error.toStdString();
    const QString run = running->NewRun(&error);
    ASSERT_TRUE(PendingFolder::WriteFile(run, "run.json", "{}", &error));
    EXPECT_TRUE(PendingFolder::ClaimLeft(Parent()).empty()) << "held by a running line";

    // Another process starting now claims nothing either.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(PendingFolder::ClaimLeft(Parent()).empty() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process claimed a held folder";

    // Gone, with a run left in it: claimed, its run listed; a second claim finds it held.
    const QString path = running->Path();
    running.reset();
    ASSERT_TRUE(QFileInfo(path).isDir()) << "a folder with a run left stays";
    std::vector<std::unique_ptr<PendingFolder>> claimed = PendingFolder::ClaimLeft(Parent());
    ASSERT_EQ(claimed.size(), 1u);
    EXPECT_EQ(claimed[0]->Path(), path);
    EXPECT_EQ(claimed[0]->Runs(), QStringList{run});
    EXPECT_TRUE(PendingFolder::ClaimLeft(Parent()).empty()) << "held by the start that claimed it";
    // A new own folder while a claim is held: a folder of its own, never the claimed one.
    std::unique_ptr<PendingFolder> next = PendingFolder::MakeOwn(Parent(), &error);
    ASSERT_TRUE(next);
    EXPECT_NE(next->Path(), path);
    // Recovered: the claimed folder goes once it is let go.
    EXPECT_TRUE(PendingFolder::RemoveRun(run));
    claimed.clear();
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(PendingFolderTest, ClaimsOnlyFoldersOfItsOwnNaming)
{
    ASSERT_TRUE(QDir().mkpath(Parent()));
    const QString elsewhere = dir.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere + "/run-000001"));
    ASSERT_EQ(
        ::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(Parent() + "/77-abcdef").constData()), 0);
    ASSERT_TRUE(QDir().mkpath(Parent() + "/notes"));
    ASSERT_TRUE(QFile(Parent() + "/78-abcdef").open(QIODevice::WriteOnly));
    ASSERT_TRUE(QDir().mkpath(Parent() + "/79-abcdef/run-000001"));
    const std::vector<std::unique_ptr<PendingFolder>> claimed = PendingFolder::ClaimLeft(Parent());
    ASSERT_EQ(claimed.size(), 1u);
    EXPECT_EQ(QFileInfo(claimed[0]->Path()).fileName(), "79-abcdef");
    EXPECT_TRUE(QFileInfo::exists(elsewhere + "/run-000001")) << "nothing reached through a link";
}

TEST_F(PendingFolderTest, RefusesAParentThatIsNoFolder)
{
    ASSERT_TRUE(QFile(Parent()).open(QIODevice::WriteOnly));
    QString error;
    EXPECT_FALSE(PendingFolder::MakeOwn(Parent(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(PendingFolder::ClaimLeft(Parent()).empty());
}

TEST_F(PendingFolderTest, ProcessAlive)
{
    EXPECT_TRUE(PendingFolder::ProcessAlive(::getpid()));
    EXPECT_FALSE(PendingFolder::ProcessAlive(0));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(PendingFolder::ProcessAlive(child)) << "an ended and reaped process";
}

}  // namespace
