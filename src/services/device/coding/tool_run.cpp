#include "services/device/coding/tool_run.h"

#include <QProcess>
#include <qcoroprocess.h>

namespace qh {

QCoro::Task<ToolRun> runTool(QString program, QStringList arguments, std::chrono::milliseconds limit,
                             QProcessEnvironment environment) {
    ToolRun run;
    QProcess process;
    process.setProcessEnvironment(environment);
    auto coro = qCoro(process);
    auto starting = coro.start(program, arguments);
    run.started = co_await std::move(starting);
    if (!run.started) co_return run;
    auto finishing = coro.waitForFinished(limit);
    co_await std::move(finishing);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
        co_return run;
    }
    run.finished = process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    co_return run;
}

} // namespace qh
