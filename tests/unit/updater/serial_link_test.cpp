// The link's serial side on a real pseudo-terminal: replies split over several receive
// events, flushing between commands, sending on a closed port, the masked "TX: " line,
// the log memo, the port settings and the open failure.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

#include "platform/window/message_service.h"
#include "platform/app/wait.h"
#include "tests/support/linked_pty.h"
#include "tests/support/message_script.h"
#include "tests/support/qt_application.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait_for.h"
#include "updater/link/FlashWrRx1.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zel::platform::MessageService;

// Generous for a loaded machine: a condition met early ends the wait.
bool WaitFor(const std::function<bool()>& condition, int deadlineMs = 30000)
{
    return zel::test::WaitFor(condition, deadlineMs);
}

QStringList MemoLines(const QPlainTextEdit& memo)
{
    return memo.toPlainText().isEmpty() ? QStringList{} : memo.toPlainText().split(QLatin1Char('\n'));
}

constexpr int kPort = 7;

// The far end of the port: the test writes the reader's bytes and reads what the link sent.
class SerialLink : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FPorts.emplace("ZEL_COM_DIR", FDir.path().toStdString());
        FPty = std::make_unique<zel::test::LinkedPty>(FDir.path(), kPort);
        ASSERT_TRUE(FPty->Ready());
        FMaster = FPty->Master();
        fcntl(FMaster, F_SETFL, fcntl(FMaster, F_GETFL) | O_NONBLOCK);
        FLink = std::make_unique<TFlashWrRXCont>(nullptr, &FMemo, TLinkSettings{});
    }

    void TearDown() override { FLink.reset(); }

    void Reader(const Bytes& bytes)
    {
        ASSERT_EQ(write(FMaster, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // What the link has sent so far.
    Bytes Sent(std::size_t expected)
    {
        Bytes out;
        WaitFor([&] {
            uint8_t buffer[256];
            ssize_t n;
            while ((n = read(FMaster, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
            return out.size() >= expected;
        });
        return out;
    }

    Bytes TakeAll()
    {
        Bytes out;
        while (FLink->RxCount() > 0) out.push_back(FLink->RxByte());
        return out;
    }

    zel::test::ScopedMessageScript FBoxes{
        [](const zel::platform::MessageRequest&) { return zel::platform::MsgButton::Ok; }};
    QTemporaryDir FDir;
    std::optional<zel::test::ScopedEnv> FPorts;
    std::unique_ptr<zel::test::LinkedPty> FPty;
    int FMaster = -1;  // the reader's end
    QPlainTextEdit FMemo;
    std::unique_ptr<TFlashWrRXCont> FLink;
};

Bytes Sequence(int count, uint8_t first)
{
    Bytes out;
    for (int i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(first + i));
    return out;
}

TEST_F(SerialLink, ReplySplitOverSeveralReceiveEventsIsCountedAsOne)
{
    FLink->fDispDebugInfo = 1;
    FLink->fDispRecInfo = 1;
    ASSERT_TRUE(FLink->OpenPort(kPort));
    const Bytes reply = Sequence(17, 0x30);

    // Three pieces, each delivered in its own receive event before the next is written.
    Reader(Bytes(reply.begin(), reply.begin() + 5));
    ASSERT_TRUE(WaitFor([&] { return FLink->RxCount() == 5; }));
    Reader(Bytes(reply.begin() + 5, reply.begin() + 16));
    ASSERT_TRUE(WaitFor([&] { return FLink->RxCount() == 16; }));
    EXPECT_EQ(FLink->WaitRx(50, 17), 0) << "sixteen bytes are not a reply of seventeen";

    Reader(Bytes(reply.begin() + 16, reply.end()));
    QElapsedTimer clock;
    clock.start();
    // A time-out of a minute and a bound of half of it: generous for a loaded machine, and
    // a wait that missed the last byte takes the whole minute.
    EXPECT_EQ(FLink->WaitRx(60000, 17), 1);
    EXPECT_LT(clock.elapsed(), 30000) << "the wait ends with the seventeenth byte, not at its time-out";
    EXPECT_EQ(TakeAll(), reply);

    // Each event logs its own bytes; together they are the reply.
    QString dumped;
    int rxLines = 0;
    for (const QString& line : MemoLines(FMemo)) {
        if (!line.startsWith(QStringLiteral("RX: "))) continue;  // the port's own debug lines
        dumped += line.mid(4);
        ++rxLines;
    }
    EXPECT_GE(rxLines, 3);
    EXPECT_EQ(dumped, QStringLiteral("30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40 "));
}

TEST_F(SerialLink, SendWithFlushDropsWhatArrivedBetweenCommands)
{
    ASSERT_TRUE(FLink->OpenPort(kPort));
    const Bytes first = {0x02, 0x00, 0x4F, 0x02, 0x90, 0x00, 0x03, 0xE6, 0x0D};
    ASSERT_EQ(FLink->SendBytes(first.data(), static_cast<int>(first.size()), 1), static_cast<int>(first.size()));
    EXPECT_EQ(Sent(first.size()), first);

    // A late reply to the first command, then the second command.
    Reader({0xAA, 0xBB, 0xCC});
    ASSERT_TRUE(WaitFor([&] { return FLink->RxCount() == 3; }));
    ASSERT_EQ(FLink->SendBytes(first.data(), static_cast<int>(first.size()), 1), static_cast<int>(first.size()));
    EXPECT_EQ(FLink->RxCount(), 0);
    EXPECT_EQ(FLink->FRxWrite, 0);
    EXPECT_EQ(FLink->FRxRead, 0);

    // Only the reply to the second command is seen, from index 0 on.
    Reader({0x02, 0x00, 0x30});
    ASSERT_EQ(FLink->WaitRx(4000, 3), 1);
    EXPECT_EQ(FLink->FRxBuffer[0], 0x02);
    EXPECT_EQ(FLink->FRxBuffer[2], 0x30);
    EXPECT_EQ(TakeAll(), (Bytes{0x02, 0x00, 0x30}));

    // Without the flush, earlier bytes stay in front.
    Reader({0x11});
    ASSERT_TRUE(WaitFor([&] { return FLink->RxCount() == 1; }));
    FLink->SendBytes(first.data(), static_cast<int>(first.size()), 0);
    EXPECT_EQ(FLink->RxCount(), 1);
}

TEST_F(SerialLink, FlushOnAnEmptyRingOnlyResetsTheIndexes)
{
    FLink->FRxWrite = 40;
    FLink->FRxRead = 40;
    FLink->FlushRx();
    EXPECT_EQ(FLink->FRxWrite, 0);
    EXPECT_EQ(FLink->FRxRead, 0);
    EXPECT_EQ(FLink->RxCount(), 0);
}

TEST_F(SerialLink, SendOnAClosedPortReturnsZeroAndLogsNothing)
{
    FLink->fDispDebugInfo = 1;
    FLink->fDispTxInfo = 1;
    const Bytes frame = {0x02, 0x00, 0x4E};
    EXPECT_EQ(FLink->SendBytes(frame.data(), 3, 1), 0);
    EXPECT_TRUE(MemoLines(FMemo).isEmpty());
}

TEST_F(SerialLink, TxLineMasksTheGivenRangeAndNeedsDebugLines)
{
    ASSERT_TRUE(FLink->OpenPort(kPort));
    const Bytes frame = {0x02, 0x00, 0x4E, 0x04, 0x9B, 0x31, 0x32, 0x33, 0x03, 0x7F, 0x0D};

    FLink->fDispTxInfo = 1;
    FLink->fDispDebugInfo = 0;
    FLink->SendBytes(frame.data(), static_cast<int>(frame.size()), 1, 5, 3);
    EXPECT_TRUE(MemoLines(FMemo).isEmpty()) << "a TX line is not forced";

    FLink->fDispDebugInfo = 1;
    FLink->SendBytes(frame.data(), static_cast<int>(frame.size()), 1, 5, 3);
    EXPECT_EQ(MemoLines(FMemo), QStringList{QStringLiteral("TX: 02 00 4E 04 9B ** ** ** 03 7F 0D ")});
    // The masked bytes still go out on the line.
    EXPECT_EQ(Sent(2 * frame.size()), [&] {
        Bytes twice = frame;
        twice.insert(twice.end(), frame.begin(), frame.end());
        return twice;
    }());
}

TEST_F(SerialLink, MemoIsEmptiedOnceItHoldsAThousandLines)
{
    struct Case {
        int before;
        int after;
    };
    const Case cases[] = {{0, 1}, {998, 999}, {999, 1000}, {1000, 1}, {1500, 1}};
    for (const Case& c : cases) {
        FMemo.clear();
        for (int i = 0; i < c.before; ++i) FMemo.appendPlainText(QStringLiteral("line %1").arg(i));
        FLink->AddLog(QStringLiteral("new"), 1);
        const QStringList lines = MemoLines(FMemo);
        EXPECT_EQ(lines.size(), c.after) << "before " << c.before;
        EXPECT_EQ(lines.last(), QStringLiteral("new")) << "before " << c.before;
    }
}

TEST_F(SerialLink, UnforcedLinesNeedDebugLines)
{
    FLink->fDispDebugInfo = 0;
    FLink->AddLog(QStringLiteral("hidden"), 0);
    FLink->AddLog(QStringLiteral("shown"), 1);
    FLink->fDispDebugInfo = 1;
    FLink->AddLog(QStringLiteral("debug"), 0);
    EXPECT_EQ(MemoLines(FMemo), (QStringList{QStringLiteral("shown"), QStringLiteral("debug")}));
}

TEST_F(SerialLink, SettingsMapOntoThePortAndBack)
{
    struct Case {
        TLinkSettings in;
        const char* portName;
        int port, baud, parity, flow;
    };
    auto settings = [](int port, int baud, int parity, int flow) {
        TLinkSettings s;
        s.Port = port;
        s.BaudRate = baud;
        s.ParityBits = parity;
        s.FlowCont = flow;
        return s;
    };
    const Case cases[] = {
        {settings(0, 115200, 0, 0), "COM1", 1, 115200, 0, 0}, {settings(12, 19200, 2, 1), "COM12", 12, 19200, 2, 1},
        {settings(3, 9600, 0x104, 2), "COM3", 3, 9600, 4, 2},  // only the low byte of the parity counts
        {settings(4, 38400, 1, 7), "COM4", 4, 38400, 1, 0},    // any other flow value is none
        {settings(5, 250000, 3, 0), "COM5", 5, 250000, 3, 0},  // a rate without a speed code
    };
    for (const Case& c : cases) {
        TFlashWrRXCont link(nullptr, &FMemo, c.in);
        EXPECT_EQ(link.CommX1->Port(), QString::fromLatin1(c.portName));
        const TLinkSettings& back = link.GetPortSettings();
        EXPECT_EQ(back.Port, c.port) << c.portName;
        EXPECT_EQ(back.BaudRate, c.baud) << c.portName;
        EXPECT_EQ(back.ParityBits, c.parity) << c.portName;
        EXPECT_EQ(back.FlowCont, c.flow) << c.portName;
        EXPECT_EQ(&back, &link.FSettings);
    }
}

TEST_F(SerialLink, ConstructionStartsClosedWithCleanStateAndTheRxTarget)
{
    EXPECT_FALSE(FLink->CommX1->Connected());
    EXPECT_EQ(FLink->FRewriteMode, 0);  // this test program has no "boot" argument
    EXPECT_EQ(FLink->FReaderReady, 0);
    EXPECT_EQ(FLink->FChipInfoOk, 0);
    EXPECT_TRUE(FLink->FLastMessage.isEmpty());
    EXPECT_EQ(FLink->fDispDebugInfo, 0);
    EXPECT_EQ(FLink->fDispTxInfo, 1);
    EXPECT_EQ(FLink->fDispRecInfo, 1);
    EXPECT_EQ(FLink->FImage.size(), 0x40000u);
    EXPECT_EQ(FLink->FImageStart, 0xFFFC0000u);
    EXPECT_EQ(FLink->FCrcEnd, 0xFFFFBFFFu);
    EXPECT_EQ(FLink->FDeviceCode, "8a02");
    EXPECT_EQ(FLink->FImageLoaded, 0);
}

TEST_F(SerialLink, OpenFailureShowsTheBoxAndLeavesTheRingEmpty)
{
    ASSERT_TRUE(FLink->OpenPort(kPort));
    Reader({1, 2, 3});
    ASSERT_TRUE(WaitFor([&] { return FLink->RxCount() == 3; }));

    // No device stands for COM200; the open fails after the port was closed.
    EXPECT_FALSE(FLink->OpenPort(200));
    EXPECT_FALSE(FLink->CommX1->Connected());
    EXPECT_EQ(FLink->RxCount(), 0);
    const QList<zel::platform::MessageRequest> boxes = MessageService::History();
    ASSERT_EQ(boxes.size(), 1);
    // The program's own words, then the cause: no device stands for the port.
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("COM200がオープン出来ません!!\n\n  ポートを及びパラメータ設定を再確認してください。\n"
                             "装置がありません"));

    // The port can be opened again afterwards.
    EXPECT_TRUE(FLink->OpenPort(kPort));
}

TEST_F(SerialLink, ClosingAClosedPortIsHarmless)
{
    FLink->ClosePort();
    ASSERT_TRUE(FLink->OpenPort(kPort));
    FLink->ClosePort();
    FLink->ClosePort();
    EXPECT_FALSE(FLink->CommX1->Connected());
}

}  // namespace
