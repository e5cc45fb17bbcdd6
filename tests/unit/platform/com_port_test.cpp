/*
 * Exercises the serial port component, first its conversions between codes, errors and texts, then
 * a TComPort opened as COM5 on a pseudo-terminal, with the test playing the device on the master
 * side. Settings go in through setters and are read back from the slave side, and bytes sent at
 * one end are compared at the other. Received bytes, errors and notes come as Qt signals, so tests
 * that wait for arrivals or a hang-up turn the event loop, while the write tests read the master
 * without turning it. The last group opens ports that must be refused and compares the message
 * left in LastError.
 */
#include "platform/serial/com_port.h"

#include "tests/support/qt_core_application.h"
#include "tests/support/wait_for.h"
#include "tests/unit/platform/pty_fixture.h"
#include "platform/serial/device_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <numeric>

namespace zel::platform {
namespace {

using test::ComDir;
using test::PtyPair;

// Every wait here ends on what it waits for; the deadline only bounds a fault, generously for a
// loaded machine.
constexpr int kDeadlineMs = 30000;

// ---- pure rules -------------------------------------------------------------

TEST(BaudRateText, ConvertsBothWays)
{
    // Blanks around a number are ignored, but the rest must be exactly a listed rate. "115200bps"
    // is not cut down to 115200, and 117647 is a good number without a code, so both give
    // brCustom.
    struct Case {
        const char* text;
        TBaudRate code;
    } const cases[] = {
        {"110", TBaudRate::br110},          {"9600", TBaudRate::br9600},     {"14400", TBaudRate::br14400},
        {"19200", TBaudRate::br19200},      {"56000", TBaudRate::br56000},   {"57600", TBaudRate::br57600},
        {"115200", TBaudRate::br115200},    {"256000", TBaudRate::br256000}, {" 38400 ", TBaudRate::br38400},
        {"117647", TBaudRate::brCustom},    {"", TBaudRate::brCustom},       {"fast", TBaudRate::brCustom},
        {"115200bps", TBaudRate::brCustom}, {"0", TBaudRate::brCustom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToBaudRate(QString::fromLatin1(c.text)), c.code);
        // brCustom stands for many texts and cannot be turned back into the one it came from. For
        // the named codes the way back gives the bare number: " 38400 " returns as "38400", hence
        // the trim.
        if (c.code != TBaudRate::brCustom) {
            EXPECT_EQ(BaudRateToStr(c.code), QString::fromLatin1(c.text).trimmed());
        }
    }
    // The code alone carries no rate, so its value is 0; the real one is set apart, with
    // SetCustomBaudRate.
    EXPECT_EQ(BaudRateToStr(TBaudRate::brCustom), QStringLiteral("Custom"));
    EXPECT_EQ(BaudRateValue(TBaudRate::brCustom), 0);
}

TEST(ComErrorText, NamesEachErrorOfTheSet)
{
    EXPECT_EQ(ComErrorsToStr(0), QString());
    EXPECT_EQ(ComErrorsToStr(ceFrame), QStringLiteral("Frame error"));
    // The set is a bit mask and keeps no order of its own, so the order of the names in the text
    // is fixed by ComErrorsToStr.
    EXPECT_EQ(ComErrorsToStr(ceRxParity | ceOverrun | ceIO), QStringLiteral("Parity error, Overrun error, I/O error"));
    // A bit without a name is shown in hexadecimal after the known ones instead of being dropped,
    // so no error goes unseen.
    EXPECT_EQ(ComErrorsToStr(ceTxFull | 0x100u), QStringLiteral("Transmit buffer full, Unknown error 0x100"));
}

TEST(ComErrorText, PortFailuresMapToErrorSets)
{
    EXPECT_EQ(ComErrorsOf(QSerialPort::NoError), 0u);
    // A timeout is no fault of the line and gives the same empty set as NoError.
    EXPECT_EQ(ComErrorsOf(QSerialPort::TimeoutError), 0u);
    // This is the error Qt reports when a device is pulled out; DeviceThatVanishesClosesThePort
    // relies on it arriving as ceIO.
    EXPECT_EQ(ComErrorsOf(QSerialPort::ResourceError), ceIO);
    EXPECT_EQ(ComErrorsOf(QSerialPort::ReadError), ceIO);
    EXPECT_EQ(ComErrorsOf(QSerialPort::UnsupportedOperationError), ceMode);
}

TEST(OpenFailureMessage, SaysWhatIsWrongAndWithWhichDevice)
{
    // Only the start and the group name are compared here, which leaves the advice between them
    // free to be reworded.
    const QString denied =
        OpenFailureText(QStringLiteral("COM3"), QStringLiteral("/dev/ttyUSB0"), TOpenFailure::PermissionDenied, {});
    EXPECT_TRUE(denied.startsWith(QStringLiteral("COM3: permission denied on /dev/ttyUSB0")));
    EXPECT_TRUE(denied.contains(QStringLiteral("dialout"))) << denied.toStdString();

    // NoDevice has two wordings, chosen by the path: an empty one means that nothing is assigned
    // to the name, a given one that the assigned device is missing.
    EXPECT_EQ(OpenFailureText(QStringLiteral("COM0"), {}, TOpenFailure::NoDevice, {}),
              QStringLiteral("COM0: no serial device is assigned to this port"));
    EXPECT_EQ(OpenFailureText(QStringLiteral("COM7"), QStringLiteral("/dev/ttyS6"), TOpenFailure::NoDevice, {}),
              QStringLiteral("COM7: the device /dev/ttyS6 does not exist"));
    EXPECT_EQ(OpenFailureText(QStringLiteral("COM4"), QStringLiteral("/dev/ttyACM0"), TOpenFailure::Busy,
                              QStringLiteral("locked")),
              QStringLiteral("COM4: /dev/ttyACM0 is in use by another program (locked)"));
    EXPECT_EQ(OpenFailureText(QStringLiteral("COM9"), QStringLiteral("/dev/null"), TOpenFailure::NotSerial, {}),
              QStringLiteral("COM9: /dev/null is not a serial port"));
    EXPECT_EQ(ModemLinesNote(QStringLiteral("/dev/pts/3")), QStringLiteral("RTS/DTR not supported on /dev/pts/3"));
}

// The port box's added line: the cause in a person's words, the holder where it is known.
TEST(OpenFailureMessage, CauseLineOfThePortBox)
{
    struct Case {
        TOpenFailure why;
        QString holder;
        QString line;
    };
    // The holder is added in brackets only when it is known; without one the brackets go too.
    // NoDevice and HungUp share a line, since for the person at the box both mean that the device
    // is not there.
    const Case cases[] = {
        {TOpenFailure::PermissionDenied, {}, QStringLiteral("権限がありません（dialout グループ）")},
        {TOpenFailure::Busy, QStringLiteral("minicom, 4242"),
         QStringLiteral("他のプログラムが使用中です（minicom, 4242）")},
        {TOpenFailure::Busy, {}, QStringLiteral("他のプログラムが使用中です")},
        {TOpenFailure::NoDevice, {}, QStringLiteral("装置がありません")},
        {TOpenFailure::HungUp, {}, QStringLiteral("装置がありません")},
        {TOpenFailure::NotSerial, {}, QStringLiteral("シリアルポートではありません")},
        {TOpenFailure::Other, {}, QStringLiteral("オープン出来ない原因が分かりません")},
    };
    for (const Case& c : cases) EXPECT_EQ(OpenFailureCause(c.why, c.holder), c.line) << c.line.toStdString();
}

// ---- the component on a real pseudo-terminal --------------------------------

using ComPortOnPty = test::PortOnPty;

TEST_F(ComPortOnPty, OpensClosesAndReopens)
{
    EXPECT_FALSE(port.Connected());
    const uint8_t byte = 0x55;
    // Writing to a closed port is allowed and reports 0 bytes taken.
    EXPECT_EQ(port.Write(&byte, 1), 0);

    // Connected before Open, because the notes checked below are emitted while the port is being
    // opened.
    QSignalSpy debug(&port, &TComPort::DebugLine);
    ASSERT_TRUE(port.Open()) << port.LastError().toStdString();
    EXPECT_TRUE(port.Connected());
    EXPECT_EQ(port.DevicePath(), pty.SlavePath());
    // A pseudo-terminal has no modem lines and refuses low latency; both are noted, not fatal.
    ASSERT_EQ(debug.count(), 2);
    EXPECT_EQ(debug.at(0).at(0).toString(), ModemLinesNote(pty.SlavePath()));
    EXPECT_TRUE(debug.at(1).at(0).toString().startsWith(QStringLiteral("Low latency not supported on ")));

    port.Close();
    EXPECT_FALSE(port.Connected());
    // Closing twice must do no harm.
    port.Close();
    EXPECT_FALSE(port.Connected());

    ASSERT_TRUE(port.Open()) << port.LastError().toStdString();
    EXPECT_TRUE(port.Connected());
    EXPECT_TRUE(port.Open()) << "opening an open port reopens it";
    EXPECT_TRUE(port.Connected());
}

// A pseudo-terminal keeps no parity (the kernel clears it), so parity can only
// be checked not to stand in the way of opening; the rest of the line reads back.
TEST_F(ComPortOnPty, SetsTheFixedLineAndTheFlowControl)
{
    // The two flow fields hold the exact bits expected under their masks, so a mode that also
    // switched on the other kind of flow control would fail.
    struct Case {
        TParityBits parity;
        TFlowControl flow;
        tcflag_t softwareFlow;  // c_iflag
        tcflag_t hardwareFlow;  // c_cflag
    } const cases[] = {
        {TParityBits::prNone, TFlowControl::fcNone, 0, 0},
        {TParityBits::prOdd, TFlowControl::fcNone, 0, 0},
        {TParityBits::prEven, TFlowControl::fcSoftware, IXON | IXOFF, 0},
        {TParityBits::prMark, TFlowControl::fcNone, 0, 0},
        {TParityBits::prSpace, TFlowControl::fcHardware, 0, CRTSCTS},
    };
    for (const Case& c : cases) {
        // One number names the pair in a failure: parity in the tens, flow control in the units.
        SCOPED_TRACE(static_cast<int>(c.parity) * 10 + static_cast<int>(c.flow));
        port.SetParity(c.parity);
        port.SetFlowControl(c.flow);
        ASSERT_TRUE(port.Open()) << port.LastError().toStdString();
        const zel::pty::LineSettings t = pty.SlaveSettings();
        // CSIZE covers several bits, so the masked value is compared with CS8 as a whole. Eight
        // data bits and one stop bit (CSTOPB clear) hold whatever the parity and flow control.
        EXPECT_EQ(t.cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.cflag & CSTOPB, 0u);
        EXPECT_EQ(t.iflag & (IXON | IXOFF), c.softwareFlow);
        EXPECT_EQ(t.cflag & CRTSCTS, c.hardwareFlow);
        // This is the port's own record of the parity; it must keep what was set even though the
        // device does not.
        EXPECT_EQ(port.Parity(), c.parity);
        EXPECT_EQ(port.FlowControl(), c.flow);
        port.Close();
    }
}

TEST_F(ComPortOnPty, SpeedReachesTheDeviceAtOpenAndWhileOpen)
{
    // What decides the flag is whether termios has a constant for the rate, not whether TBaudRate
    // has a code. 14400 has a code but no constant and needs BOTHER, while 115200 given as a
    // custom rate is an ordinary one.
    struct Case {
        TBaudRate code;
        int custom;
        unsigned expected;
        bool customOnDevice;  // set with BOTHER, the kernel's arbitrary-rate flag
    } const cases[] = {
        {TBaudRate::br9600, 0, 9600, false},          {TBaudRate::br19200, 0, 19200, false},
        {TBaudRate::br57600, 0, 57600, false},        {TBaudRate::br115200, 0, 115200, false},
        {TBaudRate::brCustom, 115200, 115200, false}, {TBaudRate::brCustom, 117647, 117647, true},
        {TBaudRate::brCustom, 250000, 250000, true},  {TBaudRate::br14400, 0, 14400, true},
    };
    auto check = [this](const Case& c) {
        const zel::pty::LineSettings t = pty.SlaveSettings();
        EXPECT_EQ(t.ospeed, c.expected);
        // The flag is demanded only where the rate cannot be set without it; for the standard
        // rates the resulting speed is what counts.
        if (c.customOnDevice) {
            EXPECT_TRUE(t.customSpeed);
        }
        EXPECT_EQ(port.EffectiveBaudRate(), static_cast<int>(c.expected));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Set before the code, so that choosing brCustom finds the new rate and not the 0 left by
        // the case before.
        port.SetCustomBaudRate(c.custom);
        port.SetBaudRate(c.code);
        ASSERT_TRUE(port.Open()) << port.LastError().toStdString();
        check(c);
        port.Close();
    }

    // The second pass keeps the port open, so the setters themselves must bring the speed to the
    // device.
    ASSERT_TRUE(port.Open());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // On the step from 250000 to br14400 this sets 0 while brCustom is still in force, which
        // the port refuses, keeping its speed; the next call then brings 14400. The check
        // therefore comes after both calls.
        port.SetCustomBaudRate(c.custom);
        port.SetBaudRate(c.code);
        check(c);
    }
}

TEST_F(ComPortOnPty, SpeedTheDeviceRefusesFailsTheOpenAndIsReportedWhileOpen)
{
    port.SetBaudRate(TBaudRate::brCustom);
    // The setter accepts 0 while the port is closed; the rate is only judged when Open applies it.
    port.SetCustomBaudRate(0);
    EXPECT_FALSE(port.Open());
    EXPECT_FALSE(port.Connected());
    EXPECT_TRUE(port.LastError().startsWith(QStringLiteral("COM5: 0 bit/s"))) << port.LastError().toStdString();

    port.SetCustomBaudRate(117647);
    ASSERT_TRUE(port.Open()) << port.LastError().toStdString();
    // Created after the open, so that the notes made during opening do not count towards the
    // single line expected below.
    QSignalSpy debug(&port, &TComPort::DebugLine);
    port.SetCustomBaudRate(0);
    EXPECT_TRUE(port.LastError().startsWith(QStringLiteral("COM5: 0 bit/s"))) << port.LastError().toStdString();
    ASSERT_EQ(debug.count(), 1);
    EXPECT_EQ(debug.at(0).at(0).toString(), port.LastError());
    EXPECT_EQ(pty.SlaveSettings().ospeed, 117647u) << "the speed in force stays";
}

// The port would otherwise keep the frame until the event loop turns; the
// device must have all of it when Write returns, without any event processing.
TEST_F(ComPortOnPty, HandsTheWholeFrameToTheDeviceWithinWrite)
{
    ASSERT_TRUE(port.Open());
    // iota counts from 0 to 255 and wraps, ending at 43, so the frame holds every byte value.
    // Among them are 0x0A, 0x11 and 0x13, which terminal output processing or software flow
    // control could alter or swallow.
    std::vector<uint8_t> frame(300);
    std::iota(frame.begin(), frame.end(), uint8_t{0});
    ASSERT_EQ(port.Write(frame.data(), static_cast<int>(frame.size())), static_cast<int>(frame.size()));
    EXPECT_EQ(pty.ReadMasterOnce(kDeadlineMs), frame);
}

TEST_F(ComPortOnPty, ReportsReceivedBytesOnTheGuiThreadAsTheyArrive)
{
    ASSERT_TRUE(port.Open());
    std::vector<int> counts;
    std::vector<uint8_t> received;
    bool onGuiThread = true;
    // Connected without a receiver object, so the lambda runs in whichever thread emits the
    // signal; that is what gives the thread check below its meaning.
    QObject::connect(&port, &TComPort::RxChar, [&](int count) {
        // Once false it stays false, so a single call from another thread fails the test even if
        // later ones are right.
        onGuiThread = onGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        counts.push_back(count);
        std::vector<uint8_t> chunk(static_cast<size_t>(count));
        // The count is what is there to read, no more and no less.
        EXPECT_EQ(port.Read(chunk.data(), count), count);
        received.insert(received.end(), chunk.begin(), chunk.end());
    });

    // The pieces include 0x03, 0x0D, 0x11 and 0x13, which a terminal left in its usual mode would
    // take as interrupt, line end and flow control; they arrive unchanged only on a raw line.
    const std::vector<std::vector<uint8_t>> pieces = {
        {0x02, 0x00, 0x30}, {0x05}, {0x10, 0x11, 0x12, 0x13, 0x14, 0x03}, {0x5A, 0x0D}};
    std::vector<uint8_t> sent;
    for (const auto& piece : pieces) {
        ASSERT_TRUE(pty.WriteMaster(piece));
        sent.insert(sent.end(), piece.begin(), piece.end());
        // Each piece is seen before the next is sent, so the reply comes in several events.
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == sent.size(); }, kDeadlineMs));
    }
    EXPECT_TRUE(onGuiThread);
    EXPECT_EQ(received, sent);
    // One piece may come in more than one event, so the number of signals has only a lower bound.
    // Their sum is exact, because the handler empties the buffer each time: 3 + 1 + 6 + 2 = 12.
    EXPECT_GE(counts.size(), pieces.size());
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0), static_cast<int>(sent.size()));
}

TEST_F(ComPortOnPty, UnreadBytesStayCountedUntilRead)
{
    ASSERT_TRUE(port.Open());
    QSignalSpy rx(&port, &TComPort::RxChar);
    ASSERT_TRUE(pty.WriteMaster({1, 2, 3}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return port.InputCount() == 3; }, kDeadlineMs));
    ASSERT_TRUE(pty.WriteMaster({4, 5}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return port.InputCount() == 5; }, kDeadlineMs));
    ASSERT_GE(rx.count(), 2);
    // The signal carries all that is waiting, not just what is new: after 3 unread bytes and 2
    // more it says 5.
    EXPECT_EQ(rx.last().at(0).toInt(), 5);

    uint8_t buf[8] = {};
    // A read takes no more than was asked for and leaves the rest in order: 2 of the 5 here, the
    // other 3 with the next call.
    EXPECT_EQ(port.Read(buf, 2), 2);
    EXPECT_EQ(port.Read(buf + 2, 8), 3);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(port.Read(buf, 8), 0);
}

TEST_F(ComPortOnPty, DeviceThatVanishesClosesThePort)
{
    ASSERT_TRUE(port.Open());
    QSignalSpy errors(&port, &TComPort::Error);
    pty.CloseMaster();
    // The hang-up is noticed only while the event loop turns, so Connected cannot be tested
    // straight after CloseMaster.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !port.Connected(); }, kDeadlineMs)) << "port still open";
    ASSERT_GE(errors.count(), 1);
    // The argument is a set that may hold further errors, so only the ceIO bit is tested.
    EXPECT_TRUE(errors.at(0).at(0).value<TComErrors>() & ceIO);
    EXPECT_FALSE(port.LastError().isEmpty());

    const uint8_t frame[] = {0x02, 0x00, 0x30, 0x00, 0x03, 0x35, 0x0D};
    EXPECT_EQ(port.Write(frame, sizeof frame), 0);
    // The pseudo-terminal is gone for good; opening again fails cleanly.
    EXPECT_FALSE(port.Open());
    EXPECT_FALSE(port.Connected());
}

// The owner may reopen at once from its error handler, before the closing of
// the vanished device has run; the new connection must survive that.
// Whether another holder (a second open file of the lock, as another process has) is kept out.
bool LockedElsewhere(const QString& lockFile)
{
    // flock belongs to the open file, not to the process. Opening the lock file anew therefore
    // collides with the port's lock although both are in this process.
    const int fd = ::open(lockFile.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A shared lock is refused only while someone holds the exclusive one, and LOCK_NB makes the
    // call return instead of waiting. errno is read before close can change it; a failure for
    // another reason does not count as locked.
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

// The run's lock outlives a close while its device is there (the reopen after a speed change
// must find it ours); once the device's node is gone it lets go, even when no hang-up was seen
// while the port was open: the number may soon stand for another device.
TEST_F(ComPortOnPty, LockIsKeptAcrossACloseUntilTheDeviceIsGone)
{
    ASSERT_TRUE(port.Open()) << port.LastError().toStdString();
    // Asked while the device still exists, because the lock's name is made from the device's
    // numbers.
    const QString lockFile = DeviceLockPath(pty.SlavePath());
    ASSERT_FALSE(lockFile.isEmpty());
    port.Close();
    EXPECT_TRUE(LockedElsewhere(lockFile)) << "kept across a close while the device is there";
    pty.CloseMaster();
    ASSERT_TRUE(zel::test::WaitFor([&] { return !QFileInfo::exists(pty.SlavePath()); }, 30000)) << "the node stays";
    // The port is closed already, so this call can matter only for the lock: even then Close must
    // look whether the device is still there, and let go if not.
    port.Close();
    EXPECT_FALSE(LockedElsewhere(lockFile)) << "still held for a device that is gone";
}

TEST_F(ComPortOnPty, ReopenRightAfterTheErrorStaysOpen)
{
    PtyPair second;
    ASSERT_TRUE(second.Ok());
    ASSERT_TRUE(port.Open());
    bool reopened = false;
    // A name keeps its device for the run, so the owner turns to another port.
    ASSERT_TRUE(ports.Link(6, second.SlavePath()));
    QObject::connect(&port, &TComPort::Error, [&] {
        // The error may be signalled again after the port has moved on; without this guard a later
        // signal would reopen a good connection. If Open failed, the flag stays false and the next
        // signal tries again.
        if (reopened) return;
        port.SetPort(QStringLiteral("COM6"));
        reopened = port.Open();
    });
    pty.CloseMaster();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reopened; }, kDeadlineMs));
    // A closing still queued for the old device would run here, and must not take the new
    // connection with it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(port.Connected());
    EXPECT_EQ(port.DevicePath(), second.SlavePath());
    const uint8_t byte = 0xA5;
    EXPECT_EQ(port.Write(&byte, 1), 1);
    EXPECT_EQ(second.ReadMasterOnce(kDeadlineMs), std::vector<uint8_t>{0xA5});
}

TEST_F(ComPortOnPty, WriteToAVanishedDeviceReturnsZero)
{
    ASSERT_TRUE(port.Open());
    pty.CloseMaster();
    // No event processing in between: the write itself meets the dead device.
    const uint8_t frame[] = {0x02, 0x00, 0x30, 0x00, 0x03, 0x35, 0x0D};
    EXPECT_EQ(port.Write(frame, sizeof frame), 0);
    // Write has already returned 0, but the port may still count as open until the event loop
    // turns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !port.Connected(); }, kDeadlineMs));
    // The device is gone, and a report still names the one that was used.
    port.Close();
    EXPECT_EQ(port.DevicePath(), pty.SlavePath());
}

// ---- ports that cannot be opened --------------------------------------------

TEST_F(ComPortOnPty, SecondOpenOfTheSameDeviceSaysItIsInUse)
{
    // Both ports are in one process, and holds within a process share the device lock, so that
    // lock cannot be what refuses the second one: the device being open already is.
    ASSERT_TRUE(port.Open());
    TComPort other;
    other.SetPort(QStringLiteral("COM5"));
    EXPECT_FALSE(other.Open());
    EXPECT_FALSE(other.Connected());
    EXPECT_TRUE(
        other.LastError().startsWith(QStringLiteral("COM5: %1 is in use by another program").arg(pty.SlavePath())))
        << other.LastError().toStdString();
    EXPECT_TRUE(port.Connected()) << "the refused open leaves the first port alone";
    // Closing the first port is enough for the second to open, although the lock itself outlives a
    // close.
    port.Close();
    EXPECT_TRUE(other.Open()) << other.LastError().toStdString();
}

TEST(ComPortOpenFailure, UnknownMissingOrWrongDeviceGivesAClearMessage)
{
    ComDir ports;
    // Nothing is created at this path, so the link to it made below leads nowhere.
    const QString gone = ports.Entry(99) + QStringLiteral("-gone");
    // The message names the file a link finally leads to, so the expected path must be resolved
    // too, in case the directory is itself reached through a link.
    const QString notes = QFileInfo(ports.PlainFile(QStringLiteral("notes.txt"))).canonicalFilePath();
    ASSERT_TRUE(ports.Link(12, gone));
    ASSERT_TRUE(ports.Link(13, notes));
    ASSERT_TRUE(ports.Link(14, QStringLiteral("/dev/null")));
    // COM0, the unlinked COM97 and a name that is no COM number all read as unassigned. For a dead
    // link the message names the link itself, as there is no target to resolve to; for an existing
    // file it names the target.
    struct Case {
        QString comName;
        QString expectedStart;
    } const cases[] = {
        {QStringLiteral("COM0"), QStringLiteral("COM0: no serial device is assigned to this port")},
        {QStringLiteral("COM97"), QStringLiteral("COM97: no serial device is assigned to this port")},
        {QStringLiteral("XYZ"), QStringLiteral("XYZ: no serial device is assigned to this port")},
        {QStringLiteral("COM12"), QStringLiteral("COM12: the device %1 does not exist").arg(ports.Entry(12))},
        {QStringLiteral("COM13"), QStringLiteral("COM13: %1 is not a serial port").arg(notes)},
        {QStringLiteral("COM14"), QStringLiteral("COM14: /dev/null is not a serial port")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comName.toStdString());
        // A new port for each case, so that LastError cannot be a message left by the case before.
        TComPort port;
        port.SetPort(c.comName);
        EXPECT_FALSE(port.Open());
        EXPECT_FALSE(port.Connected());
        EXPECT_TRUE(port.LastError().startsWith(c.expectedStart)) << port.LastError().toStdString();
    }
}

TEST(ComPortOpenFailure, NoPermissionNamesTheDeviceAndTheGroup)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root bypasses permission checks; the text is tested above";
    PtyPair pty;
    ComDir ports;
    ASSERT_TRUE(pty.Ok());
    ASSERT_TRUE(ports.Link(4, pty.SlavePath()));
    // Mode 0 takes the permissions from the owner as well, which is needed because the user
    // running the test normally owns the slave.
    ASSERT_EQ(::chmod(QFile::encodeName(pty.SlavePath()).constData(), 0), 0);
    TComPort port;
    port.SetPort(QStringLiteral("COM4"));
    EXPECT_FALSE(port.Open());
    // The wording is tested with OpenFailureText itself; here it shows that Open found the right
    // cause and passed on the resolved device path.
    EXPECT_EQ(port.LastError(),
              OpenFailureText(QStringLiteral("COM4"), pty.SlavePath(), TOpenFailure::PermissionDenied, {}));
}

}  // namespace
}  // namespace zel::platform
