/*
 * Checks how the latency timer of a serial device is located, parsed and reported, and how the
 * answer to a low-latency request is worded. The first tests feed tables to plain functions. The
 * later ones open a real port on a pseudo-terminal, collect the debug lines sent during the open
 * and compare them with the value the port then holds. ZEL_SYSFS_ROOT steers where the timer is
 * looked for, so a fake tree has to be in place before the port is opened.
 */
#include "platform/serial/serial_latency.h"

#include "platform/serial/com_port.h"
#include "tests/support/qt_core_application.h"
#include "tests/support/scoped_env.h"
#include "tests/unit/platform/pty_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

namespace zel::platform {
namespace {

using test::ComDir;
using test::PtyPair;

// Every wait here ends on what it waits for; the deadline only bounds a fault, generously for a
// loaded machine.
constexpr int kDeadlineMs = 30000;

// ---- pure rules -------------------------------------------------------------

TEST(LatencyTimerPath, NamesTheAttributeOfTheDeviceBelowTheRoot)
{
    // The last part of the device path alone counts, so /dev/pts/3 becomes "3". A slash at the end
    // of the root is not doubled, and a device without a name gives an empty path instead of one
    // with a gap in it.
    struct Case {
        const char* root;
        const char* device;
        const char* path;
    } const cases[] = {
        {"/sys", "/dev/ttyUSB0", "/sys/class/tty/ttyUSB0/device/latency_timer"},
        {"/sys/", "/dev/ttyUSB12", "/sys/class/tty/ttyUSB12/device/latency_timer"},
        {"/tmp/fake", "/dev/pts/3", "/tmp/fake/class/tty/3/device/latency_timer"},
        {"/sys", "/dev/ttyACM0", "/sys/class/tty/ttyACM0/device/latency_timer"},
        {"/sys", "", ""},
        {"/sys", "/dev/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " " + c.device);
        EXPECT_EQ(LatencyTimerPath(QString::fromLatin1(c.root), QString::fromLatin1(c.device)),
                  QString::fromLatin1(c.path));
    }
}

TEST(LatencyTimerValue, OnlyACountOfMillisecondsIsTaken)
{
    // -1 stands for no value, which leaves 0 free as a real reading. Space around the number is
    // dropped, but a sign, a unit, a hex prefix or a space inside spoils it, and 99999999999 does
    // not fit an int.
    struct Case {
        const char* text;
        int ms;
    } const cases[] = {
        {"16\n", 16},          {"1\n", 1},     {"0\n", 0},   {" 2 \n", 2},
        {"255", 255},          {"", -1},       {"\n", -1},   {"-1\n", -1},
        {"+5\n", -1},          {"16ms\n", -1}, {"0x10", -1}, {"1 6", -1},
        {"99999999999\n", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseLatencyTimer(QByteArray(c.text)), c.ms);
    }
}

TEST(SysfsRootChoice, TheEnvironmentCanPointElsewhere)
{
    // An empty variable counts as an unset one, so the root does not become an empty path.
    struct Case {
        std::optional<std::string> value;
        const char* root;
    } const cases[] = {{std::nullopt, "/sys"}, {"", "/sys"}, {"/tmp/fake-sys", "/tmp/fake-sys"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("<unset>"));
        const zel::test::ScopedEnv root("ZEL_SYSFS_ROOT", c.value);
        EXPECT_EQ(SysfsRoot(), QString::fromLatin1(c.root));
    }
}

// A driver that grants the flag cannot be had in a test; its line is checked here.
TEST(LowLatencyAnswer, SaysWhatTheDriverDid)
{
    using TOutcome = TLowLatencyRequest::TOutcome;
    // The requests below give the outcome, then the call concerned, then the system's error text.
    const QString device = QStringLiteral("/dev/ttyUSB0");
    EXPECT_EQ(LowLatencyLine(device, {TOutcome::Granted, {}, {}}), QStringLiteral("Low latency set on /dev/ttyUSB0"));
    EXPECT_EQ(LowLatencyLine(device, {TOutcome::Refused, QStringLiteral("TIOCSSERIAL"),
                                      QStringLiteral("Operation not permitted")}),
              QStringLiteral("Low latency not supported on /dev/ttyUSB0: TIOCSSERIAL refused "
                             "(Operation not permitted)"));
    // Refused without an error text is a case of its own: the call went through, but the flag was
    // not there afterwards.
    EXPECT_EQ(LowLatencyLine(device, {TOutcome::Refused, QStringLiteral("TIOCSSERIAL"), {}}),
              QStringLiteral("Low latency not supported on /dev/ttyUSB0: TIOCSSERIAL accepted but did "
                             "not keep the flag"));
    EXPECT_TRUE(LowLatencyLine(device, {}).isEmpty()) << "nothing to say where there is no such request";
}

// ---- the port on a real pseudo-terminal --------------------------------------

// A fake sysfs tree named by ZEL_SYSFS_ROOT for the lifetime of the object.
class FakeSysfs {
public:
    // Has to be spelled out, since declaring the copy constructor takes away the implicit default
    // one.
    FakeSysfs() = default;
    // The object owns a folder and a setting of the whole process, so there must not be two that
    // both undo them.
    FakeSysfs(const FakeSysfs&) = delete;
    FakeSysfs& operator=(const FakeSysfs&) = delete;

    // Where the driver of the named tty would show its latency timer.
    QString TimerPath(const QString& ttyName) const
    {
        return QDir(dir_.path()).filePath(QStringLiteral("class/tty/%1/device/latency_timer").arg(ttyName));
    }
    // False if the folders, the file or the full text could not be written. QFile does not create
    // missing parents, hence mkpath first; the file is closed when f goes out of scope.
    bool SetTimer(const QString& ttyName, const QByteArray& text) const
    {
        const QString path = TimerPath(ttyName);
        if (!QDir().mkpath(QFileInfo(path).path())) return false;
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    }

private:
    // Must stay above env_, whose initializer uses its path. Members are destroyed in reverse, so
    // the variable is let go before the folder is removed.
    QTemporaryDir dir_;
    zel::test::ScopedEnv env_{"ZEL_SYSFS_ROOT", QFile::encodeName(dir_.path()).toStdString()};
};

class LowLatencyOnPty : public test::PortOnPty {
protected:
    // The debug lines of one open, which must succeed.
    QStringList OpenAndCollectLines()
    {
        QStringList lines;
        const auto connection =
            QObject::connect(&port, &TComPort::DebugLine, [&](const QString& line) { lines.append(line); });
        const bool opened = port.Open();
        // The lambda refers to the local list, so the connection must not outlive this function; a
        // line sent later would write to a list that is gone.
        QObject::disconnect(connection);
        EXPECT_TRUE(opened) << port.LastError().toStdString();
        return lines;
    }

    // The hint and the complaint about an unreadable timer must contain these words too, or the
    // line counts expected below would not be met.
    static QStringList TimerLines(const QStringList& lines) { return lines.filter(QStringLiteral("Latency timer")); }
};

TEST_F(LowLatencyOnPty, RefusalIsNotedAndThePortStillWorks)
{
    const QStringList lines = OpenAndCollectLines();
    // TIOCGSERIAL, which reads the settings, is refused first, so TIOCSSERIAL is not what the line
    // names. The error text is built from ENOTTY to match the wording of the system the test runs
    // on.
    const QString refusal = QStringLiteral("Low latency not supported on %1: TIOCGSERIAL refused (%2)")
                                .arg(pty.SlavePath(), qt_error_string(ENOTTY));
    EXPECT_TRUE(lines.contains(refusal)) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("Low latency set")).isEmpty()) << "a pty grants nothing";
    EXPECT_TRUE(TimerLines(lines).isEmpty()) << "a pty has no latency timer";
    EXPECT_EQ(port.LatencyTimerMs(), -1);

    ASSERT_TRUE(port.Connected());
    // The bytes include 0x00 and 0x0D and are compared one for one, so a terminal layer that
    // changed or dropped any of them would show.
    const uint8_t frame[] = {0x02, 0x00, 0x30, 0x00, 0x03, 0x35, 0x0D};
    ASSERT_EQ(port.Write(frame, sizeof frame), static_cast<int>(sizeof frame));
    EXPECT_EQ(pty.ReadMasterOnce(kDeadlineMs), std::vector<uint8_t>(frame, frame + sizeof frame));
    ASSERT_TRUE(pty.WriteMaster({0x06}));
    // Runs the event loop while waiting, and returns as soon as the byte has been counted.
    EXPECT_TRUE(QTest::qWaitFor([&] { return port.InputCount() == 1; }, kDeadlineMs));
}

// The pty stands in for an adapter: the fake tree gives it a latency timer under
// its own name ("3" for /dev/pts/3), so the whole path from open to line runs.
TEST_F(LowLatencyOnPty, LatencyTimerIsReadAndAHintGivenWhenAbove1Ms)
{
    const QString name = QFileInfo(pty.SlavePath()).fileName();
    struct Case {
        const char* label;
        // With nullopt no file is made, which differs from a file with unusable text: the first
        // gives no line at all, the second one line of complaint, and both leave the value at -1.
        std::optional<QByteArray> attribute;  // nullopt: the device has none
        int ms;
        bool hint;
        bool unreadable;
    } const cases[] = {
        {"default 16 ms", QByteArray("16\n"), 16, true, false},
        {"set by the udev rule", QByteArray("1\n"), 1, false, false},
        {"no holding at all", QByteArray("0\n"), 0, false, false},
        {"a pty or an ACM device", std::nullopt, -1, false, false},
        {"not a number", QByteArray("fast\n"), -1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Made anew for each row and before the open, so no row sees the attribute of the one
        // before.
        FakeSysfs sysfs;
        const QString path = sysfs.TimerPath(name);
        if (c.attribute) {
            ASSERT_TRUE(sysfs.SetTimer(name, *c.attribute));
        }

        const QStringList lines = TimerLines(OpenAndCollectLines());
        EXPECT_EQ(port.LatencyTimerMs(), c.ms);
        const QString all = lines.join(QLatin1Char('\n'));
        if (!c.attribute) {
            EXPECT_TRUE(lines.isEmpty()) << all.toStdString();
        } else if (c.unreadable) {
            ASSERT_EQ(lines.size(), 1) << all.toStdString();
            EXPECT_TRUE(lines[0].contains(QStringLiteral("cannot be read"))) << all.toStdString();
            EXPECT_TRUE(lines[0].contains(path)) << all.toStdString();
        } else {
            // 16 ms gives the reading and a hint; 1 ms and 0 ms give the reading alone.
            ASSERT_EQ(lines.size(), c.hint ? 2 : 1) << all.toStdString();
            EXPECT_EQ(
                lines[0],
                QStringLiteral("Latency timer of %1: %2 ms (%3)").arg(pty.SlavePath(), QString::number(c.ms), path));
            if (c.hint) {
                EXPECT_TRUE(lines[1].contains(QStringLiteral("60-zel-serial-low-latency.rules"))) << all.toStdString();
                // The hint ends with the path, with nothing after it, so the command can be copied
                // as it stands.
                EXPECT_TRUE(lines[1].endsWith(QStringLiteral("echo 1 | sudo tee ") + path)) << all.toStdString();
            }
        }
        EXPECT_TRUE(port.Connected());
        // Closed so that the next row starts with a fresh open.
        port.Close();
    }
}

// The timer is only read: the attribute keeps its value and time stamp.
TEST_F(LowLatencyOnPty, LatencyTimerIsNeverWritten)
{
    FakeSysfs sysfs;
    const QString name = QFileInfo(pty.SlavePath()).fileName();
    ASSERT_TRUE(sysfs.SetTimer(name, "16\n"));
    const QString path = sysfs.TimerPath(name);
    // Read-only for everybody, yet the open must succeed and report 16. Root is not held back by
    // these bits, which is why the text and the time stamp are compared as well.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QDateTime before = QFileInfo(path).lastModified();

    OpenAndCollectLines();
    EXPECT_EQ(port.LatencyTimerMs(), 16);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("16\n"));
    EXPECT_EQ(QFileInfo(path).lastModified(), before);
}

// A later open of a device without a timer does not keep the last one's value.
TEST_F(LowLatencyOnPty, ReopenForgetsTheLastValue)
{
    {
        // At the end of this block the fake tree and its variable are gone, so the second open
        // finds no timer. The port is not closed in between: Open has to succeed on a port that is
        // already open, and to reset the 16 to -1.
        FakeSysfs sysfs;
        ASSERT_TRUE(sysfs.SetTimer(QFileInfo(pty.SlavePath()).fileName(), "16\n"));
        OpenAndCollectLines();
        ASSERT_EQ(port.LatencyTimerMs(), 16);
    }
    OpenAndCollectLines();
    EXPECT_EQ(port.LatencyTimerMs(), -1);
}

}  // namespace
}  // namespace zel::platform
