#include "services/device/user_path.h"

#include <QDir>
#include <optional>

#include "platform/async/shared_task.h"

namespace qh {

namespace {

std::optional<QString> cached;

QCoro::Task<QString> resolve() {
    QString path = QDir::homePath();
    cached = path;
    co_return path;
}

} // namespace

QCoro::Task<QString> UserPath::value() {
    static platform::SharedTask<QString> resolving;
    if (cached) {
        QString path = *cached;
        co_return path;
    }
    QCoro::Task<QString> shared = resolving.run(&resolve);
    co_return co_await std::move(shared);
}

} // namespace qh
