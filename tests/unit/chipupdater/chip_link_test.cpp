// The link's log and its receiver over the ring, without a port.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QStringList>

#include "chipupdater/LOM6C1.h"
#include "tests/support/qt_application.h"

namespace {

// Each test gets a fresh memo and link. Bytes are put straight into the ring and parsed when the
// test calls ParseReplies, so arrival and parsing can be ordered at will.
class ChipLinkUnit : public testing::Test {
protected:
    // An empty memo gives a list with one empty string, not an empty list.
    QStringList Lines() const { return FMemo.toPlainText().split(QLatin1Char('\n')); }

    void Arrive(const std::vector<uint8_t>& bytes)
    {
        FLink.RingStore(bytes.data(), static_cast<int32_t>(bytes.size()));
    }

    QPlainTextEdit FMemo;
    // Declared after FMemo because it takes the memo's address; members are destroyed in reverse,
    // so the memo outlives the link.
    TLOM6ContDlg FLink{nullptr, &FMemo};
};

TEST_F(ChipLinkUnit, AddLogMakesALineOfEveryPiece)
{
    struct Case {
        const char* name;
        QString text;
        QStringList lines;
    };
    const Case cases[] = {
        {"one line", QStringLiteral("Open : COM3"), {QStringLiteral("Open : COM3")}},
        {"two line feeds, three lines", QStringLiteral("a\nb\nc"), {"a", "b", "c"}},
        {"a final line feed leaves an empty line", QStringLiteral("a\n"), {"a", ""}},
        {"CR LF ends a line like LF", QStringLiteral("x\r\ny"), {"x", "y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one memo, so text left by the row before would show up in Lines().
        FMemo.clear();
        FLink.AddLog(c.text);
        EXPECT_EQ(Lines(), c.lines);
    }
}

TEST_F(ChipLinkUnit, AddLogEmptiesTheMemoAt250Lines)
{
    for (int i = 0; i < 249; ++i) FLink.AddLog(QString::number(i));
    FLink.AddLog(QStringLiteral("250th"));
    // The 250th line is still kept: the memo is emptied by the next AddLog call, before its text
    // goes in. That is why both lines of the next text survive below.
    EXPECT_EQ(FMemo.document()->blockCount(), 250);
    EXPECT_EQ(Lines().first(), QStringLiteral("0"));
    FLink.AddLog(QStringLiteral("next\nand more"));
    EXPECT_EQ(Lines(), QStringList({"next", "and more"}));
}

TEST_F(ChipLinkUnit, ReplySplitOverArrivalsCountsOnceComplete)
{
    // The first three bytes of a seven-byte reply. The receiver has to hold the started frame
    // between the two ParseReplies calls.
    Arrive({0x02, 0x00, 0x30});
    FLink.ParseReplies();
    EXPECT_EQ(FLink.FReplyStatus, 0);
    Arrive({0x00, 0x03, 0x35, 0x0D});
    FLink.ParseReplies();
    EXPECT_EQ(FLink.FReplyStatus, zel::chip::kReaderReplyAccepted);
    EXPECT_EQ(FLink.FAckReceived, 1);
}

TEST_F(ChipLinkUnit, SendClearsTheLastReplyButNotTheUnreadBytes)
{
    const std::vector<uint8_t> reply = {0x02, 0x00, 0x30, 0x00, 0x03, 0x35, 0x0D};
    Arrive(reply);
    FLink.ParseReplies();
    ASSERT_EQ(FLink.FReplyStatus, zel::chip::kReaderReplyAccepted);

    // The port is closed: nothing goes out, the reply state is cleared all the same.
    const uint8_t request[] = {0x02, 0x00, 0x4E, 0x00, 0x03, 0x53, 0x0D};
    EXPECT_EQ(FLink.SendFrame(request, sizeof request), 1);
    EXPECT_EQ(FLink.FReplyStatus, 0);
    EXPECT_EQ(FLink.FAckReceived, 0);

    // A reply still unread in the ring at the send completes afterwards.
    Arrive(reply);
    // These bytes are stored but not parsed when SendFrame clears the reply state, so the accepted
    // status below can come from nowhere but the ring.
    EXPECT_EQ(FLink.SendFrame(request, sizeof request), 1);
    FLink.ParseReplies();
    EXPECT_EQ(FLink.FReplyStatus, zel::chip::kReaderReplyAccepted);
}

TEST_F(ChipLinkUnit, ParseRepliesIsNotEnteredWhileBusy)
{
    Arrive({0x02, 0x00, 0x30, 0x00, 0x03, 0x35, 0x0D});
    FLink.ParseBusy = 1;
    FLink.ParseReplies();
    // All seven bytes are still there, so the busy check comes before any byte is taken and
    // nothing is lost for the later call.
    EXPECT_EQ(FLink.RingUnread(), 7);
    EXPECT_EQ(FLink.FReplyStatus, 0);
    FLink.ParseBusy = 0;
    FLink.ParseReplies();
    EXPECT_EQ(FLink.RingUnread(), 0);
    EXPECT_EQ(FLink.FReplyStatus, zel::chip::kReaderReplyAccepted);
}

}  // namespace
