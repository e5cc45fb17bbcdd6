// The updater's main window at start and close: data folder and the chip updater written
// into it, the carried image, the version caption, the log keys, dropped and named image
// files, and the settings file written at close.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QToolBar>
#include <QToolButton>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "platform/files/ini_file.h"
#include "platform/window/log_view.h"
#include "platform/window/message_service.h"
#include "platform/app/version.h"
#include "platform/app/wait.h"
#include "updater/link/FlashWrRx1.h"
#include "updater/window/SDIMAIN.h"
#include "tests/support/message_script.h"
#include "tests/support/paths.h"
#include "tests/support/qt_application.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait_for.h"

namespace {

// Generous for a loaded machine: a condition met early ends the wait.
bool WaitFor(const std::function<bool()>& condition, int deadlineMs = 30000)
{
    return zel::test::WaitFor(condition, deadlineMs);
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray{};
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

QStringList MemoLines(const TRXProgAppForm& window)
{
    const QString text = window.SPTMemo->toPlainText();
    return text.isEmpty() ? QStringList{} : text.split(QLatin1Char('\n'));
}

// Data bytes of the S3 records of the carried image, counted here from its source.
int CarriedImageDataBytes()
{
    const QByteArray text = ReadAll(zel::test::SourceFile(QStringLiteral("resources/firmware/rx231.mot")));
    int bytes = 0;
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith("S3")) bytes += line.mid(2, 2).toInt(nullptr, 16) - 5;
    }
    return bytes;
}

// A program folder of its own, a user data folder of its own and no serial ports, so that
// the first show finds nothing and asks nobody.
class MainWindow : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FRoot.isValid());
        ASSERT_TRUE(QDir().mkpath(Bin()));
        ASSERT_TRUE(QDir().mkpath(FRoot.path() + "/ports"));
        FPorts.emplace("ZEL_COM_DIR", (FRoot.path() + "/ports").toStdString());
    }
    void TearDown() override { FWindow.reset(); }

    QString Bin() const { return FRoot.path() + "/bin"; }
    QString UserData() const { return FRoot.path() + "/xdg"; }
    TAppPaths Paths() const { return {Bin() + "/ZELFWUpdate", UserData()}; }
    QString IniFile() const { return Bin() + "/ZELFWUpdate.ini"; }
    // The chip updater the program carries: the built one, stripped of its symbols.
    QByteArray BuiltChipUpdater() const
    {
        const QByteArray carried = ReadAll(QStringLiteral(":/CHIPUPDATEF/CHIPUPDATETT"));
        EXPECT_TRUE(
            carried.startsWith("\x7f"
                               "ELF"))
            << "the carried chip updater is no program";
        EXPECT_GT(carried.size(), 10000);
        EXPECT_LE(carried.size(), ReadAll(zel::test::BuiltProgram(QStringLiteral("ZELCHIPFWUpdate"))).size());
        return carried;
    }

    TRXProgAppForm& Start(const zel::UpdaterCommandLine& options = {}, const TAppPaths* paths = nullptr)
    {
        FWindow = std::make_unique<TRXProgAppForm>(options, paths ? *paths : Paths());
        return *FWindow;
    }

    QString WriteImageFile(const QString& name, const QByteArray& text)
    {
        const QString path = FRoot.path() + QLatin1Char('/') + name;
        WriteAll(path, text);
        return path;
    }

    zel::test::ScopedMessageScript FBoxes{zel::test::DefaultButton};
    QTemporaryDir FRoot;
    std::optional<zel::test::ScopedEnv> FPorts;
    std::unique_ptr<TRXProgAppForm> FWindow;
};

const QByteArray kGoodMot = "S00600004844521B\r\nS315FFFC0000000102030405060708090A0B0C0D0E0F77\r\nS705FFFC0000FF\r\n";
const QByteArray kBadMot = "S315FFFC0000000102030405060708090A0B0C0D0E0F76\r\n";
// The line a failed load of kBadMot adds: the file and what is wrong where.
const QString kBadMotCause = QStringLiteral("NG: %1: line 1: checksum 0x76 does not match the record (0x77 expected)");

// Drags the file over the window and drops it there; false when the window refuses it.
bool Drop(TRXProgAppForm& window, const QString& path)
{
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    return true;
}

QStringList WithPath(const QStringList& lines, const QString& path)
{
    QStringList out;
    for (const QString& line : lines) out << (line.contains(QLatin1String("%1")) ? line.arg(path) : line);
    return out;
}

TEST_F(MainWindow, StartUpWritesTheChipUpdaterAndLoadsTheCarriedImage)
{
    const QByteArray chip = BuiltChipUpdater();
    ASSERT_FALSE(chip.isEmpty()) << "the chip updater is built before the tests";
    // An older chip updater in the folder is replaced.
    ASSERT_TRUE(QDir().mkpath(Bin() + "/ZELCHIPFWUpdate"));
    WriteAll(Bin() + "/ZELCHIPFWUpdate/ZELCHIPFWUpdate", "old");

    zel::UpdaterCommandLine options;
    options.debugLines = true;
    TRXProgAppForm& w = Start(options);

    EXPECT_EQ(w.FDataFolder, Bin() + "/ZELCHIPFWUpdate");
    const QString written = w.FDataFolder + "/ZELCHIPFWUpdate";
    EXPECT_TRUE(ReadAll(written) == chip) << "the carried chip updater, byte for byte";
    EXPECT_TRUE(QFileInfo(written).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(UserData())) << "no fallback needed";
    EXPECT_EQ(w.FIniFileName, IniFile());

    ASSERT_NE(FlashWrRXCont, nullptr);
    EXPECT_EQ(FlashWrRXCont->FImageLoaded, 1);
    EXPECT_EQ(FlashWrRXCont->fDispDebugInfo, 1);
    // The data folder's line comes first, always shown, before the image's.
    EXPECT_EQ(MemoLines(w),
              (QStringList{"Data folder: " + w.FDataFolder,
                           QStringLiteral("プログラムデータ読み込み終了[%1Bytes]").arg(CarriedImageDataBytes())}));
    EXPECT_TRUE(w.FRingSound->IsOpen());
    EXPECT_TRUE(w.FAlarmSound->IsOpen());
    // Also the log file in the data folder has the line.
    EXPECT_TRUE(ReadAll(w.FDataFolder + "/ZELFWUpdate.log").contains("プログラムデータ読み込み終了"));
}

TEST_F(MainWindow, BlockedProgramFolderSendsTheDataToTheUserDataFolder)
{
    WriteAll(Bin() + "/ZELCHIPFWUpdate", "a file where the folder would go");
    TRXProgAppForm& w = Start();
    EXPECT_EQ(w.FDataFolder, UserData() + "/NORVEK/ZELFWUpdate");
    EXPECT_TRUE(ReadAll(w.FDataFolder + "/ZELCHIPFWUpdate") == BuiltChipUpdater());
    // The log says where the data went and why not beside the program.
    EXPECT_EQ(MemoLines(w).value(0),
              "Data folder: " + w.FDataFolder + " (" + Bin() + "/ZELCHIPFWUpdate cannot be used: it cannot be made)");
    EXPECT_TRUE(ReadAll(w.FDataFolder + "/ZELFWUpdate.log").contains("Data folder: "));
}

TEST_F(MainWindow, DotSegmentsInTheProgramPathDoNotReachTheDataFolder)
{
    const TAppPaths dotted{FRoot.path() + "/./bin/./ZELFWUpdate", UserData()};
    TRXProgAppForm& w = Start({}, &dotted);
    EXPECT_FALSE(w.FDataFolder.contains("/./")) << w.FDataFolder.toStdString();
    EXPECT_EQ(w.FDataFolder, Bin() + "/ZELCHIPFWUpdate");
}

// The first show starts Timer1 and then looks for the reader; the caption is the timer's.
TEST_F(MainWindow, TimerPutsTheVersionInTheCaptionOnce)
{
    const QString version = zel::platform::FileVersion();
    ASSERT_FALSE(version.isEmpty());
    TRXProgAppForm& w = Start();
    const QString caption = w.windowTitle();
    EXPECT_EQ(caption, QStringLiteral("ZEL ファームウェアアップデート"));
    EXPECT_FALSE(w.Timer1->isActive()) << "disabled until the first show";
    EXPECT_TRUE(w.FVersionDigits.isEmpty());

    w.Timer1->start();
    ASSERT_TRUE(WaitFor([&] { return !w.Timer1->isActive(); }));
    EXPECT_EQ(w.windowTitle(), caption + " Ver." + version);
    EXPECT_EQ(w.FVersionDigits, QString(version).remove('.'));
}

TEST_F(MainWindow, PopupClearEmptiesTheLogAndUnforcedLinesNeedDebugLines)
{
    TRXProgAppForm& w = Start();
    w.AddLog("hidden", 0);
    w.AddLog("shown", 1);
    EXPECT_EQ(MemoLines(w), (QStringList{"Data folder: " + w.FDataFolder, "shown"}));

    ASSERT_TRUE(w.PopupMenu1->actions().contains(w.MnClear));
    w.MnClear->trigger();
    EXPECT_TRUE(MemoLines(w).isEmpty());
}

// A file comes in by one of two doors: dropped on the window, or named with --image at start.
// Both go through the one loader: the same lines, the same verdict, the same bytes in memory.
TEST_F(MainWindow, DroppedOrNamedFilesLoadTheImageAndSayHowItWent)
{
    enum class Door { Dropped, ImageOption };
    struct Case {
        Door door;
        const char* name;
        QByteArray text;
        QStringList lines;  // %1: the file's path
        int loaded;
        uint8_t firstByte;
    };
    const QStringList good = {QStringLiteral("OK: Read ROM Data")};
    // The cause comes in Japanese first, then in English.
    const QStringList bad = {QStringLiteral("NG: Read ROM Data"), QStringLiteral("NG: ファイルを読み込めませんでした"),
                             kBadMotCause};
    const Case cases[] = {
        {Door::Dropped, "good.mot", kGoodMot, good, 1, 0x00},
        {Door::Dropped, "bad.mot", kBadMot, bad, 0, 0xFF},
        {Door::ImageOption, "given.mot", kGoodMot, good, 1, 0x00},
        {Door::ImageOption, "broken.mot", kBadMot, bad, 0, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.door == Door::Dropped ? "dropped " : "--image ") + c.name);
        const QString path = WriteImageFile(c.name, c.text);
        if (c.door == Door::ImageOption) {
            zel::UpdaterCommandLine options;
            options.imageFile = path.toStdString();
            Start(options);
        } else {
            TRXProgAppForm& w = Start();
            w.SPTMemo->clear();
            ASSERT_TRUE(Drop(w, path)) << "the window takes dropped files";
        }
        // Started with --image, the data folder's line comes before the image's.
        const QStringList start =
            c.door == Door::ImageOption ? QStringList{"Data folder: " + Bin() + "/ZELCHIPFWUpdate"} : QStringList{};
        EXPECT_EQ(MemoLines(*FWindow), start + WithPath(c.lines, path));
        EXPECT_EQ(FlashWrRXCont->FImageLoaded, c.loaded);
        EXPECT_EQ(FlashWrRXCont->FImage[0], c.firstByte);
        FWindow.reset();
    }
}

TEST_F(MainWindow, CloseWritesTheValuesInForceOverAnOlderSettingsFile)
{
    WriteAll(IniFile(), "[Option]\nfreq=999\nPort=9\nBaudRate=9600\nfCpuProg=0\nResWaitTime=1\n[Other]\nkeep=yes\n");
    TRXProgAppForm& w = Start();
    // The file is only written: the window starts from its start values.
    EXPECT_EQ(w.FSettings.Port, 1);
    EXPECT_EQ(w.FSettings.BaudRate, 115200);
    EXPECT_EQ(w.fCpuProg, 1);
    // The port in force at close is what the link's port says.
    FlashWrRXCont->CommX1->SetPort(QStringLiteral("COM5"));

    EXPECT_TRUE(w.close());
    EXPECT_EQ(FlashWrRXCont, nullptr) << "the link goes with the close";

    zel::platform::IniFile ini(IniFile());
    const QStringList expectedKeys = {
        "freq",       "Port",     "BaudRate",       "fCpuProg",    "ResWaitTime",  // already there
        "ParityBits", "FlowCont", "BpsMode",        "BPSspeed",    "fCPUType",    "fROMSize",
        "teibai1",    "teibai2",  "fDispDebugInfo", "fDispTxInfo", "fDispRecInfo"};
    EXPECT_EQ(ini.Keys("Option"), expectedKeys);
    const std::pair<const char*, int> values[] = {
        {"Port", 5},           {"BaudRate", 115200},  {"ParityBits", 0},  {"FlowCont", 0},
        {"BpsMode", 4},        {"BPSspeed", 115200},  {"fCPUType", 5},    {"fROMSize", 11},
        {"freq", 1356},        {"teibai1", 4},        {"teibai2", 2},     {"fCpuProg", 1},
        {"ResWaitTime", 1500}, {"fDispDebugInfo", 0}, {"fDispTxInfo", 0}, {"fDispRecInfo", 0}};
    for (const auto& [key, value] : values) EXPECT_EQ(ini.ReadInteger("Option", key, -1), value) << key;
    EXPECT_EQ(ini.ReadString("Other", "keep", ""), "yes");
}

TEST_F(MainWindow, NewSettingsFileHasTheKeysInTheirOrder)
{
    TRXProgAppForm& w = Start();
    EXPECT_TRUE(w.close());
    const QStringList expectedKeys = {
        "Port", "BaudRate", "ParityBits", "FlowCont", "BpsMode",     "BPSspeed",       "fCPUType",    "fROMSize",
        "freq", "teibai1",  "teibai2",    "fCpuProg", "ResWaitTime", "fDispDebugInfo", "fDispTxInfo", "fDispRecInfo"};
    EXPECT_EQ(zel::platform::IniFile(IniFile()).Keys("Option"), expectedKeys);
}

TEST_F(MainWindow, UnwritableSettingsFileDoesNotKeepTheWindowOpen)
{
    ASSERT_TRUE(QDir().mkpath(IniFile()));  // a folder where the file would go
    TRXProgAppForm& w = Start();
    w.show();
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(FlashWrRXCont, nullptr);
    const QStringList lines = MemoLines(w);
    ASSERT_GE(lines.size(), 2);
    // The Japanese line first, then the English one.
    EXPECT_TRUE(lines[lines.size() - 2].startsWith(QStringLiteral("NG: 設定ファイルを書き込めません")))
        << lines[lines.size() - 2].toStdString();
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("NG: the settings file cannot be written")))
        << lines.last().toStdString();
}

// While the update runs the window is disabled; what it shows must still be readable: the
// log, the gauges' figures (beside the fill and on it) and the time left, each at a contrast
// of at least 4.5:1 in the colours a disabled control is drawn with.
TEST_F(MainWindow, DisabledLogAndGaugesKeepTheirContrast)
{
    TRXProgAppForm& window = Start();
    window.setEnabled(false);
    using zel::platform::ContrastRatio;
    const auto disabled = [](const QWidget* w, QPalette::ColorRole role) {
        return w->palette().color(QPalette::Disabled, role);
    };
    struct Case {
        const char* what;
        const QWidget* widget;
        QPalette::ColorRole text, background;
    };
    const Case cases[] = {
        {"log", window.SPTMemo, QPalette::Text, QPalette::Base},
        {"step gauge figure beside the fill", window.CGauge1, QPalette::Text, QPalette::Base},
        {"step gauge figure on the fill", window.CGauge1, QPalette::HighlightedText, QPalette::Highlight},
        {"whole gauge figure beside the fill", window.WholeGauge, QPalette::Text, QPalette::Base},
        {"whole gauge figure on the fill", window.WholeGauge, QPalette::HighlightedText, QPalette::Highlight},
        {"time left", window.TimeLeftLabel, QPalette::WindowText, QPalette::Window},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.widget->isEnabled());
        // A style sheet would paint over the palette.
        EXPECT_TRUE(c.widget->styleSheet().isEmpty());
        EXPECT_GE(ContrastRatio(disabled(c.widget, c.text), disabled(c.widget, c.background)), 4.5);
    }
    // The ratio itself, on the guidelines' own examples.
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
}

// The log reads in a Japanese monospaced font with its lines wrapped; its menu copies and
// names the log folder; the main action has its words beside its icon.
TEST_F(MainWindow, TheLogCanBeReadAndCopied)
{
    TRXProgAppForm& window = Start();
    const QFontInfo font(window.SPTMemo->font());
    EXPECT_EQ(font.family(), QStringLiteral("IPAGothic"));
    EXPECT_EQ(window.SPTMemo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // Japanese and Latin characters line up in columns: one Japanese character is two Latin ones.
    const QFontMetrics metrics(window.SPTMemo->font());
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("書き込み")),
              metrics.horizontalAdvance(QStringLiteral("ID照合  ")));
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiii")), metrics.horizontalAdvance(QStringLiteral("WWWW")));

    QStringList texts;
    QAction* copy = nullptr;
    for (QAction* action : window.PopupMenu1->actions()) {
        texts << action->text();
        if (action->text() == QStringLiteral("コピー")) copy = action;
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("ログフォルダを開く"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(window.MnClear->text()));
    ASSERT_NE(copy, nullptr);
    window.SPTMemo->setPlainText(QStringLiteral("ROM Version : 2.10R231\nID照合     : OK"));
    copy->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ROM Version : 2.10R231\nID照合     : OK"));

    const auto* button = qobject_cast<QToolButton*>(window.ToolBar1->widgetForAction(window.TB_Write));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_FALSE(button->icon().isNull());
    EXPECT_FALSE(button->text().isEmpty());
}

// The detail logs of the station, the line and the chip updater open their menu on a right
// click: the editor's own actions, then コピー (a selection across lines keeps its line breaks)
// and 「ログフォルダを開く」, enabled only while there is a log file to open.
TEST(LogMenu, OpensOnARightClickWithCopyAndTheLogFolder)
{
    QPlainTextEdit log;
    log.setPlainText(QStringLiteral("COM3  2.05R231\n結果: NG\n停止: program"));
    QString logFile;
    zel::platform::GiveLogMenu(&log, [&logFile] { return logFile; });
    log.resize(300, 120);
    log.show();
    ASSERT_EQ(log.contextMenuPolicy(), Qt::CustomContextMenu);

    for (const bool withFile : {false, true}) {
        SCOPED_TRACE(withFile ? "with a log file" : "without a log file");
        logFile = withFile ? QStringLiteral("/var/tmp/zel-logs/ZELFWUpdate.log") : QString();
        emit log.customContextMenuRequested(QPoint(10, 10));
        QMenu* menu = nullptr;
        ASSERT_TRUE(WaitFor([&menu] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu != nullptr && menu->isVisible();
        }));
        const QList<QAction*> actions = menu->actions();
        ASSERT_GE(actions.size(), 3);
        EXPECT_EQ(actions.at(actions.size() - 2)->objectName(), QStringLiteral("LogCopy"));
        QAction* folder = actions.last();
        EXPECT_EQ(folder->objectName(), QStringLiteral("LogOpenFolder"));
        EXPECT_EQ(folder->isEnabled(), withFile);
        // The editor's own actions come first, a separator before ours.
        EXPECT_TRUE(actions.at(actions.size() - 3)->isSeparator());

        QTextCursor cursor = log.textCursor();
        cursor.setPosition(0);
        cursor.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor);
        cursor.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
        log.setTextCursor(cursor);
        actions.at(actions.size() - 2)->trigger();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("COM3  2.05R231\n結果: NG"));
        menu->close();
        ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    }
}

}  // namespace
