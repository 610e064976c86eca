/*
 * Fetches the blocked list from the block service, turns it into rows for QML, and unblocks one
 * person at a time. The public calls only start a coroutine and return; results come back through
 * changed() and snackbar(). A successful unblock does not edit the rows but fetches the list
 * again, so what is shown comes from the service.
 */
#include "features/settings/blocked_people_controller.h"

#include <QPointer>
#include "platform/async/fire_and_forget.h"
#include "services/reach/block_service.h"
#include "kit/controls/custom_toast.h"

namespace qh {

BlockedPeopleController::BlockedPeopleController(QObject *parent) : QObject(parent) {}

void BlockedPeopleController::load() { platform::fireAndForget(_load(), QStringLiteral("[blocked] load")); }

QCoro::Task<> BlockedPeopleController::_load() {
    // Becomes null if the controller is destroyed during the await, so members may be touched only
    // after it has been checked.
    QPointer self(this);
    QList<QVariantMap> people;
    bool failed = false;
    try {
        people = co_await BlockService::instance().blockedPeople();
    } catch (const std::exception &e) {
        qDebug().noquote() << "[blocked] load failed: " + QString::fromUtf8(e.what());
        failed = true;
    }
    if (!self) co_return;
    _loadFailed = failed;
    // A failed fetch leaves the earlier rows and _loaded as they were; only loadFailed changes.
    if (!failed) {
        QVariantList rows;
        for (const QVariantMap &p : people) {
            const QString name = p.value(QStringLiteral("name")).toString();
            const QString userId = p.value(QStringLiteral("userId")).toString();
            // Without an id the unblock would name nobody, or the wrong person.
            rows << QVariantMap{{QStringLiteral("name"), name.isEmpty() ? QStringLiteral("Someone") : name},
                                {QStringLiteral("userId"), userId},
                                {QStringLiteral("canUnblock"), !userId.trimmed().isEmpty()}};
        }
        _people = rows;
        _loaded = true;
    }
    emit changed();
}

void BlockedPeopleController::unblock(const QString &userId) {
    if (userId.trimmed().isEmpty()) return;
    platform::fireAndForget(_unblock(userId), QStringLiteral("[blocked] unblock"));
}

// Takes the id by value: the copy lives in the coroutine frame, while a reference could dangle
// once unblock() has returned.
QCoro::Task<> BlockedPeopleController::_unblock(QString userId) {
    QPointer self(this);
    const bool ok = co_await BlockService::instance().unblock(userId);
    if (!self) co_return;
    const QString message = ok ? Unblocked : CouldNotUnblock;
    emit snackbar(message);
    showBottomSnackbar(message, QString());
    if (ok) load();
}

} // namespace qh
