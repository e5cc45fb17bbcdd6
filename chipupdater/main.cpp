#include <QApplication>
#include <QFile>
#include <exception>
#include <string>
#include <vector>

#include "chipupdater/core/chip_command_line.h"
#include "chipupdater/core/chip_paths.h"
#include "chipupdater/flashwritemain_unit.h"
#include "platform/app_init.h"
#include "platform/folders.h"
#include "platform/log_mirror.h"
#include "platform/message_service.h"

namespace {

void ShowError(const QString& text)
{
    zel::platform::MessageRequest box;
    box.kind = zel::platform::MsgKind::Error;
    box.caption = QStringLiteral("ZELCHIPFWUpdate");
    box.text = text;
    box.buttons = {zel::platform::MsgButton::Ok};
    box.defaultButton = zel::platform::MsgButton::Ok;
    zel::platform::MessageService::Show(box);
}

void ApplyStyle(QApplication& app)
{
    QFile style(QStringLiteral(":/STYLE/ChipStyle"));
    if (style.open(QIODevice::ReadOnly)) app.setStyleSheet(QString::fromUtf8(style.readAll()));
}

// Success and failure are told in the window and the log only; the exit code is always 0.
int Run(QApplication& app)
{
    std::vector<std::string> args;
    for (const QString& arg : app.arguments().mid(1)) args.push_back(arg.toStdString());
    const zel::ChipCommandLine commandLine = zel::ParseChipCommandLine(args);
    if (!commandLine.error.empty()) {
        ShowError(QString::fromStdString(commandLine.error));
        return 0;
    }
    const QString programPath = zel::platform::ProgramFilePath();
    TSDIAppForm window(commandLine, programPath);
    if (window.Ended()) return 0;
    window.show();
    app.exec();
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    zel::platform::InitPlatform(app);
    zel::platform::LogMirror::Open(
        QString::fromStdString(zel::ChipLogFileNameOf(zel::platform::ProgramFilePath().toStdString())));
    InitChipResources();
    ApplyStyle(app);
    try {
        Run(app);
    } catch (const std::exception& error) {
        ShowError(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ShowError(QString());
    }
    zel::platform::LogMirror::Close();
    return 0;
}
