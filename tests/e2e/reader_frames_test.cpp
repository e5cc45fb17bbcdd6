// The reader commands of the link object on a real pseudo-terminal: against a byte-exact
// peer for the frames and reply lengths, and against zel-reader-sim for the reader's ways.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

#include "tests/support/hex_bytes.h"
#include "tests/support/qt_application.h"
#include "tests/support/raw_peer.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/sim_state.h"
#include "updater/link/FlashWrRx1.h"

namespace {

using Bytes = std::vector<uint8_t>;

using zel::test::Hex;
using zel::test::RawPeer;
using zel::test::ReaderCount;

// Drives TFlashWrRXCont through two fixtures and checks its return values, request bytes, log
// lines and port speed. PeerLink connects the link to a raw peer: the peer's answer function
// supplies each reply and its requests list keeps what came in. SimLink connects it to the
// simulator instead and reads the counts that are reported when the simulator stops. Tests that
// loop over cases reuse the fixture, so each pass first resets what the one before left behind,
// such as recorded requests, log text or port speed.
constexpr int kPeerPort = 7;
// The same nine digits stand as ASCII bytes in kProgramFrame, so a new code here needs a new frame
// there.
const char* const kTestCode = "314159265";
// Length 0A counts the 9B and the nine digits. CC is the low byte of the sum of all bytes before
// it, which is 2CC.
const char* const kProgramFrame = "02 00 4E 0A 9B 33 31 34 31 35 39 32 36 35 03 CC 0D";

// A link with its own log on an open port to a raw peer; installation values from a test file.
class PeerLink : public testing::Test {
protected:
    // The order matters: the port folder must be in the environment and the peer's end open before
    // OpenPort looks for port 7. A failed ASSERT in SetUp keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        const QString ports = FDir.path() + QStringLiteral("/ports");
        ASSERT_TRUE(QDir().mkpath(ports));
        FComDir.emplace("ZEL_COM_DIR", ports.toStdString());
        WriteInstallation(QStringLiteral("ProgramModeCode=%1\n").arg(QLatin1String(kTestCode)));
        ASSERT_TRUE(FPeer.Open(ports, kPeerPort));
        FLink = std::make_unique<TFlashWrRXCont>(nullptr, &FMemo, TLinkSettings{});
        FLink->fDispDebugInfo = 1;
        FLink->fDispTxInfo = 1;
        FLink->fDispRecInfo = 0;
        ASSERT_TRUE(FLink->OpenPort(kPeerPort));
    }

    // Rewrites the same file on each call, which lets a test change the values under a link that
    // is already open. The section heading is added here, so body holds only the entries and may
    // be empty.
    void WriteInstallation(const QString& body)
    {
        const QString path = FDir.path() + QStringLiteral("/installation.ini");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("[Installation]\n").toUtf8() + body.toUtf8());
        file.close();
        // Set on the first call only; later calls keep the path and change just the content.
        if (!FInstallation) FInstallation.emplace("ZEL_INSTALLATION", path.toStdString());
    }

    // Whole lines, trailing spaces included, so that tests can compare them by position.
    QStringList LogLines() const { return FMemo.toPlainText().split(QLatin1Char('\n')); }

    // Members are destroyed from last to first: the link goes before the memo it writes to and the
    // peer it talks to, and the folder that the two variables point into goes last.
    QTemporaryDir FDir;
    // Optional because the value is a path inside FDir that is put together only in SetUp.
    std::optional<zel::test::ScopedEnv> FComDir;
    std::optional<zel::test::ScopedEnv> FInstallation;
    RawPeer FPeer;
    // A widget, so a full QApplication has to exist before the fixture is built; a core
    // application is not enough.
    QPlainTextEdit FMemo;
    std::unique_ptr<TFlashWrRXCont> FLink;
};

// Each row checks the frame, the result and that just one request went out, so a refusal or a
// short reply brings no retry at this level. Lengths are tested at their edge: the mode set needs
// 7 bytes, the ROM version 17 and the chip version 18, and one byte less turns the result to 0.
// Program mode is content with 6, which is why its replies carry no closing 0D.
TEST_F(PeerLink, EveryCommandSendsItsFrameAndNeedsItsWholeReply)
{
    struct Case {
        const char* name;
        std::function<int(TFlashWrRXCont&)> run;
        const char* request;
        const char* reply;
        // For program mode 1 does not prove an acknowledgement: a reply that is too short gives 1
        // as well.
        int result;
    };
    using L = TFlashWrRXCont;
    // The check byte is the low byte of the sum of all bytes before it: 02 + 00 + 30 + 00 + 03 =
    // 35. A refusal has 31 in place of 30 and so ends in 36.
    const char* const accepted = "02 00 30 00 03 35 0D";
    const char* const refused = "02 00 31 00 03 36 0D";
    // Length 0A counts the 90 and nine characters of text. The check byte is a plain 00 and not
    // the sum, so these rows turn on the number of bytes.
    const char* const romReply = "02 00 30 0A 90 31 2E 32 33 52 32 33 31 20 03 00 0D";      // 17 bytes
    // One byte longer than the ROM reply, because a 00 stands between the 90 and the text; the
    // length is 0B accordingly.
    const char* const chipReply = "02 00 30 0B 90 00 31 2E 32 33 43 48 49 50 20 03 00 0D";  // 18 bytes
    // The call with 1, 2, 3 and 0x1234 shows where the arguments go: after a leading 00 come 01 02
    // 03, then a 01 that both calls have, then 12 34 with the high byte first.
    const Case cases[] = {
        {"mode set, exact reply", [](L& l) { return l.DousaModeSet(0, 0, 8, 0); },
         "02 00 4E 07 00 00 00 08 01 00 00 03 63 0D", accepted, 1},
        {"mode set, refused", [](L& l) { return l.DousaModeSet(0, 0, 8, 0); },
         "02 00 4E 07 00 00 00 08 01 00 00 03 63 0D", refused, 0},
        {"mode set, one byte short", [](L& l) { return l.DousaModeSet(1, 2, 3, 0x1234); },
         "02 00 4E 07 00 01 02 03 01 12 34 03 A7 0D", "02 00 30 00 03 35", 0},
        {"ROM version, exact reply", [](L& l) { return l.ReadRomVersion(1); }, "02 00 4F 02 90 00 03 E6 0D", romReply,
         1},
        {"ROM version, one byte short", [](L& l) { return l.ReadRomVersion(1); }, "02 00 4F 02 90 00 03 E6 0D",
         "02 00 30 0A 90 31 2E 32 33 52 32 33 31 20 03 00", 0},
        {"chip version, exact reply", [](L& l) { return l.ReadChipVersion(1); }, "02 00 55 02 90 00 03 EC 0D",
         chipReply, 1},
        {"chip version, one byte short", [](L& l) { return l.ReadChipVersion(1); }, "02 00 55 02 90 00 03 EC 0D",
         "02 00 30 0B 90 00 31 2E 32 33 43 48 49 50 20 03 00", 0},
        {"model name, exact reply", [](L& l) { return l.ReadModelName(1); }, "02 00 4F 01 93 03 E8 0D",
         "02 00 30 0A 93 4B 44 58 34 38 20 20 20 20 03 00 0D", 1},
        {"restart", [](L& l) { return l.RestartReader(); }, "02 00 4E 01 9D 03 F1 0D", accepted, 1},
        {"restart, refused", [](L& l) { return l.RestartReader(); }, "02 00 4E 01 9D 03 F1 0D", refused, 0},
        {"program mode, accepted", [](L& l) { return l.EnterProgramMode(); }, kProgramFrame, "02 00 30 00 03 35", 1},
        {"program mode, refused", [](L& l) { return l.EnterProgramMode(); }, kProgramFrame, "02 00 31 00 03 36", 0},
        {"program mode, short reply counts as silence", [](L& l) { return l.EnterProgramMode(); }, kProgramFrame,
         "02 00 30 00 03", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Otherwise requests[0] would stay the first row's frame and the count would grow with
        // every row.
        FPeer.requests.clear();
        const Bytes reply = Hex(c.reply);
        // The function refers to this pass's reply, so no request may go out between the end of
        // the pass and the next assignment.
        FPeer.answer = [&reply](const Bytes&) { return reply; };
        // The program-mode rows can leave the port at 19200, so every row starts from a known
        // speed.
        FLink->CommX1->SetBaudRate(zel::platform::TBaudRate::br115200);
        EXPECT_EQ(c.run(*FLink), c.result);
        ASSERT_EQ(FPeer.requests.size(), 1u);
        EXPECT_EQ(FPeer.requests[0], Hex(c.request));
    }
}

TEST_F(PeerLink, IdentityTextsAndTimeOutLines)
{
    FPeer.answer = [](const Bytes& request) {
        // The third byte is the letter of the frame: 55 in a chip version request, 4F in a ROM
        // version request.
        if (request[2] == 0x55) return Bytes{};  // no chip version
        return Hex("02 00 30 0A 90 31 2E 32 33 52 32 33 31 20 03 00 0D");
    };
    ASSERT_EQ(FLink->ReadRomVersion(1), 1);
    // The nine bytes after the 90, with the trailing space kept.
    EXPECT_STREQ(FLink->FRomVersion, "1.23R231 ");
    EXPECT_EQ(FLink->ReadChipVersion(1), 0);
    const QStringList lines = LogLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("ROM Version : 1.23R231 ")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Time Over(10)")));
    // The request's byte line of the identity commands follows their label.
    const int label = lines.indexOf(QStringLiteral("ＲＯＭのバージョン情報"));
    // A missing label gives -1, and label + 1 would then quietly read the first line of the log.
    ASSERT_GE(label, 0);
    EXPECT_EQ(lines.value(label + 1), QStringLiteral("02 00 4F 02 90 00 03 E6 0D "));
    EXPECT_EQ(lines.value(label + 2), QStringLiteral("TX: 02 00 4F 02 90 00 03 E6 0D "));
}

TEST_F(PeerLink, LongReplyLeavesBytesThatTheNextFlushDiscards)
{
    const Bytes longRom = Hex("02 00 30 0A 90 41 42 43 44 45 46 47 48 49 03 00 0D EE EE EE");  // 20 bytes
    FPeer.answer = [&longRom](const Bytes& request) {
        return request[2] == 0x4F ? longRom : Hex("02 00 30 00 03 35 0D");
    };
    ASSERT_EQ(FLink->ReadRomVersion(0), 1);
    EXPECT_STREQ(FLink->FRomVersion, "ABCDEFGHI");
    // Fourteen bytes taken: the reply's own ETX, checksum and CR and the three extra stay.
    EXPECT_EQ(FLink->RxCount(), 6);
    // The mode set sees only its own reply: three of its seven bytes taken, four left.
    ASSERT_EQ(FLink->DousaModeSet(0, 0, 8, 0), 1);
    // Had the six old bytes stayed, the mode set would have taken 03 00 0D from them, and 6 + 7 -
    // 3 = 10 bytes would be left instead of 4.
    EXPECT_EQ(FLink->RxCount(), 4);
}

// The frame is logged with its nine code bytes starred out while the header, length and check byte
// stay readable. The log is searched for the code in both forms it could take, as plain digits and
// as hex bytes.
TEST_F(PeerLink, AccessCodeNeverReachesTheLog)
{
    FPeer.answer = [](const Bytes&) { return Hex("02 00 30 00 03 35"); };
    ASSERT_EQ(FLink->EnterProgramMode(), 1);
    ASSERT_EQ(FPeer.requests.size(), 1u);
    EXPECT_EQ(FPeer.requests[0], Hex(kProgramFrame));  // the reader gets the real code

    const QStringList lines = LogLines();
    const QString masked = QStringLiteral("02 00 4E 0A 9B ** ** ** ** ** ** ** ** ** 03 CC 0D ");
    const int label = lines.indexOf(QStringLiteral("ST_PROG_MODE: "));
    ASSERT_GE(label, 0);
    EXPECT_EQ(lines.value(label + 1), masked);
    EXPECT_EQ(lines.value(label + 2), QStringLiteral("TX: ") + masked);
    EXPECT_TRUE(lines.contains(QStringLiteral("ACK Recieve")));
    const QString log = FMemo.toPlainText();
    EXPECT_FALSE(log.contains(QLatin1String(kTestCode)));
    EXPECT_FALSE(log.contains(QStringLiteral("33 31 34 31")));
    EXPECT_EQ(FLink->CommX1->BaudRate(), zel::platform::TBaudRate::br19200);
}

// Three ways to lack a usable code: no entry, too few digits, and nine characters of which one is
// not a digit. The link was built while the file still held a good code, so a result of 0 also
// shows that the file is read after the rewrite.
TEST_F(PeerLink, MissingAccessCodeSendsNothing)
{
    for (const char* body : {"", "ProgramModeCode=12345\n", "ProgramModeCode=12345678x\n"}) {
        SCOPED_TRACE(body);
        WriteInstallation(QString::fromLatin1(body));
        // The message looked for below must come from this pass and not from the one before.
        FMemo.clear();
        FPeer.requests.clear();
        FLink->CommX1->SetBaudRate(zel::platform::TBaudRate::br115200);
        EXPECT_EQ(FLink->EnterProgramMode(), 0);
        EXPECT_TRUE(FMemo.toPlainText().contains(QStringLiteral("ProgramModeCode")));
        EXPECT_EQ(FLink->CommX1->BaudRate(), zel::platform::TBaudRate::br115200);
        // Frames leave in order: had the program-mode frame gone out, it would come first.
        FPeer.answer = [](const Bytes&) { return Hex("02 00 30 00 03 35 0D"); };
        ASSERT_EQ(FLink->DousaModeSet(0, 0, 8, 0), 1);
        ASSERT_EQ(FPeer.requests.size(), 1u);
        // Both commands use the letter 4E, so the fifth byte tells them apart: 00 begins the mode
        // set's data, while a program-mode frame has 9B there.
        EXPECT_EQ(FPeer.requests[0][2], 0x4E);
        EXPECT_EQ(FPeer.requests[0][4], 0x00);
    }
}

// ---- Against the reader stand-in ----------------------------------------------------------

class SimLink : public testing::Test {
protected:
    // Each call replaces both the simulator and the link, so one test can go through several
    // cases. The port number comes from the fixture, so the link opens only once Start has
    // succeeded. The memo is shared and has to be cleared by the caller.
    void StartSim(std::vector<std::string> flags)
    {
        FSim = std::make_unique<zel::test::SimFixture>(std::move(flags));
        const std::string error = FSim->Start();
        ASSERT_TRUE(error.empty()) << error;
        FLink = std::make_unique<TFlashWrRXCont>(nullptr, &FMemo, TLinkSettings{});
        FLink->fDispDebugInfo = 1;
        FLink->fDispTxInfo = 0;
        FLink->fDispRecInfo = 0;
        ASSERT_TRUE(FLink->OpenPort(static_cast<uint8_t>(FSim->ComNumber())));
    }

    // Closes the link first, so nothing more can be sent and the counts in the returned state are
    // final.
    QJsonObject StopSim()
    {
        FLink->ClosePort();
        return FSim->Stop();
    }

    QPlainTextEdit FMemo;
    std::unique_ptr<zel::test::SimFixture> FSim;
    // Declared last and so destroyed first, before the simulator and the memo it uses.
    std::unique_ptr<TFlashWrRXCont> FLink;
};

// The probe: the mode set (asked twice at most), the ROM version, then the chip version.
TEST_F(SimLink, ProbeJudgesTheReaderByItsAnswers)
{
    struct Case {
        const char* what;
        std::vector<std::string> flags;
        int result;
        // Separate from result: without a chip version the probe still returns 1 and only
        // FChipInfoOk is 0.
        int chipInfo;
        QStringList lines;  // among the log's lines
        int modeSets;       // taken by the reader
    };
    const Case cases[] = {
        {"only the second mode set answered",
         {"--fault-no-first-dousa"},
         1,
         1,
         {QStringLiteral("ROM Version : 2.05R231 "), QStringLiteral("CHIP Version : 2.05CHIP ")},
         2},
        {"no chip version",
         {"--fault-no-chip-version"},
         1,
         0,
         {QStringLiteral("ROM Version : 2.05R231 "), QStringLiteral("Time Over(10)")},
         1},
        {"silent reader", {"--fault-silent"}, 0, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FMemo.clear();
        StartSim(c.flags);
        EXPECT_EQ(FLink->ProbeReader(), c.result);
        EXPECT_EQ(FLink->FReaderReady, c.result);
        EXPECT_EQ(FLink->FChipInfoOk, c.chipInfo);
        if (c.result == 1) {
            EXPECT_STREQ(FLink->FRomVersion, "2.05R231 ");
        }
        if (c.chipInfo == 1) {
            EXPECT_STREQ(FLink->FChipVersion, "2.05CHIP ");
        }
        const QStringList lines = FMemo.toPlainText().split(QLatin1Char('\n'));
        for (const QString& line : c.lines) EXPECT_TRUE(lines.contains(line)) << line.toStdString();
        // The unanswered first mode set still counts, giving 2, whereas a silent reader reports 0
        // although the link did ask.
        EXPECT_EQ(ReaderCount(StopSim(), "DousaModeSet"), c.modeSets);
    }
}

// ClosePort runs twice here, once directly and once in StopSim, so it must accept a port that is
// already closed. Zero bytes at the simulator prove that the probe sent nothing.
TEST_F(SimLink, ProbeOnAClosedPortFailsAtOnce)
{
    StartSim({});
    FLink->ClosePort();
    EXPECT_EQ(FLink->ProbeReader(), 0);
    const QJsonObject state = StopSim();
    EXPECT_EQ(zel::test::BytesIn(state), 0);
}

// Program mode: the port goes to the boot program's 19200 bit/s whatever the reader said;
// only a refusal fails, and only an acknowledged request sends the reader to boot mode.
TEST_F(SimLink, ProgramModeOutcomes)
{
    struct Case {
        const char* what;
        std::vector<std::string> flags;
        int result;
        QString line;
        int taken;     // requests the reader counted
        QString mode;  // the reader is in afterwards
    };
    // Silence and acceptance both return 1; the log line and the reader's mode tell them apart.
    // The refusal is brought about by giving the simulator another code than the one the link
    // sends.
    const Case cases[] = {
        {"no reply", {"--fault-silent"}, 1, QStringLiteral("Time Over(10)"), 0, QStringLiteral("reader")},
        {"refused for a wrong code",
         {"--program-mode-code", "000000000"},
         0,
         QStringLiteral("Error"),
         1,
         QStringLiteral("reader")},
        {"accepted", {}, 1, QStringLiteral("ACK Recieve"), 1, QStringLiteral("boot")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FMemo.clear();
        StartSim(c.flags);
        EXPECT_EQ(FLink->EnterProgramMode(), c.result);
        EXPECT_TRUE(FMemo.toPlainText().split(QLatin1Char('\n')).contains(c.line)) << FMemo.toPlainText().toStdString();
        // Holds for the refusal too. A missing access code also returns 0 but leaves the speed
        // alone, so the result by itself does not tell the port's speed.
        EXPECT_EQ(FLink->CommX1->BaudRate(), zel::platform::TBaudRate::br19200);
        const QJsonObject state = StopSim();
        EXPECT_EQ(ReaderCount(state, "EnterProgramMode"), c.taken);
        EXPECT_EQ(state["mode"].toString(), c.mode);
    }
}

TEST_F(SimLink, ModelNameAndRestart)
{
    StartSim({"--fault-other-model"});
    EXPECT_EQ(FLink->ReadModelName(1), 1);
    EXPECT_STREQ(FLink->FModelName, "KDX40    ");
    EXPECT_FALSE(FLink->IsSupportedModel(0));
    EXPECT_EQ(FLink->RestartReader(), 1);
    const QJsonObject state = StopSim();
    // One request from ReadModelName and one from IsSupportedModel, which asks the reader again
    // instead of using the stored name.
    EXPECT_EQ(ReaderCount(state, "ReadModelName"), 2);
    EXPECT_EQ(ReaderCount(state, "RestartReader"), 1);
}

}  // namespace
