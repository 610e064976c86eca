/*
 * Lets a caller go on while a document write still waits for the server's answer. A write that has
 * already finished is awaited in place, so its error reaches the caller; any other is handed to a
 * detached coroutine that logs a refusal and reports it through a callback. One overload also
 * watches for the server setting aside changes to the document and calls back once the write is
 * acknowledged.
 */
#include "platform/cloud/db/queued_write.h"

#include <QDebug>
#include <exception>
#include <memory>

#include "platform/async/fire_and_forget.h"
#include "platform/async/subscription.h"
#include "platform/cloud/db/cloud_db.h"

namespace qh::platform::cloud {

namespace {

// What the server set aside of one document's writes while a write of it waits for its answer.
struct SetAsideFollow {
    // The notice callback captures heard rather than the struct, so it holds no reference back to
    // the owner of its subscription.
    Subscription watch;
    std::shared_ptr<bool> heard = std::make_shared<bool>(false);
    std::function<void()> then;
};

QCoro::Task<> watchAcknowledgement(QCoro::Task<> committing, QString what, std::function<void(const QString &)> refused,
                                   std::shared_ptr<SetAsideFollow> follow) {
    try {
        co_await std::move(committing);
    } catch (const std::exception &e) {
        const QString why = QString::fromUtf8(e.what());
        qWarning().noquote() << what + " refused: " + why;
        if (refused) refused(why);
        // A refused write ends here, so then is not called for it.
        co_return;
    }
    // The server tells what it set aside with its answer, before the write is taken for done.
    if (follow && *follow->heard && follow->then) {
        qInfo().noquote() << what + " gave way to a later change elsewhere";
        follow->then();
    }
}

QCoro::Task<> leave(QCoro::Task<> committing, QString what, std::function<void(const QString &)> refused,
                    std::shared_ptr<SetAsideFollow> follow) {
    if (committing.isReady()) {
        co_await std::move(committing);
        co_return;
    }
    // what is copied, not moved, because the label uses it too and the evaluation order of
    // arguments is unspecified.
    platform::fireAndForget(watchAcknowledgement(std::move(committing), what, std::move(refused), std::move(follow)),
                            QStringLiteral("[queued write] ") + what);
}

} // namespace

QCoro::Task<> leaveToTheQueue(QCoro::Task<> committing, QString what, std::function<void(const QString &)> refused) {
    return leave(std::move(committing), std::move(what), std::move(refused), nullptr);
}

QCoro::Task<> leaveToTheQueue(QCoro::Task<> committing, QString what, std::function<void(const QString &)> refused,
                              const CloudDb &db, QString path, std::function<void()> setAside) {
    auto follow = std::make_shared<SetAsideFollow>();
    follow->then = std::move(setAside);
    // The watch starts before the write is left, so a notice that comes ahead of the answer is
    // recorded. db is used only during this call, while path is copied into the callback.
    follow->watch = db.onChangesSetAside([heard = follow->heard, path](const std::vector<ChangeSetAside> &setAside) {
        for (const ChangeSetAside &c : setAside)
            if (c.path == path) *heard = true;
    });
    return leave(std::move(committing), std::move(what), std::move(refused), std::move(follow));
}

} // namespace qh::platform::cloud
