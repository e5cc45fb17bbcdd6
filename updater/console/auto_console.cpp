/*
 * Hosts one unattended run in an event loop without any window. The host starts up in its
 * constructor, Run queues Begin and blocks in the loop, and EndFace ends that loop; FAutoExitCode
 * carries the outcome back. The hooks that would update a window are empty, and progress goes to a
 * log view instead.
 */
#include "updater/console/auto_console.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include "platform/process/process_resources.h"
#include "updater/link/FlashWrRx1.h"
#include "updater/run/run_host.h"

namespace {

class TAutoConsole : public zel::RunHost {
public:
    TAutoConsole(const zel::UpdaterCommandLine& options, const TAppPaths& paths) : RunHost(options, paths)
    {
        StartUp();
    }
    // This body runs before FOwner is destroyed, so the link is released while the object Owner()
    // hands out still exists.
    ~TAutoConsole() override { ReleaseLink(); }

    int Run()
    {
        // As a window starts its run once it is shown: from the event loop, which also hears
        // a request to end that came while the program started.
        QTimer::singleShot(0, &FOwner, [this] { Begin(); });
        QCoreApplication::exec();
        // After EndFace this is a second call, so CloseDown must bear being repeated; it also
        // covers a loop ended some other way.
        CloseDown();
        return FAutoExitCode;
    }

protected:
    QObject* Owner() override { return &FOwner; }
    void LinkCreated(TFlashWrRXCont&) override {}
    void DetectionShown() override {}
    std::unique_ptr<zel::UpdateObserver> UpdateView() override { return std::make_unique<zel::HostLogView>(*this); }
    void UpdateStarting() override {}
    void UpdateEnded() override {}
    void ShowTimeLeft(int, int) override {}
    void ClearTimeLeft() override {}
    void EndFace() override
    {
        CloseDown();
        QCoreApplication::exit(FAutoExitCode);
    }

private:
    QObject FOwner;
};

}  // namespace

int RunAutoConsole(const zel::UpdaterCommandLine& options, const TAppPaths& paths)
{
    int code = zel::kExitNotAttempted;
    {
        // The inner scope destroys the host, and so releases its link, before the resources are
        // recorded.
        TAutoConsole run(options, paths);
        code = run.Run();
    }
    zel::platform::RecordResourcesAtExit();
    return code;
}
