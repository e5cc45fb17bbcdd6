#include "platform/process/process_resources.h"

#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/log/log_mirror.h"
#include "tests/support/resources_at_exit.h"

using zel::platform::LogMirror;
using zel::platform::ReadProcessResources;

namespace {

// Every descriptor the program opens is counted, and only those: the count follows opens and
// closes one for one.
TEST(ProcessResources, OpenFilesFollowEachOpenAndClose)
{
    const int before = ReadProcessResources().openFiles;
    ASSERT_GE(before, 3) << "standard input, output and error at least";
    std::vector<int> opened;
    for (int i = 1; i <= 3; ++i) {
        opened.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        ASSERT_GE(opened.back(), 0);
        EXPECT_EQ(ReadProcessResources().openFiles, before + i);
    }
    for (int fd : opened) ::close(fd);
    EXPECT_EQ(ReadProcessResources().openFiles, before);
}

// The peak stays at the highest the process reached, after the memory is given back.
TEST(ProcessResources, PeakMemoryKeepsTheHighestUse)
{
    constexpr long kTouchedKiB = 64 * 1024;
    const long before = ReadProcessResources().peakMemoryKiB;
    ASSERT_GT(before, 0);
    {
        auto block = std::make_unique<char[]>(kTouchedKiB * 1024);
        std::memset(block.get(), 0x5A, kTouchedKiB * 1024);  // resident only once written
        EXPECT_GT(block[kTouchedKiB * 512], 0);
    }
    // Half the block as a margin for what the process had already given back before.
    EXPECT_GE(ReadProcessResources().peakMemoryKiB, before + kTouchedKiB / 2);
}

// The line goes to the log file only (never to the technician's terminal), and in the form
// the soak reads.
TEST(ProcessResources, AtExitLineGoesToTheLogFileOnlyInTheFormTheSoakReads)
{
    const QString line = zel::platform::ResourcesAtExitLine({14, 41084});
    const auto parsed = zel::test::ResourcesAtExitIn(line);
    ASSERT_EQ(parsed.size(), 1u) << line.toStdString();
    EXPECT_EQ(parsed[0].openFiles, 14);
    EXPECT_EQ(parsed[0].peakMemoryKiB, 41084);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ZELFWUpdate.log"));
    LogMirror::Open(path);
    testing::internal::CaptureStdout();
    zel::platform::RecordResourcesAtExit();
    const std::string terminal = testing::internal::GetCapturedStdout();
    LogMirror::Close();
    EXPECT_EQ(terminal, "");
    const auto recorded = zel::test::ResourcesAtExitInFile(path);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_TRUE(zel::test::Plausible(recorded[0]))
        << recorded[0].openFiles << " files, " << recorded[0].peakMemoryKiB << " KiB";
}

}  // namespace
