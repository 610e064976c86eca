#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include "platform/async/subscription.h"
#include "services/avatar/avatar_social_service.h"

namespace qh {

// The follow chip of a reel: whether the person follows the creator's avatar, live from the
// database (false until the first answer); a tap follows or unfollows, and the chip changes
// only when the database reports it.
class ReelFollowState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString avatarId READ avatarId WRITE setAvatarId NOTIFY avatarIdChanged)
    Q_PROPERTY(bool following READ following NOTIFY followingChanged)
public:
    explicit ReelFollowState(QObject *parent = nullptr);
    ~ReelFollowState() override;

    QString avatarId() const { return _avatarId; }
    void setAvatarId(const QString &avatarId);
    bool following() const { return _following; }

    Q_INVOKABLE void toggle();

signals:
    void avatarIdChanged();
    void followingChanged();

private:
    void setFollowing(bool following);

    QString _avatarId;
    bool _following = false;
    AvatarSocialService _social;
    std::optional<platform::Subscription> _status;
};

} // namespace qh
