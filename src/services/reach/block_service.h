#pragma once
#include <QObject>
#include <QSet>
#include <QString>
#include <chrono>
#include <optional>
#include <qcorotask.h>

namespace qh {

// Blocking another person through one of their avatars. The server hides the blocked person's
// posts from then on; the set here lets screens drop them at once.
// Still to come: unblocking and the blocked list of the settings.
class BlockService : public QObject {
    Q_OBJECT
public:
    static constexpr auto Timeout = std::chrono::seconds(20);

    // The registered instance, registering a permanent one when none is there.
    static BlockService &instance();

    // The blocked person's user id; nullopt when the server refused. A time-out, network or
    // decoding failure is thrown to the caller.
    QCoro::Task<std::optional<QString>> blockAvatar(QString avatarId);

    const QSet<QString> &blockedUserIds() const { return _blocked; }

signals:
    void blockedUserIdsChanged();

private:
    QSet<QString> _blocked;
};

} // namespace qh
