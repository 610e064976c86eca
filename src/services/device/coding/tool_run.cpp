#include "services/device/coding/tool_run.h"

#include <QProcess>
#include <qcoroprocess.h>
#include "platform/async/result_slot.h"
#include "platform/async/with_timeout.h"

namespace qh {

QCoro::Task<ToolRun> runTool(QString program, QStringList arguments, std::chrono::milliseconds limit,
                             QProcessEnvironment environment, QString workingDirectory) {
    ToolRun run;
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty()) process.setWorkingDirectory(workingDirectory);
    auto coro = qCoro(process);
    // A program that cannot be started says so at once: the awaitable start would wait its whole
    // time-out for a start that never comes. Queued, so that the wait never resumes (and may end
    // the process) inside the process's own signal.
    auto started = std::make_shared<platform::ResultSlot<bool>>();
    QObject::connect(&process, &QProcess::started, &process, [started] { started->setValue(true); }, Qt::QueuedConnection);
    QObject::connect(
        &process, &QProcess::errorOccurred, &process,
        [started](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) started->setValue(false);
        },
        Qt::QueuedConnection);
    process.start(program, arguments);
    if (process.state() == QProcess::Running) started->setValue(true);
    else if (process.state() == QProcess::NotRunning) started->setValue(false);
    run.started = co_await platform::withTimeoutOr(
        [](std::shared_ptr<platform::ResultSlot<bool>> slot) -> QCoro::Task<bool> { co_return co_await slot->take(); }(started),
        limit, false);
    if (!run.started) {
        if (process.state() != QProcess::NotRunning) process.kill();
        run.error = process.errorString();
        co_return run;
    }
    auto finishing = coro.waitForFinished(limit);
    co_await std::move(finishing);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
    } else {
        run.finished = process.exitStatus() == QProcess::NormalExit;
        run.exitCode = process.exitCode();
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    co_return run;
}

} // namespace qh
