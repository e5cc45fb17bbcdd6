// How a station row ends when its worker leaves no report. A worker the station asked to stop
// may die of the signal before it can take it (one just started, still loading): that reader
// was interrupted like every other one the stop reached, not a worker that failed. A worker
// that ends by itself without a report stays that reader's NG.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <csignal>

#include "tests/support/qt_core_application.h"
#include "tests/support/wait_for.h"
#include "updater/core/command_line.h"
#include "updater/core/run_report.h"
#include "updater/workers/station_runner.h"

namespace {

// Starting a shell and waiting for a row to end takes well under a second; the bound is for a
// loaded machine.
constexpr int kDeadlineMs = 60000;

TEST(StationWorkerEnd, WithoutAReportByStopOrByItself)
{
    struct Case {
        const char* what;
        const char* script;  // the worker: never writes a report
        bool stop;
        const char* result;
        int exitCode;
        const char* cause;
    };
    const Case cases[] = {
        {"stopped, dies of the signal", "exec sleep 600\n", true, zel::kResultInterrupted, 128 + SIGTERM,
         "interrupted"},
        {"ends by itself", "exit 3\n", false, zel::kResultNg, zel::kExitUpdateFailed, "exit code 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString program = folder.filePath(QStringLiteral("worker"));
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QByteArray("#!/bin/sh\n") + c.script);
        script.close();
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        StationRunner::Options options;
        options.program = program;
        options.workFolder = folder.path();
        StationRunner runner(options);
        runner.SetPorts({7}, true);
        runner.Update(0);
        if (c.stop) {
            ASSERT_TRUE(zel::test::WaitFor(
                [&] { return runner.Reader(0).worker && runner.Reader(0).worker->Running(); }, kDeadlineMs));
            runner.StopAll();
        }
        ASSERT_TRUE(
            zel::test::WaitFor([&] { return runner.Reader(0).state == StationReader::State::Done; }, kDeadlineMs));
        const zel::RunReport& report = runner.Reader(0).report;
        EXPECT_EQ(report.result, c.result);
        EXPECT_EQ(report.exitCode, c.exitCode);
        EXPECT_NE(report.cause.find(c.cause), std::string::npos) << report.cause;
        EXPECT_FALSE(report.causeJapanese.empty());
    }
}

}  // namespace
