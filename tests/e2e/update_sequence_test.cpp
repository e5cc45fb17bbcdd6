// The whole update from the main window against zel-reader-sim on a pseudo-terminal: the
// steps and their log, the chip updater started on the handed-over port, the verdict on
// the versions, every failure with its stage and advice, and one update at a time.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/message_service.h"
#include "tests/support/message_script.h"
#include "tests/support/qt_application.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/sim_state.h"
#include "updater/window/ConfirmDlg.h"
#include "updater/link/FlashWrRx1.h"
#include "updater/window/SDIMAIN.h"

namespace {

using zel::platform::MessageService;
using zel::test::ReaderCount;

// A stand-in chip updater: writes down how it was started, then ends with 0 as the real
// one does after a good write (or with $ZEL_TEST_CHIP_EXIT, for a failed one). "portHeld" says whether its parent still had the port's device open.
const char kRecordingChipUpdater[] = R"SH(#!/bin/sh
last=""
for a in "$@"; do last=$a; done
device=$(readlink -f "$ZEL_COM_DIR/com$last")
held=no
for fd in /proc/$PPID/fd/*; do
  [ "$(readlink "$fd")" = "$device" ] && held=yes
done
{
  echo "run"
  echo "program=$0"
  for a in "$@"; do echo "arg=$a"; done
  echo "unattended=${ZEL_UNATTENDED:-}"
  echo "parent=$(readlink /proc/$PPID/exe)"
  echo "portHeld=$held"
} >> "$(dirname "$0")/runs.txt"
exit ${ZEL_TEST_CHIP_EXIT:-0}
)SH";

struct ChipRun {
    QString program;
    QStringList args;
    QString parent;
    QString portHeld;
};

// The lines the window logs when the version of the restarted reader is known.
QStringList RomDone(const QString& romVersion)
{
    return {QStringLiteral("ROM Version : ") + romVersion, QString(),
            QStringLiteral("制御マイコン用ファームの書き込みが正常に終了")};
}

const QStringList kFailed = {QStringLiteral("アップデートに失敗しました。"), QString()};
const QString kPowerCycle = QStringLiteral("ソフトを終了し、R/Wの電源を入れ直してください。");
const QString kAgain = QStringLiteral("再度ソフトを起動し、もう一度書き込みを行ってください。");
const QStringList kAdviceStage0 = {QStringLiteral("R/Wの接続、設定を確認してください。"), kPowerCycle, kAgain};
const QString kChipStart = QStringLiteral("内蔵CHIP用ファームの書き込みを開始");

// True when want appears in lines as one unbroken run.
bool HasRun(const QStringList& lines, const QStringList& want)
{
    for (int i = 0; i + want.size() <= lines.size(); ++i) {
        if (lines.mid(i, want.size()) == want) return true;
    }
    return false;
}

// The canonical path of a device this process has open, among all its descriptors.
bool ThisProcessHolds(const QString& device)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == device) return true;
    }
    return false;
}

class UpdateSequence : public testing::Test {
protected:
    // Resets after a reader restart are instantaneous in the stand-in; the sequence's own
    // pauses stay as they are.
    static constexpr int kResetWaitMs = 200;

    void TearDown() override { FForm.reset(); }

    // Starts the stand-in with flags, makes a main window in a fresh folder and lets its
    // link find the reader on the stand-in's port, as the first show does. The window's
    // own chip updater (a program that waits for a person) is taken away. rewriteMode as
    // "boot" on the command line.
    void Start(std::vector<std::string> flags, bool rewriteMode = false)
    {
        ASSERT_TRUE(FDir.isValid());
        FSim = std::make_unique<zel::test::SimFixture>(std::move(flags));
        const std::string error = FSim->Start();
        ASSERT_TRUE(error.empty()) << error;
        QDir().mkpath(FDir.path() + QStringLiteral("/bin"));
        const TAppPaths paths{FDir.path() + QStringLiteral("/bin/ZELFWUpdate"), FDir.path() + QStringLiteral("/data")};
        FForm = std::make_unique<TRXProgAppForm>(zel::UpdaterCommandLine{}, paths);
        FForm->ResWaitTime = kResetWaitMs;
        ASSERT_NE(FlashWrRXCont, nullptr);
        FlashWrRXCont->FRewriteMode = rewriteMode ? 1 : 0;  // as "boot" on the command line
        ASSERT_TRUE(QFile::remove(ChipUpdaterPath()));
        QFile::remove(FForm->FDataFolder + QStringLiteral("/runs.txt"));
        const int found = FlashWrRXCont->OpenPortDirect(FSim->ComNumber());
        FlashWrRXCont->CheckReader(found);
        ASSERT_EQ(FlashWrRXCont->FReaderReady, 1);
        FLogStart = AllLines().size();
    }

    QString ChipUpdaterPath(const QString& digits = {}) const
    {
        return FForm->FDataFolder + QStringLiteral("/ZELCHIPFWUpdate") + digits;
    }

    void PlaceChipUpdater(const QString& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kRecordingChipUpdater);
        file.close();
        ASSERT_TRUE(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
    }

    std::vector<ChipRun> ChipRuns() const
    {
        std::vector<ChipRun> runs;
        QFile file(FForm->FDataFolder + QStringLiteral("/runs.txt"));
        if (!file.open(QIODevice::ReadOnly)) return runs;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const QString value = line.section(QLatin1Char('='), 1);
            if (line == QLatin1String("run"))
                runs.emplace_back();
            else if (runs.empty())
                continue;
            else if (line.startsWith(QLatin1String("program=")))
                runs.back().program = value;
            else if (line.startsWith(QLatin1String("arg=")))
                runs.back().args.append(value);
            else if (line.startsWith(QLatin1String("parent=")))
                runs.back().parent = value;
            else if (line.startsWith(QLatin1String("portHeld=")))
                runs.back().portHeld = value;
        }
        return runs;
    }

    QStringList AllLines() const { return FForm->SPTMemo->toPlainText().split(QLatin1Char('\n')); }
    // The lines logged since the reader was found.
    QStringList Log() const { return AllLines().mid(FLogStart); }

    QJsonObject StopSim()
    {
        const QJsonObject state = FSim->Stop();
        EXPECT_FALSE(state.isEmpty()) << FSim->LastError();
        return state;
    }

    // What every failed run leaves behind.
    void ExpectFailedOutcome(int stage, const QStringList& advice)
    {
        EXPECT_FALSE(FForm->FUpdateOk);
        EXPECT_EQ(FForm->FFailStage, stage);
        EXPECT_TRUE(HasRun(Log(), kFailed + advice)) << Log().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(Log().contains(QStringLiteral("アップデートが正常に終了しました。")));
        // Only a restart of the program makes the update available again, except through F9.
        EXPECT_FALSE(FForm->TB_Write->isEnabled());
        EXPECT_FALSE(FForm->N2->isEnabled());
        EXPECT_TRUE(FForm->MnFarm->menuAction()->isEnabled()) << "the station item stays reachable";
        EXPECT_TRUE(FForm->MnProgram->isEnabled());
        ExpectWindowIdle();
    }

    void ExpectWindowIdle()
    {
        EXPECT_TRUE(FForm->isEnabled());
        EXPECT_EQ(FForm->findChild<TConfirm1Dlg*>(), nullptr);
        EXPECT_TRUE(FForm->STTitle->text().isEmpty());
        EXPECT_EQ(FForm->CGauge1->value(), 0);
    }

    zel::test::ScopedEnv FUnattended{"ZEL_UNATTENDED", "1"};
    zel::test::ScopedMessageScript FBoxes;
    QTemporaryDir FDir;
    std::unique_ptr<zel::test::SimFixture> FSim;
    std::unique_ptr<TRXProgAppForm> FForm;
    qsizetype FLogStart = 0;
};

TEST_F(UpdateSequence, WholeUpdateHandsThePortToTheVersionedChipUpdater)
{
    // The chip reports the release's first four characters with other text after them.
    Start({"--chip-version", "2.10XYZ  "});
    FForm->FVersionDigits = QStringLiteral("1234");
    PlaceChipUpdater(ChipUpdaterPath(QStringLiteral("1234")));
    PlaceChipUpdater(ChipUpdaterPath());
    const QString device = QFileInfo(QString::fromStdString(FSim->LinkPath())).canonicalFilePath();
    ASSERT_TRUE(ThisProcessHolds(device));  // the hand-over check below can see a held port

    FForm->TB_WriteClick();

    const QStringList expected =
        QStringList{QString(), QStringLiteral("書込設定   : OK"), QStringLiteral("ID照合     : OK")} +
        QStringList{QStringLiteral("初期化     : OK"), QStringLiteral("書き込み   : OK"),
                    QStringLiteral("データ照合 : OK")} +
        RomDone(QStringLiteral("2.10R231 ")) +
        QStringList{QString(),
                    kChipStart,
                    QStringLiteral("Chip Version : 2.10XYZ  "),
                    QString(),
                    QStringLiteral("内蔵CHIP用ファームの書き込みが正常に終了"),
                    QString(),
                    QStringLiteral("アップデートが正常に終了しました。"),
                    QString()};
    const QStringList log = Log();
    for (const QString& line : expected) EXPECT_TRUE(line.isEmpty() || log.contains(line)) << line.toStdString();
    // The step lines, the version lines and the outcome appear in this order with nothing
    // forced between them but the reader's own ROM-area line.
    QStringList forced = log;
    forced.removeIf([](const QString& line) {
        return line.startsWith(QLatin1String("User ROM")) || line.startsWith(QLatin1String("SPEED"));
    });
    EXPECT_TRUE(HasRun(forced, expected)) << log.join(QLatin1Char('\n')).toStdString();

    EXPECT_TRUE(FForm->FUpdateOk);
    EXPECT_EQ(FForm->FFailStage, 0);
    EXPECT_TRUE(FForm->TB_Write->isEnabled());  // normal mode: the update may run again
    EXPECT_TRUE(FForm->MnFarm->menuAction()->isEnabled());
    ExpectWindowIdle();

    const std::vector<ChipRun> runs = ChipRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].program, ChipUpdaterPath(QStringLiteral("1234")));
    EXPECT_EQ(runs[0].args, (QStringList{QStringLiteral("-COM"), QString::number(FSim->ComNumber())}));
    EXPECT_EQ(runs[0].parent, QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    EXPECT_EQ(runs[0].portHeld, QStringLiteral("no"));
    EXPECT_TRUE(FlashWrRXCont->CommX1->Connected());  // opened again after the chip updater

    const QJsonObject state = StopSim();
    EXPECT_EQ(state["flash"].toObject()["crc"].toInt(), FlashWrRXCont->ImageCrc());
    EXPECT_EQ(state["romVersion"].toString(), QStringLiteral("2.10R231 "));
    EXPECT_EQ(ReaderCount(state, "EnterProgramMode"), 1);
    EXPECT_EQ(ReaderCount(state, "RestartReader"), 1);  // after the chip updater
}

TEST_F(UpdateSequence, StepFailuresWithTheirStageAndAdvice)
{
    const QStringList stageAdvice = {kPowerCycle, kAgain};
    const QStringList programAdvice = {
        kPowerCycle,
        QStringLiteral("再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。")};
    struct Case {
        const char* what;
        std::vector<std::string> flags;
        QStringList before;  // the lines right before the outcome
        int stage;
        QStringList advice;
    };
    const Case cases[] = {
        {"boot program refuses the device",
         {"--fault-refuse-device"},
         {QStringLiteral("書込設定   : NG")},
         0,
         kAdviceStage0},
        {"ID code wanted, none fits",
         {"--fault-id-code-required", "--id-code1", "QQQQQQQQQQQQQQQQ", "--id-code2", "RRRRRRRRRRRRRRRR"},
         {QStringLiteral("ID照合     : NG"), QString(), QStringLiteral("制御マイコンでのデータ照合に失敗")},
         1,
         stageAdvice},
        {"erasure refused", {"--fault-refuse-erase-block", "7"}, {QStringLiteral("初期化     : NG")}, 2, stageAdvice},
        {"programming refused",
         {"--fault-refuse-program", "0xFFFD0000"},
         {QStringLiteral("書き込み   : NG")},
         3,
         programAdvice},
        // The verification's NG line is a debug line: only the added line with both CRCs, in
        // Japanese then in English, shows between the programming and the outcome (%1 the
        // image CRC, %2 the reader's).
        {"wrong flash CRC",
         {"--fault-wrong-crc"},
         {QStringLiteral("書き込み   : OK"),
          QStringLiteral("NG: フラッシュのCRC 0x%2 がファームのCRC 0x%1 と異なります"),
          QStringLiteral("NG: the flash CRC 0x%2 differs from the image CRC 0x%1")},
         4,
         stageAdvice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.flags);
        PlaceChipUpdater(ChipUpdaterPath());
        FForm->TB_WriteClick();
        const QStringList log = Log();
        const uint16_t crc = FlashWrRXCont->ImageCrc();
        const auto hex4 = [](unsigned value) {
            return QStringLiteral("%1").arg(value & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
        };
        QStringList before;
        for (const QString& line : c.before)
            before << (line.contains(QLatin1String("%1")) ? line.arg(hex4(crc), hex4(crc + 1u)) : line);
        EXPECT_TRUE(HasRun(log, before + kFailed + c.advice)) << log.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("データ照合 : NG")));
        ExpectFailedOutcome(c.stage, c.advice);
        EXPECT_FALSE(log.contains(kChipStart));
        EXPECT_TRUE(ChipRuns().empty());
        EXPECT_EQ(ReaderCount(StopSim(), "RestartReader"), 0);
        FForm.reset();
    }
}

// The chip updater says a write it started failed: the update fails, whatever version the
// chip reports afterwards (here the release's own), with the connection advice.
TEST_F(UpdateSequence, FailedChipWriteFailsTheUpdateEvenWithMatchingVersions)
{
    Start({"--chip-version", "2.10CHIP "});
    PlaceChipUpdater(ChipUpdaterPath());
    const zel::test::ScopedEnv chipExit("ZEL_TEST_CHIP_EXIT", "1");
    FForm->TB_WriteClick();
    const QStringList log = Log();
    EXPECT_TRUE(
        log.contains(QStringLiteral("NG: the chip updater reported that the RF chip write failed (exit code 1)")))
        << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Chip Version : 2.10CHIP ")));
    EXPECT_FALSE(log.contains(QStringLiteral("内蔵CHIP用ファームの書き込みが正常に終了")));
    ExpectFailedOutcome(0, kAdviceStage0);
    EXPECT_EQ(ChipRuns().size(), 1u);
}

// Every installation value the run may need is checked before the first byte of the update:
// a missing one leaves the reader as detection found it and the window ready for another go.
TEST_F(UpdateSequence, PreflightKeepsTheReaderUntouched)
{
    struct Case {
        const char* what;
        std::vector<std::string> flags;
        std::string drop;  // the key left out of the installation file
    };
    const Case cases[] = {
        {"access code", {}, "ProgramModeCode"},
        {"an ID code", {}, "IdCode2"},
        {"the unlock seed of mode 0", {}, "HandshakeSeed0"},
        // The chip did not report its version: the chip updater may unlock in mode 1.
        {"the unlock seed of mode 1", {"--fault-no-chip-version"}, "HandshakeSeed1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.flags);
        PlaceChipUpdater(ChipUpdaterPath());
        const std::string text = zel::test::InstallationTextWith(c.drop, std::nullopt);
        ASSERT_EQ(text.find(c.drop + "="), std::string::npos);
        const QString path = FDir.path() + QStringLiteral("/partial.ini");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.c_str());
        file.close();
        const zel::test::ScopedEnv installation("ZEL_INSTALLATION", path.toStdString());

        FForm->TB_WriteClick();
        const QStringList log = Log();
        EXPECT_TRUE(log.contains(QStringLiteral("NG: installation value %1 is missing or malformed (looked in: %2)")
                                     .arg(QString::fromStdString(c.drop), path)))
            << log.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("書込設定   : OK")));
        EXPECT_FALSE(FForm->FUpdateOk);
        EXPECT_TRUE(FForm->TB_Write->isEnabled()) << "the update can be started again once fixed";
        ExpectWindowIdle();
        EXPECT_TRUE(ChipRuns().empty());
        const QJsonObject state = StopSim();
        EXPECT_EQ(ReaderCount(state, "EnterProgramMode"), 0);
        EXPECT_EQ(state["counts"].toObject()["boot"].toObject()["matchBytes"].toInt(), 0);
        EXPECT_EQ(state["mode"].toString(), QStringLiteral("reader"));
        FForm.reset();
    }
}

// The chip updater the update would start must be able to run before the reader is touched;
// only a chip that already reports, in all 9 characters, the version the carried image
// installs lets the update go on without it (never in rewrite mode).
TEST_F(UpdateSequence, ChipUpdaterThatCannotRunStopsTheUpdateUnlessTheChipIsCurrent)
{
    enum class Place { Nothing, NotExecutable, Folder };
    struct Case {
        const char* what;
        std::vector<std::string> flags;
        Place place;
        bool rewriteMode;
        const char* cause;  // in the NG line; empty: the update goes on
    };
    const Case cases[] = {
        {"missing, old chip", {}, Place::Nothing, false, "No such file or directory"},
        {"not executable, old chip", {}, Place::NotExecutable, false, "it cannot be run"},
        {"a folder in its place, old chip", {}, Place::Folder, false, "it is a folder"},
        {"missing, chip differs in its last character",
         {"--chip-version", "2.10CHIPX"},
         Place::Nothing,
         false,
         "No such file or directory"},
        {"missing, rewrite mode",
         {"--boot-mode", "--chip-version", "2.10CHIP "},
         Place::Nothing,
         true,
         "No such file or directory"},
        {"missing, chip at the carried version", {"--chip-version", "2.10CHIP "}, Place::Nothing, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.flags, c.rewriteMode);
        if (c.place == Place::NotExecutable) {
            PlaceChipUpdater(ChipUpdaterPath());
            ASSERT_TRUE(QFile::setPermissions(ChipUpdaterPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        } else if (c.place == Place::Folder) {
            ASSERT_TRUE(QDir().mkpath(ChipUpdaterPath()));
        }
        FForm->TB_WriteClick();
        const QStringList log = Log();
        const std::string text = log.join(QLatin1Char('\n')).toStdString();
        const QJsonObject state = StopSim();
        EXPECT_TRUE(ChipRuns().empty());
        if (*c.cause != '\0') {
            const QString ng =
                QStringLiteral("NG: the chip updater in the data folder %1 cannot be run: ").arg(FForm->FDataFolder);
            const auto line = std::find_if(log.begin(), log.end(), [&](const QString& l) { return l.startsWith(ng); });
            ASSERT_NE(line, log.end()) << text;
            EXPECT_TRUE(line->contains(QLatin1String(c.cause))) << line->toStdString();
            EXPECT_TRUE(FForm->FPreflightFailed);
            EXPECT_FALSE(FForm->FUpdateOk);
            EXPECT_FALSE(log.contains(QStringLiteral("書込設定   : OK"))) << text;
            EXPECT_EQ(ReaderCount(state, "EnterProgramMode"), 0);
            EXPECT_EQ(state["counts"].toObject()["boot"].toObject()["matchBytes"].toInt(), 0);
            EXPECT_TRUE(FForm->TB_Write->isEnabled()) << "the update can be started again once fixed";
        } else {
            EXPECT_TRUE(FForm->FUpdateOk) << text;
            EXPECT_TRUE(log.contains(QStringLiteral("Chip Version : 2.10CHIP "))) << text;
            EXPECT_FALSE(log.contains(kChipStart));
            EXPECT_EQ(state["romVersion"].toString(), QStringLiteral("2.10R231 "));
        }
        if (c.place == Place::Folder) {
            ASSERT_TRUE(QDir(ChipUpdaterPath()).removeRecursively());
        }
        FForm.reset();
    }
}

TEST_F(UpdateSequence, PortThatDoesNotOpenEndsTheRunBeforeAnythingIsSent)
{
    Start({});
    PlaceChipUpdater(ChipUpdaterPath());
    // COM200 stands for no device at all.
    FlashWrRXCont->FSettings.Port = 200;
    FForm->TB_WriteClick();
    const QStringList log = Log();
    EXPECT_TRUE(HasRun(log, QStringList{QStringLiteral("NG: Port Open")} + kFailed + kAdviceStage0))
        << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("書込設定   : NG"))) << "no step runs after the port failed";
    ExpectFailedOutcome(0, kAdviceStage0);
    const QList<zel::platform::MessageRequest> boxes = MessageService::History();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("COM200"))) << boxes[0].text.toStdString();
    EXPECT_TRUE(ChipRuns().empty());
    const QJsonObject state = StopSim();
    EXPECT_EQ(ReaderCount(state, "EnterProgramMode"), 0);
    EXPECT_EQ(state["bootEntries"].toInt(-1), 0);
}

TEST_F(UpdateSequence, VersionVerdictsAfterTheControllerWasWritten)
{
    struct Case {
        const char* what;
        std::vector<std::string> flags;
        bool chipUpdater;
        QStringList chipArgs;  // without the port number
        QStringList verdict;
    };
    const Case cases[] = {
        // No chip version at detection: the chip updater must unlock the long way.
        {"no chip version",
         {"--fault-no-chip-version"},
         true,
         {QStringLiteral("-BOOT"), QStringLiteral("-COM")},
         {kChipStart, QStringLiteral("NG : CHIPバージョンが取得出来ません")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.flags);
        if (c.chipUpdater) PlaceChipUpdater(ChipUpdaterPath());
        FForm->TB_WriteClick();
        const QStringList log = Log();
        EXPECT_TRUE(HasRun(log, RomDone(QStringLiteral("2.10R231 "))));
        EXPECT_TRUE(HasRun(log, c.verdict + kFailed + kAdviceStage0)) << log.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(log.contains(kChipStart), c.chipUpdater);
        ExpectFailedOutcome(0, kAdviceStage0);
        const std::vector<ChipRun> runs = ChipRuns();
        ASSERT_EQ(runs.size(), c.chipUpdater ? 1u : 0u);
        if (c.chipUpdater) {
            EXPECT_EQ(runs[0].args, c.chipArgs + QStringList{QString::number(FSim->ComNumber())});
        }
        StopSim();
        FForm.reset();
    }
}

TEST_F(UpdateSequence, ProgrammingAtAnotherRateStillReadsTheVersionsAt115200AfterTheRestart)
{
    // The boot program switches to 57600 bit/s; the restarted firmware listens at 115200,
    // and that is the rate the updater reopens the port at.
    Start({});
    FlashWrRXCont->FSettings.BPSspeed = 57600;
    PlaceChipUpdater(ChipUpdaterPath());
    FForm->TB_WriteClick();
    const QStringList log = Log();
    EXPECT_TRUE(HasRun(log, QStringList{QStringLiteral("SPEED :57600")})) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(HasRun(log, RomDone(QStringLiteral("2.10R231 ")))) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("NG : Get ROM Version")));
    EXPECT_TRUE(log.contains(kChipStart));
    EXPECT_EQ(ChipRuns().size(), 1u);
    EXPECT_EQ(ReaderCount(StopSim(), "ReadRomVersion"), 2);  // at detection and after the restart
}

TEST_F(UpdateSequence, RewriteModeRunsWithoutProgramModeAndStartsTheChipUpdaterWithCom)
{
    Start({"--boot-mode", "--chip-version", "2.10CHIP "}, true);
    PlaceChipUpdater(ChipUpdaterPath());
    FForm->TB_WriteClick();
    EXPECT_TRUE(FForm->FUpdateOk) << Log().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(FForm->fCpuProg, 0);
    // A reader brought back this way needs a fresh start of the program.
    EXPECT_FALSE(FForm->TB_Write->isEnabled());
    EXPECT_FALSE(FForm->N2->isEnabled());
    EXPECT_TRUE(FForm->MnFarm->menuAction()->isEnabled()) << "the station item stays reachable";
    ExpectWindowIdle();
    const std::vector<ChipRun> runs = ChipRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, (QStringList{QStringLiteral("-COM"), QString::number(FSim->ComNumber())}));
    const QJsonObject state = StopSim();
    EXPECT_EQ(ReaderCount(state, "EnterProgramMode"), 0);
    // The top 16 KiB were programmed as well: the whole flash holds the image.
    EXPECT_EQ(state["flash"].toObject()["crc"].toInt(), FlashWrRXCont->ImageCrc());
}

TEST_F(UpdateSequence, FailureWaitsForTheUserAndNoSecondRunStartsMeanwhile)
{
    const zel::test::ScopedEnv attended("ZEL_UNATTENDED", std::nullopt);
    MessageService::SetScript(zel::test::DefaultButton);
    Start({"--fault-refuse-device"});
    PlaceChipUpdater(ChipUpdaterPath());
    int secondStarts = 0;
    bool answered = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dlg = FForm->findChild<TConfirm1Dlg*>();
        if (answered || !dlg || !dlg->OKBtn->isEnabled()) return;
        // The outcome box waits; the window is usable again and F9 still bound.
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(dlg->Label1->text(), QStringLiteral("NG"));
        EXPECT_EQ(dlg->Label2->text(), QStringLiteral("アップデートに失敗しました"));
        EXPECT_EQ(dlg->FWaiting, 1);
        EXPECT_TRUE(FForm->isEnabled());
        const int before = Log().size();
        FForm->MnProgram->trigger();
        secondStarts += Log().size() != before ? 1 : 0;
        answered = true;
        dlg->OKBtn->click();
    });
    poll.start(20);
    FForm->TB_WriteClick();
    poll.stop();
    EXPECT_TRUE(answered);
    EXPECT_EQ(secondStarts, 0);
    EXPECT_EQ(Log().count(QStringLiteral("書込設定   : NG")), 1);
    ExpectFailedOutcome(0, kAdviceStage0);
    StopSim();
}

TEST_F(UpdateSequence, CommandWithoutReaderOrImage)
{
    Start({});
    // No reader: only the error box with the reason, no dialog, no log line.
    FlashWrRXCont->FReaderReady = 0;
    FlashWrRXCont->FLastMessage = QStringLiteral("R/Wモジュールが見つかりませんでした。");
    FForm->TB_WriteClick();
    const QList<zel::platform::MessageRequest> boxes = MessageService::History();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].kind, zel::platform::MsgKind::Error);
    EXPECT_EQ(boxes[0].text, QStringLiteral("R/Wモジュールが見つかりませんでした。"));
    EXPECT_TRUE(Log().isEmpty());

    // No image: one line and nothing sent.
    FlashWrRXCont->FReaderReady = 1;
    FlashWrRXCont->FImageLoaded = 0;
    FForm->TB_WriteClick();
    EXPECT_EQ(Log(), QStringList{QStringLiteral("ＲＯＭデータがありません。読み込んでから再実行してください")});
    EXPECT_EQ(FForm->findChild<TConfirm1Dlg*>(), nullptr);
    EXPECT_TRUE(FForm->TB_Write->isEnabled());
    EXPECT_EQ(ReaderCount(StopSim(), "EnterProgramMode"), 0);
}

}  // namespace
