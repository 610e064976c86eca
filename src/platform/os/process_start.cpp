/*
 * Turns a process's start into one awaited yes or no: the queued signals and a state check right
 * after the start feed one shared slot, awaited up to the limit.
 */
#include "platform/os/process_start.h"

#include <QProcess>
#include "platform/async/result_slot.h"
#include "platform/async/with_timeout.h"

namespace qh::platform {

QCoro::Task<bool> startProcess(QProcess &process, QString program, QStringList arguments,
                               std::chrono::milliseconds limit) {
    // Queued, so that the wait never resumes (and may end the process) inside the process's own
    // signal.
    auto started = std::make_shared<ResultSlot<bool>>();
    QObject::connect(&process, &QProcess::started, &process, [started] { started->setValue(true); }, Qt::QueuedConnection);
    QObject::connect(
        &process, &QProcess::errorOccurred, &process,
        [started](QProcess::ProcessError error) {
            // Crashes and read or write errors arrive here too, but say nothing about the start.
            if (error == QProcess::FailedToStart) started->setValue(false);
        },
        Qt::QueuedConnection);
    process.start(program, arguments);
    if (process.state() == QProcess::Running) started->setValue(true);
    else if (process.state() == QProcess::NotRunning) started->setValue(false);
    // Passed as a parameter, the slot is kept by the coroutine's frame; a capture would live only
    // in the temporary lambda.
    const bool running = co_await withTimeoutOr(
        [](std::shared_ptr<ResultSlot<bool>> slot) -> QCoro::Task<bool> { co_return co_await slot->take(); }(started),
        limit, false);
    // After a timeout the process may still be starting: killed, so it does not run on after a
    // false answer.
    if (!running && process.state() != QProcess::NotRunning) process.kill();
    co_return running;
}

} // namespace qh::platform
