#include <QApplication>
#include <string>
#include <vector>

#include "platform/app_init.h"
#include "platform/unattended.h"
#include "updater/SDIMAIN.h"
#include "updater/core/command_line.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    zel::platform::InitPlatform(app);

    std::vector<std::string> args;
    for (const QString& arg : app.arguments().mid(1)) args.push_back(arg.toStdString());
    const zel::UpdaterCommandLine options = zel::ParseUpdaterCommandLine(args);
    if (options.autoRun) zel::platform::SetUnattended();

    TRXProgAppForm window(options);
    if (!options.error.empty()) window.AddLog(QString::fromStdString("NG: " + options.error), 1);
    window.show();
    const int code = app.exec();
    // An unattended run reports its outcome; the window has set it before closing.
    return options.autoRun ? window.FAutoExitCode : code;
}
