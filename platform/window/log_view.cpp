/*
 * Sets the look of logs and progress bars and gives a log a menu for copying its text and opening
 * its folder. MakeLogReadable and MakeGaugeReadable both finish with KeepContrastWhenDisabled.
 * GiveLogMenu builds a new menu for each request and fills it through AddLogActions. The log
 * file's name is asked for through a callback each time it is needed, so it may change while the
 * log is in use.
 */
#include "platform/window/log_view.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace zel::platform {

namespace {

// Undoes the sRGB curve for a channel from 0 to 1: a straight line near black, a power above it. A
// channel of 0.5 gives about 0.214.
double Linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white gives 1.
double Luminance(const QColor& c)
{
    return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

}  // namespace

QFont LogFont(int pointSize)
{
    QFont font(QStringLiteral("IPAGothic"), pointSize);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

void MakeLogReadable(QPlainTextEdit* log)
{
    // pointSize() is -1 for a font sized in pixels; 10 points are used then.
    log->setFont(LogFont(log->font().pointSize() > 0 ? log->font().pointSize() : 10));
    log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    KeepContrastWhenDisabled(log);
}

void KeepContrastWhenDisabled(QWidget* widget)
{
    QPalette palette = widget->palette();
    for (const QPalette::ColorRole role :
         {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::Base, QPalette::Window,
          QPalette::Button, QPalette::Highlight, QPalette::HighlightedText}) {
        // Copies the colours as they are now; an active colour changed later is not followed until
        // this runs again.
        palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
    }
    widget->setPalette(palette);
}

void MakeGaugeReadable(QProgressBar* gauge)
{
    // A style sheet would take precedence over the palette set below, so it is cleared first.
    gauge->setStyleSheet(QString());
    QPalette palette = gauge->palette();
    palette.setColor(QPalette::Highlight, QColor(0x00, 0x00, 0xff));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        palette.setColor(role, Qt::black);
    for (const QPalette::ColorRole role : {QPalette::Base, QPalette::Window, QPalette::Button})
        palette.setColor(role, QColor(0xf4, 0xf4, 0xf4));
    gauge->setPalette(palette);
    KeepContrastWhenDisabled(gauge);
}

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // White on black gives 1.05 / 0.05 = 21, and equal colours give 1; the order of the arguments
    // does not matter.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void AddLogActions(QMenu* menu, QPlainTextEdit* log, std::function<QString()> logFile)
{
    QAction* copy = menu->addAction(QStringLiteral("コピー"));
    copy->setObjectName(QStringLiteral("LogCopy"));
    // With log as the context object the connection ends when the log is destroyed, so the
    // captured pointer is not used after that.
    QObject::connect(copy, &QAction::triggered, log, [log] {
        const QString selected = log->textCursor().selectedText();
        // A selection holds U+2029 where its lines break.
        QString text = selected.isEmpty() ? log->toPlainText() : selected;
        text.replace(QChar(0x2029), QLatin1Char('\n'));
        QGuiApplication::clipboard()->setText(text);
    });
    QAction* folder = menu->addAction(QStringLiteral("ログフォルダを開く"));
    folder->setObjectName(QStringLiteral("LogOpenFolder"));
    QObject::connect(folder, &QAction::triggered, log, [logFile] { OpenFolderOf(logFile()); });
    QObject::connect(menu, &QMenu::aboutToShow, folder, [folder, logFile] {
        const QString file = logFile();
        folder->setEnabled(!file.isEmpty());
        folder->setToolTip(file.isEmpty() ? QString() : QFileInfo(file).absolutePath());
    });
}

void GiveLogMenu(QPlainTextEdit* log, std::function<QString()> logFile)
{
    log->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(log, &QWidget::customContextMenuRequested, log, [log, logFile](const QPoint& at) {
        QMenu* menu = log->createStandardContextMenu();
        // popup() returns while the menu is still open, so the menu has to delete itself once it
        // closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addSeparator();
        // Has to come before popup(): the folder action is enabled or disabled on aboutToShow,
        // which is emitted as the menu opens.
        AddLogActions(menu, log, logFile);
        menu->popup(log->mapToGlobal(at));
    });
}

bool OpenFolderOf(const QString& file)
{
    if (file.isEmpty()) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
}

}  // namespace zel::platform
