#include "platform/cloud/db/queued_write.h"

#include <QDebug>
#include <exception>

#include "platform/async/fire_and_forget.h"

namespace qh::platform::cloud {

namespace {

QCoro::Task<> watchAcknowledgement(QCoro::Task<> committing, QString what, std::function<void(const QString &)> refused) {
    try {
        co_await std::move(committing);
    } catch (const std::exception &e) {
        const QString why = QString::fromUtf8(e.what());
        qWarning().noquote() << what + " refused: " + why;
        if (refused) refused(why);
    }
}

} // namespace

QCoro::Task<> leaveToTheQueue(QCoro::Task<> committing, QString what, std::function<void(const QString &)> refused) {
    if (committing.isReady()) {
        co_await std::move(committing);
        co_return;
    }
    platform::fireAndForget(watchAcknowledgement(std::move(committing), what, std::move(refused)), QStringLiteral("[queued write] ") + what);
}

} // namespace qh::platform::cloud
