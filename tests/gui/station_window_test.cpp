// The station window against reader stand-ins in one ports folder: a row per port, the probe
// that fills model and versions, a whole run with one reader failing (the OK and NG cells,
// their colours and advice), a retry of one row, a refresh while a worker runs, the close
// that asks and waits, the --station option, and the main window's menu item.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <utility>

#include "platform/window/message_service.h"
#include "platform/serial/port_map.h"
#include "updater/link/FlashWrRx1.h"
#include "updater/window/SDIMAIN.h"
#include "updater/core/command_line.h"
#include "updater/core/advice.h"
#include "updater/core/face_advice.h"
#include "updater/core/update_rules.h"
#include "updater/station/StationWin.h"
#include "updater/run/report_json.h"
#include "tests/support/carried_images.h"
#include "tests/gui/window_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/qt_application.h"
#include "tests/support/scoped_env.h"
#include "tests/support/standin_ports.h"
#include "tests/support/wait_for.h"

namespace {

using zel::platform::MessageRequest;
using zel::platform::MessageService;
using zel::platform::MsgButton;
using State = StationReader::State;
using zel::test::WaitFor;

enum Column { kColPort, kColDevice, kColModel, kColRom, kColChip, kColProgress, kColStep, kColResult };

// A worker starts a whole program; an update against an unpaced stand-in takes seconds, but
// several share two processors with the test.
constexpr int kProbeMs = 60000;
// What follows at once from an action in the window: generous for a loaded machine, since a
// condition met early ends the wait.
constexpr int kSettleMs = 30000;
constexpr int kUpdateMs = 240000;

class StationWindow : public zel::test::StandInWindowTest<TStationWin> {
protected:
    TStationWin& Open()
    {
        TStationWin::Options options;
        options.program = zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate"));
        FWindow = std::make_unique<TStationWin>(options);
        FWindow->show();
        return *FWindow;
    }

    int Row(int port) const { return FWindow->RowOfPort(port); }
    const StationReader& Reader(int port) const { return FWindow->ReaderAt(Row(port)); }
    QTableWidgetItem& Cell(int port, Column column) const { return *FWindow->GridReaders->item(Row(port), column); }
    QString Text(int port, Column column) const { return Cell(port, column).text(); }
    QProgressBar& Bar(int port) const
    {
        return *qobject_cast<QProgressBar*>(FWindow->GridReaders->cellWidget(Row(port), kColProgress));
    }
    bool Probed(int port) const
    {
        return Row(port) >= 0 && Reader(port).state == State::Done && Reader(port).probeOnly;
    }
    bool Updated(int port) const
    {
        return Row(port) >= 0 && Reader(port).state == State::Done && !Reader(port).probeOnly;
    }
    void Select(int port) const { FWindow->GridReaders->selectRow(Row(port)); }
    // Whether the cell, as drawn, has a pixel of this colour.
    bool CellShows(int port, Column column, const QColor& colour) const
    {
        QTableWidget& grid = *FWindow->GridReaders;
        const QImage image = grid.viewport()->grab(grid.visualItemRect(&Cell(port, column))).toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).rgb() == colour.rgb()) return true;
        return false;
    }
};

TEST_F(StationWindow, WholeRunWritesEveryCheckedReaderAndJudgesEachOnItsOwn)
{
    const int good = StartStandIn();
    const int faulty = StartStandIn({QStringLiteral("--fault-refuse-erase-block"), QStringLiteral("3")});
    TStationWin& w = Open();

    // A row per port, in port order, probed as soon as the window is up.
    ASSERT_TRUE(WaitFor([&] { return w.RowCount() == 2; }, kSettleMs));
    for (int port : {good, faulty}) {
        SCOPED_TRACE(port);
        ASSERT_GE(Row(port), 0);
        EXPECT_EQ(Text(port, kColPort), QStringLiteral("COM%1").arg(port));
        EXPECT_EQ(Text(port, kColDevice), zel::platform::DescribePort(QStringLiteral("COM%1").arg(port)));
        EXPECT_TRUE(Text(port, kColDevice).startsWith(QLatin1String("/dev/pts/")))
            << Text(port, kColDevice).toStdString();
    }
    EXPECT_LT(Row(good), Row(faulty));
    ASSERT_TRUE(WaitFor([&] { return Probed(good) && Probed(faulty); }, kProbeMs));
    for (int port : {good, faulty}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(Text(port, kColModel), QStringLiteral("KDX48"));
        EXPECT_EQ(Text(port, kColRom), QStringLiteral("2.05R231"));
        EXPECT_EQ(Text(port, kColChip), QStringLiteral("2.05CHIP"));
        EXPECT_TRUE(Text(port, kColResult).isEmpty()) << "a probe writes nothing and judges nothing";
        EXPECT_EQ(Cell(port, kColPort).checkState(), Qt::Checked) << "a reader answered: it is to be written";
    }
    EXPECT_EQ(w.STSummary->text(), QStringLiteral("OK 0台　NG 0台　未実施 2台"));
    // Written once, before the first worker, where the workers look for it.
    const QFileInfo chipUpdater(w.DataFolder() + QStringLiteral("/ZELCHIPFWUpdate"));
    EXPECT_TRUE(chipUpdater.isFile() && chipUpdater.isExecutable()) << chipUpdater.filePath().toStdString();

    QTest::mouseClick(w.BtWriteAll, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Updated(good) && Updated(faulty); }, kUpdateMs));

    // The system's blue OK, large, with the versions read back.
    const QFont tableFont = w.GridReaders->font();
    EXPECT_EQ(Text(good, kColResult), QStringLiteral("OK"));
    EXPECT_EQ(Cell(good, kColResult).foreground().color(), QColor(Qt::blue));
    EXPECT_TRUE(Cell(good, kColResult).font().bold());
    EXPECT_GT(Cell(good, kColResult).font().pointSize(), tableFont.pointSize());
    EXPECT_EQ(Text(good, kColRom), QStringLiteral("2.05R231 → 2.10R231"));
    EXPECT_EQ(Text(good, kColChip), QStringLiteral("2.05CHIP → 2.10CHIP"));
    EXPECT_EQ(Text(good, kColStep), QStringLiteral("完了"));
    EXPECT_EQ(Bar(good).value(), 100);
    EXPECT_TRUE(Cell(good, kColResult).toolTip().isEmpty());

    // The red NG, where it stopped, and the advice for a failed erase on hover.
    EXPECT_EQ(Text(faulty, kColResult), QStringLiteral("NG"));
    EXPECT_EQ(Cell(faulty, kColResult).foreground().color(), QColor(Qt::red));
    EXPECT_EQ(Text(faulty, kColStep), QStringLiteral("停止: 初期化中")) << "where it ended, not as if it still ran";
    EXPECT_EQ(Text(faulty, kColRom), QStringLiteral("2.05R231")) << "nothing read back";
    const QString tooltip = Cell(faulty, kColResult).toolTip();
    // Said for this window: the row's own write, never ending the program.
    for (const std::string& line :
         zel::FaceAdviceLines(zel::AdviceFace::StationWindow, zel::FailureActions(zel::kFailErase), ""))
        EXPECT_TRUE(tooltip.contains(QString::fromStdString(line))) << tooltip.toStdString();
    EXPECT_TRUE(tooltip.contains(QStringLiteral("「この行を書込」"))) << tooltip.toStdString();
    EXPECT_FALSE(tooltip.contains(QStringLiteral("ソフトを終了"))) << tooltip.toStdString();
    // The advice ends with the command that takes this reader up again.
    EXPECT_TRUE(tooltip.endsWith(QStringLiteral("ZELFWUpdate --auto --port %1").arg(faulty))) << tooltip.toStdString();
    EXPECT_EQ(Cell(faulty, kColRom).toolTip(), tooltip) << "the whole row tells why";

    // A selected row keeps its OK blue and its NG red.
    for (const auto& [port, colour] : {std::pair{good, QColor(Qt::blue)}, std::pair{faulty, QColor(Qt::red)}}) {
        Select(port);
        EXPECT_TRUE(CellShows(port, kColResult, colour)) << "COM" << port;
    }

    // The detail pane: the outcome, the advice and the reader's own log lines.
    Select(faulty);
    const QString detail = w.MemoDetail->toPlainText();
    EXPECT_TRUE(detail.contains(QStringLiteral("結果: NG  (初期化)"))) << detail.toStdString();
    EXPECT_TRUE(detail.contains(tooltip));
    ASSERT_FALSE(w.LinesOf(Row(faulty)).isEmpty());
    EXPECT_TRUE(detail.contains(w.LinesOf(Row(faulty)).last()));
    EXPECT_TRUE(
        w.LinesOf(Row(faulty)).join(QLatin1Char('\n')).contains(QStringLiteral("アップデートに失敗しました。")));

    EXPECT_EQ(w.ExitCode(), 1) << "a failed update makes the station fail";
    EXPECT_EQ(w.STSummary->text(), QStringLiteral("OK 1台　NG 1台　未実施 0台"));

    // "ポート更新" lists the ports again and leaves the results of ended updates standing.
    QTest::mouseClick(w.BtRefresh, Qt::LeftButton);
    EXPECT_EQ(Reader(good).state, State::Done);
    EXPECT_FALSE(Reader(good).probeOnly);
    EXPECT_EQ(Text(good, kColResult), QStringLiteral("OK"));
    EXPECT_EQ(Text(faulty, kColResult), QStringLiteral("NG"));
    EXPECT_EQ(w.ExitCode(), 1);

    // The report saved from the window is the document --report writes.
    const QString reportPath = FUserData.filePath(QStringLiteral("station-report.json"));
    QString error;
    ASSERT_TRUE(w.SaveReport(reportPath, &error)) << error.toStdString();
    QFile reportFile(reportPath);
    ASSERT_TRUE(reportFile.open(QIODevice::ReadOnly));
    const std::optional<ReportDocument> report = ParseReportDocument(reportFile.readAll());
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->exitCode, 1);
    ASSERT_EQ(report->readers.size(), 2u);
    EXPECT_EQ(report->readers[0].port, good);
    EXPECT_EQ(report->readers[0].result, zel::kResultOk);
    EXPECT_EQ(report->readers[1].port, faulty);
    EXPECT_EQ(report->readers[1].result, zel::kResultNg);
    EXPECT_EQ(report->readers[1].failStep, "erase");
    EXPECT_FALSE(report->imageCrc.isEmpty());

    // Retry of the failed row only: the other row keeps its outcome and its log.
    const QStringList goodLines = w.LinesOf(Row(good));
    EXPECT_TRUE(w.BtRetry->isEnabled());
    QTest::mouseClick(w.BtRetry, Qt::LeftButton);
    EXPECT_EQ(Reader(faulty).state, State::Updating);
    EXPECT_EQ(Reader(good).state, State::Done);
    EXPECT_FALSE(w.BtRetry->isEnabled()) << "the selected row runs";
    EXPECT_TRUE(Text(faulty, kColResult).isEmpty()) << "the old NG goes while it runs";
    ASSERT_TRUE(WaitFor([&] { return Updated(faulty); }, kUpdateMs));
    EXPECT_EQ(Text(good, kColResult), QStringLiteral("OK"));
    EXPECT_EQ(w.LinesOf(Row(good)), goodLines);
    EXPECT_FALSE(Text(faulty, kColResult).isEmpty());
    EXPECT_NE(Text(faulty, kColResult), QStringLiteral("OK"));

    // The same row again in rewrite mode: its worker runs as "boot", the other row untouched.
    const QString rewriteLine = QStringLiteral("再書き込みモードで、ファームのアップデートを実行します。");
    EXPECT_EQ(w.BtRetry->text(), QStringLiteral("この行を書込"));
    EXPECT_FALSE(w.LinesOf(Row(faulty)).contains(rewriteLine)) << "the row's own write is a normal one";
    ASSERT_TRUE(w.BtRewrite->isEnabled());
    QTest::mouseClick(w.BtRewrite, Qt::LeftButton);
    EXPECT_EQ(Reader(faulty).state, State::Updating);
    EXPECT_FALSE(w.BtRewrite->isEnabled()) << "the selected row runs";
    ASSERT_TRUE(WaitFor([&] { return Updated(faulty); }, kUpdateMs));
    EXPECT_TRUE(w.LinesOf(Row(faulty)).contains(rewriteLine)) << w.LinesOf(Row(faulty)).join('\n').toStdString();
    EXPECT_EQ(w.LinesOf(Row(good)), goodLines);

    // The OK stands for the carried images in the reader, not only for what the worker said.
    const QJsonObject state = FPorts.Stop(good);
    ASSERT_FALSE(state.isEmpty()) << FPorts.LastError().toStdString();
    zel::test::ExpectCarriedImagesWritten(state,
                                          zel::test::GeneratedFlashCrc(FUserData.filePath(QStringLiteral("images"))));
}

// Rewrite mode finds its reader by sending boot-mode bytes, which a device that is no reader
// (or a reader in normal mode) takes as garbage: the window probes no row, starts every row
// unchecked, and 全て書き込み writes only the rows a person checked.
TEST_F(StationWindow, RewriteModeProbesNothingAndWritesOnlyTheRowsAPersonChecked)
{
    const int reader = StartStandIn({QStringLiteral("--boot-mode")});
    const int bystander = StartStandIn();
    TStationWin::Options options;
    options.program = zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate"));
    options.rewriteMode = true;
    FWindow = std::make_unique<TStationWin>(options);
    FWindow->show();
    TStationWin& w = *FWindow;

    ASSERT_TRUE(WaitFor([&] { return w.RowCount() == 2; }, 5000));
    for (int port : {reader, bystander}) {
        SCOPED_TRACE(port);
        EXPECT_FALSE(w.RowChecked(Row(port)));
        EXPECT_EQ(Cell(port, kColPort).checkState(), Qt::Unchecked);
        EXPECT_EQ(Reader(port).state, State::Idle) << "no probe in rewrite mode";
    }
    EXPECT_FALSE(w.Running());
    w.BtWriteAll->click();
    EXPECT_FALSE(w.Running()) << "nothing was checked, so nothing is written";

    Cell(reader, kColPort).setCheckState(Qt::Checked);
    ASSERT_TRUE(w.RowChecked(Row(reader)));
    w.BtWriteAll->click();
    ASSERT_TRUE(WaitFor([&] { return Updated(reader); }, kUpdateMs));
    EXPECT_EQ(Reader(reader).report.result, zel::kResultOk) << Reader(reader).report.cause;
    EXPECT_EQ(Reader(bystander).state, State::Idle);
    FWindow.reset();
    const QJsonObject state = FPorts.Stop(bystander);
    ASSERT_FALSE(state.isEmpty()) << FPorts.LastError().toStdString();
    EXPECT_EQ(state[QStringLiteral("line")].toObject()[QStringLiteral("bytesIn")].toInteger(), 0)
        << "the unchecked row's device got bytes";
}

TEST_F(StationWindow, RefreshKeepsTheRunningRowFindsANewReaderAndCloseWaitsForTheWorkers)
{
    // Paced: its update takes long enough to refresh and close in the middle of it.
    const int slow = StartStandIn({QStringLiteral("--pace")});
    const int unplugged = StartStandIn();
    TStationWin& w = Open();
    ASSERT_TRUE(WaitFor([&] { return Probed(slow) && Probed(unplugged); }, kProbeMs));

    // Only checked rows are written.
    Cell(unplugged, kColPort).setCheckState(Qt::Unchecked);
    EXPECT_FALSE(w.RowChecked(Row(unplugged)));
    QTest::mouseClick(w.BtWriteAll, Qt::LeftButton);
    ASSERT_TRUE(WaitFor(
        [&] {
            return Reader(slow).stepKey == QLatin1String("erase") || Reader(slow).stepKey == QLatin1String("program");
        },
        kProbeMs));
    EXPECT_TRUE(Probed(unplugged)) << "not checked: not written";
    // The step, then its own figure and the time left as the worker tells them.
    EXPECT_TRUE(Text(slow, kColStep).startsWith(Reader(slow).stepLabel)) << Text(slow, kColStep).toStdString();

    // Plugged in before the other goes, so that it cannot take the number that comes free.
    const int added = StartStandIn();
    FPorts.Stop(unplugged);
    const QStringList slowLines = w.LinesOf(Row(slow));
    QTest::mouseClick(w.BtRefresh, Qt::LeftButton);
    EXPECT_EQ(Row(unplugged), -1) << "its port is gone";
    ASSERT_EQ(w.RowCount(), 2);
    EXPECT_EQ(Reader(slow).state, State::Updating) << "a running row stays as it is";
    EXPECT_EQ(w.LinesOf(Row(slow)).mid(0, slowLines.size()), slowLines);
    ASSERT_TRUE(WaitFor([&] { return Probed(added); }, kProbeMs));
    EXPECT_EQ(Text(added, kColModel), QStringLiteral("KDX48"));
    EXPECT_EQ(Text(added, kColRom), QStringLiteral("2.05R231"));
    ASSERT_EQ(Reader(slow).state, State::Updating) << "the paced update outlasts the refresh";

    // Closing while a worker writes asks first; No leaves everything running.
    FAnswer = MsgButton::No;
    w.close();
    ASSERT_EQ(FAsked.size(), 1);
    EXPECT_EQ(FAsked[0].kind, zel::platform::MsgKind::Confirmation);
    EXPECT_EQ(FAsked[0].buttons, (QList<MsgButton>{MsgButton::Yes, MsgButton::No}));
    EXPECT_EQ(FAsked[0].defaultButton, MsgButton::No);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.Running());

    // Yes stops the workers, and the window goes once they have ended.
    FAnswer = MsgButton::Yes;
    w.close();
    EXPECT_TRUE(w.isVisible()) << "not before the worker has ended";
    EXPECT_FALSE(w.BtWriteAll->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return !w.isVisible(); }, 30000));
    EXPECT_FALSE(w.Running());
    EXPECT_EQ(Reader(slow).report.result, zel::kResultInterrupted);
    EXPECT_EQ(FAsked.size(), 2);
}

// The workers a process has started, from the kernel's process table.
QList<qint64> ChildrenOf(qint64 parent)
{
    QList<qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // "pid (name) state ppid ...": the name may hold spaces, so read after its ')'.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == parent) children.append(entry.toLongLong());
    }
    return children;
}

// ZELFWUpdate --station is the window, not the main window (which would wait in its port
// dialog and start nothing): it probes the port at once. A signal ends it once the worker
// it stopped has ended, with the signal's exit code.
TEST_F(StationWindow, StationOptionOpensTheWindowAndASignalEndsItAfterItsWorkers)
{
    StartStandIn({QStringLiteral("--pace")});
    zel::test::ProgramRun station;
    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), FUserData.path());
    ASSERT_TRUE(station.Start(zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate")), {QStringLiteral("--station")},
                              env, {QStringLiteral("ZEL_UNATTENDED")}));
    QList<qint64> workers;
    ASSERT_TRUE(WaitFor([&] { return !(workers = ChildrenOf(station.Pid())).isEmpty(); }, kProbeMs))
        << station.Output().toStdString();

    station.Signal(SIGTERM);
    ASSERT_TRUE(station.Finish(30000));
    EXPECT_EQ(station.ExitCode(), zel::kExitSignalBase + SIGTERM) << station.Output().toStdString();
    for (qint64 worker : workers)
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(worker)))
            << "worker " << worker << " outlived the window";
}

// The main window hands its port over: the station's probe of that port finds the reader
// (a port still held would be "busy"). The item is there whether or not a reader was found.
TEST_F(StationWindow, MainWindowMenuItemOpensTheStationWithThePortClosed)
{
    struct Case {
        const char* what;
        QStringList flags;
        bool found;
    };
    const Case cases[] = {
        {"a reader found", {}, true},
        {"no reader found", {QStringLiteral("--fault-silent")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zel::test::StandInPorts ports;  // one port only: the main window's dialog takes it
        const int port = ports.Start(c.flags);
        ASSERT_GT(port, 0) << ports.LastError().toStdString();
        // A copy of the program, so that the main window's data folder and settings file stay
        // in the test's folder, and the station's workers are that copy.
        const QString bin = ports.Root() + QStringLiteral("/bin");
        ASSERT_TRUE(QDir().mkpath(bin));
        ASSERT_TRUE(
            QFile::copy(zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate")), bin + QStringLiteral("/ZELFWUpdate")));
        const TAppPaths paths{bin + QStringLiteral("/ZELFWUpdate"), FUserData.path()};
        auto form = std::make_unique<TRXProgAppForm>(zel::UpdaterCommandLine{}, paths);
        form->show();
        ASSERT_TRUE(WaitFor(
            [&] {
                const QString log = form->SPTMemo->toPlainText();
                return log.contains(QStringLiteral("Module : ")) ||
                       log.contains(QStringLiteral("R/Wの接続を確認してください。"));
            },
            30000));
        ASSERT_NE(FlashWrRXCont, nullptr);
        ASSERT_TRUE(FlashWrRXCont->PortOpen());
        EXPECT_EQ(form->N2->isEnabled(), c.found);
        // The update item may be off, the station item never is.
        ASSERT_TRUE(WaitFor([&] { return form->MnFarm->menuAction()->isEnabled(); }, kSettleMs));
        EXPECT_TRUE(form->MnFarm->isEnabled());
        EXPECT_TRUE(form->MnStation->isEnabled());

        form->MnStation->trigger();
        auto* station = form->findChild<TStationWin*>();
        ASSERT_NE(station, nullptr);
        EXPECT_TRUE(station->isVisible());
        EXPECT_FALSE(FlashWrRXCont->PortOpen());
        EXPECT_FALSE(form->N2->isEnabled()) << "the reader is the station's now";
        EXPECT_FALSE(form->TB_Write->isEnabled());

        ASSERT_TRUE(
            WaitFor([&] { return station->RowCount() == 1 && station->ReaderAt(0).state == State::Done; }, kProbeMs));
        const StationReader& reader = station->ReaderAt(0);
        EXPECT_EQ(reader.port, port);
        EXPECT_EQ(reader.report.result, c.found ? zel::kResultFound : zel::kResultNoReader)
            << reader.report.cause << "\n"
            << station->LinesOf(0).join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(station->RowChecked(0), c.found);
        QTableWidgetItem& result = *station->GridReaders->item(0, kColResult);
        // Only what an update came to is judged; a probe without a reader is said plainly.
        EXPECT_EQ(result.text(), c.found ? QString() : QStringLiteral("R/Wなし"));
        EXPECT_FALSE(result.data(Qt::ForegroundRole).isValid());

        station->close();
        ASSERT_TRUE(WaitFor([&] { return form->findChild<TStationWin*>() == nullptr; }, kSettleMs));
        form->close();
    }
}

}  // namespace
