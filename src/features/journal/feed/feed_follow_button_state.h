#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include "platform/async/subscription.h"

namespace qh {

// The "Follow" pill beside a post's author: shown only to a signed-in person, once the live
// follow status of the avatar says they do not follow it yet. A tap follows through the feed
// controller; the live status then hides the pill.
class FeedFollowButtonState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString avatarId READ avatarId WRITE setAvatarId NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
public:
    explicit FeedFollowButtonState(QObject *parent = nullptr);
    ~FeedFollowButtonState() override;

    void classBegin() override {}
    void componentComplete() override;

    QString avatarId() const { return _avatarId; }
    void setAvatarId(const QString &id);
    bool shown() const { return _following.has_value() && !*_following; }

    Q_INVOKABLE void toggle();

signals:
    void changed();

private:
    void listen();

    QString _avatarId;
    std::optional<bool> _following;
    platform::Subscription _status;
    bool _complete = false;
};

} // namespace qh
