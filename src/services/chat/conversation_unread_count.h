#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include "platform/async/subscription.h"

namespace qh::platform::cloud { class CloudDb; class CloudAuth; }

namespace qh {

// The messages waiting unread across the signed-in person's conversations, kept live for the
// rail's Messages row. It follows sign-in: a new person starts from nothing.
class ConversationUnreadCount : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString label READ label NOTIFY countChanged)
public:
    // The app's database and sign-in when null.
    explicit ConversationUnreadCount(QObject *parent = nullptr);
    ConversationUnreadCount(platform::cloud::CloudDb *db, platform::cloud::CloudAuth *auth, QObject *parent = nullptr);

    int count() const { return _count; }
    // The count as a badge shows it ("99+" from 100), empty below 1.
    QString label() const;

signals:
    void countChanged();

private:
    void follow(const std::optional<QString> &uid);
    void setCount(int count);

    platform::cloud::CloudDb *_db;
    std::optional<QString> _uid;
    platform::Subscription _auth;
    platform::Subscription _conversations;
    int _count = 0;
};

} // namespace qh
