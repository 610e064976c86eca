/*
 * Runs one outside program as a coroutine: start it, wait for its end, then read both outputs into
 * a ToolRun.
 */
#include "services/device/coding/tool_run.h"

#include <QProcess>
#include <qcoroprocess.h>
#include "platform/os/process_start.h"

namespace qh {

QCoro::Task<ToolRun> runTool(QString program, QStringList arguments, std::chrono::milliseconds limit,
                             QProcessEnvironment environment, QString workingDirectory) {
    ToolRun run;
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty()) process.setWorkingDirectory(workingDirectory);
    auto coro = qCoro(process);
    run.started = co_await platform::startProcess(process, program, arguments, limit);
    if (!run.started) {
        run.error = process.errorString();
        co_return run;
    }
    // The limit is applied anew here, so time spent starting does not shorten this wait.
    auto finishing = coro.waitForFinished(limit);
    co_await std::move(finishing);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        // Gives the killed process up to a second to end before its output is read; finished stays
        // false and exitCode -1.
        process.waitForFinished(1000);
    } else {
        // A crash counts as not finished, so ok() is false whatever the exit code.
        run.finished = process.exitStatus() == QProcess::NormalExit;
        run.exitCode = process.exitCode();
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    co_return run;
}

} // namespace qh
