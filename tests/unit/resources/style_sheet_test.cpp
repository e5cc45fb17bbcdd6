// Qt drops a style sheet it cannot parse with nothing but a warning; catch that here.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "tests/support/paths.h"
#include "tests/support/qt_application.h"

namespace {

QStringList gWarnings;

void CollectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains("stylesheet", Qt::CaseInsensitive))
        gWarnings << message;
}

// Applies the sheet to a window with the chip updater's kinds of controls and returns
// what Qt said about the sheet.
QStringList WarningsFor(const QString& sheet)
{
    gWarnings.clear();
    const auto previous = qInstallMessageHandler(CollectWarnings);
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* memo = new QPlainTextEdit;
        memo->setObjectName("Memo1");
        layout->addWidget(new QProgressBar);
        layout->addWidget(memo);
        layout->addWidget(new QPushButton("OK"));
        qApp->setStyleSheet(sheet);
        window.ensurePolished();
        QApplication::processEvents();
    }
    qApp->setStyleSheet({});
    qInstallMessageHandler(previous);
    return gWarnings;
}

TEST(ChipUpdaterStyleSheet, ParsesWithoutWarnings)
{
    const QString path = zel::test::SourceFile(QStringLiteral("resources/styles/chipupdater.qss"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QString sheet = QString::fromUtf8(file.readAll());
    ASSERT_FALSE(sheet.trimmed().isEmpty());

    // The probe must be able to see a broken sheet, or a clean result means nothing.
    EXPECT_FALSE(WarningsFor("QPushButton { color: red; ").isEmpty());
    EXPECT_EQ(WarningsFor(sheet).join('\n').toStdString(), "");
}

}  // namespace
