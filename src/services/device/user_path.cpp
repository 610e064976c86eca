/*
 * Answers the home path through a coroutine: the first call runs resolve() as a shared task, and
 * once that has filled the process-wide cache, calls return from it without starting a task.
 */
#include "services/device/user_path.h"
#include "platform/registry/process_instance.h"

#include <QDir>
#include <optional>

#include "platform/async/shared_task.h"

namespace qh {

namespace {

// Resolved once per process.
struct ResolvedUserPath {
    std::optional<QString> cached;
    platform::SharedTask<QString> resolving;
};

ResolvedUserPath &userPathState() { return platform::processInstance<ResolvedUserPath>(); }

QCoro::Task<QString> resolve() {
    QString path = QDir::homePath();
    // Stored before the task ends, so a caller arriving afterwards finds it.
    userPathState().cached = path;
    co_return path;
}

} // namespace

QCoro::Task<QString> UserPath::value() {
    if (const std::optional<QString> &cached = userPathState().cached) {
        QString path = *cached;
        co_return path;
    }
    QCoro::Task<QString> shared = userPathState().resolving.run(&resolve);
    co_return co_await std::move(shared);
}

} // namespace qh
