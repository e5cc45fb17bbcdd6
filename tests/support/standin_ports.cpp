/*
 * Runs reader simulators as separate processes for tests that need COM ports. The constructor lays
 * out a temporary folder with an installation file and points two environment variables at it;
 * Start() then launches one process and learns its COM number from its output. Signal(),
 * Snapshot() and Stop() find the process by that number and drive it with signals, and the last
 * two read its answer from its state file.
 */
#include "tests/support/standin_ports.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QRegularExpression>
#include <csignal>
#include <string>

#include "tests/support/sim_fixture.h"
#include "tests/support/sim_state.h"

namespace zel::test {
namespace {

constexpr int kStartDeadlineMs = 10000;
constexpr int kStopDeadlineMs = 10000;

}  // namespace

StandInPorts::StandInPorts()
{
    QDir().mkpath(ComDir());
    QFile ini(InstallationPath());
    if (ini.open(QIODevice::WriteOnly)) ini.write(QByteArray::fromStdString(InstallationText(SimInstallation{})));
    // Kept from other users, as an installed file should be (the programs warn otherwise).
    ini.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    FComDirEnv = std::make_unique<ScopedEnv>("ZEL_COM_DIR", ComDir().toStdString());
    FInstallationEnv = std::make_unique<ScopedEnv>("ZEL_INSTALLATION", InstallationPath().toStdString());
}

// Members go in reverse order of declaration: the ProgramRun objects first, then the two
// variables, and the temporary folder last.
StandInPorts::~StandInPorts() = default;

int StandInPorts::Start(const QStringList& flags)
{
    auto run = std::make_unique<ProgramRun>();
    const QString statePath = FRoot.path() + QStringLiteral("/state%1.json").arg(FStandIns.size() + 1);
    // A test that dies before Stop() must not leave the stand-in behind for long.
    const QStringList args = QStringList{QStringLiteral("--com-dir"),         ComDir(),
                                         QStringLiteral("--installation"),    InstallationPath(),
                                         QStringLiteral("--state"),           statePath,
                                         QStringLiteral("--max-seconds"),     QStringLiteral("600"),
                                         QStringLiteral("--exit-with-parent")} +
                             flags;
    if (!run->Start(BuiltProgram(QStringLiteral("zel-reader-sim")), args)) {
        FError = QStringLiteral("the stand-in did not start");
        return 0;
    }
    // Waiting for the line end keeps a half-written number from being read: "COM1" could be the
    // start of "COM12".
    if (!run->WaitForOutput(QStringLiteral("\n"), kStartDeadlineMs)) {
        FError = QStringLiteral("the stand-in did not report its port: ") + run->Output();
        return 0;
    }
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("listening on COM(\\d+)")).match(run->Output());
    if (!match.hasMatch()) {
        FError = QStringLiteral("unexpected output from the stand-in: ") + run->Output();
        return 0;
    }
    const int comNumber = match.captured(1).toInt();
    FStandIns.push_back({comNumber, statePath, std::move(run)});
    return comNumber;
}

bool StandInPorts::Signal(int comNumber, int signalNumber)
{
    for (StandIn& standIn : FStandIns) {
        // After a stop and a new start two entries can hold the same number, say 3. The stopped
        // one has no run and is skipped.
        if (standIn.comNumber != comNumber || !standIn.run) continue;
        standIn.run->Signal(signalNumber);
        return true;
    }
    return false;
}

QJsonObject StandInPorts::Snapshot(int comNumber)
{
    for (StandIn& standIn : FStandIns) {
        if (standIn.comNumber != comNumber || !standIn.run) continue;
        std::string error;
        const auto count = [&](const QJsonObject& state) {
            return state[QStringLiteral("line")][QStringLiteral("snapshots")].toInteger(0);
        };
        // Read before the signal: taken afterwards, it might already include the new snapshot, and
        // the loop would wait for one more.
        const qint64 before = count(ReadSimState(standIn.statePath, &error));
        standIn.run->Signal(SIGUSR2);
        // The stand-in writes it between two bytes: at once, unless the machine is busy.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kStopDeadlineMs) {
            const QJsonObject state = ReadSimState(standIn.statePath, &error);
            // A file that is missing or caught half-written parses to an empty object and counts
            // 0, which is never above the earlier count, so the loop simply tries again.
            if (count(state) > before) return state;
            QThread::msleep(20);
        }
        return {};
    }
    return {};
}

QJsonObject StandInPorts::Stop(int comNumber)
{
    for (StandIn& standIn : FStandIns) {
        if (standIn.comNumber != comNumber || !standIn.run) continue;
        standIn.run->Signal(SIGTERM);
        const bool ended = standIn.run->Finish(kStopDeadlineMs);
        standIn.run.reset();
        if (!ended) {
            FError = QStringLiteral("the stand-in did not end on SIGTERM");
            return {};
        }
        std::string error;
        const QJsonObject state = ReadSimState(standIn.statePath, &error);
        // Empty after a good read, so an older error does not linger.
        FError = QString::fromStdString(error);
        return state;
    }
    FError = QStringLiteral("no stand-in runs on COM%1").arg(comNumber);
    return {};
}

}  // namespace zel::test
