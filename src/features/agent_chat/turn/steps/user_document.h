#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include "platform/async/subscription.h"
#include "platform/json.h"

namespace qh {

// A card's follow of the signed-in person's document users/<uid>/<collection>/<id>: from
// start() on, each snapshot that exists reaches apply as plain JSON while owner lives. Nothing
// is followed with no id, no one signed in or no database.
class FollowedUserDocument {
public:
    FollowedUserDocument(QObject *owner, QString collection, std::function<void(const Json &)> apply)
        : _owner(owner), _collection(std::move(collection)), _apply(std::move(apply)) {}

    // Only the first call starts following.
    void start(const QString &id);
    // Moves to another document once started.
    void setId(const QString &id);
    void cancel() { _subscription.cancel(); }

private:
    void follow(const QString &id);

    QObject *_owner;
    QString _collection;
    std::function<void(const Json &)> _apply;
    bool _started = false;
    platform::Subscription _subscription;
};

} // namespace qh
