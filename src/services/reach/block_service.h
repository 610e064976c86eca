#pragma once
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// Blocking another person through one of their avatars. The server hides the blocked person's
// posts from then on; the set here lets screens drop them at once.
class BlockService : public QObject {
    Q_OBJECT
public:
    static constexpr auto Timeout = std::chrono::seconds(20);
    static constexpr auto ListTimeout = std::chrono::seconds(15);

    // The registered instance, registering a permanent one when none is there.
    static BlockService &instance();

    // The blocked person's user id; nullopt when the server refused. A time-out, network or
    // decoding failure is thrown to the caller.
    QCoro::Task<std::optional<QString>> blockAvatar(QString avatarId);

    const QSet<QString> &blockedUserIds() const { return _blocked; }

    // The blocked people ("name", "userId", …) in the server's order; refreshes the hidden set
    // from the same answer. Throws "blocks <status>" when the server refuses.
    QCoro::Task<QList<QVariantMap>> blockedPeople();
    // True once the server unblocked the person (the hidden set is then refreshed).
    QCoro::Task<bool> unblock(QString userId);

signals:
    void blockedUserIdsChanged();

private:
    void replaceHidden(const Json &answer);
    QSet<QString> _blocked;
};

} // namespace qh
