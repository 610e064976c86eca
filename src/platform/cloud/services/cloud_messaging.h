#pragma once
#include <optional>
#include <QList>
#include <QString>
#include <qcorotask.h>

namespace qh::platform::cloud {

// Push messaging on the desktop: a stable token per install and recorded topic calls. No
// message ever arrives.
class CloudMessaging {
public:
    struct Call {
        QString operation;  // "getToken", "deleteToken", "subscribeToTopic", "unsubscribeFromTopic"
        QString argument;
    };

    explicit CloudMessaging(QString dataDirectory);

    // The same token on every call and restart, until deleteToken().
    QCoro::Task<QString> getToken();
    QCoro::Task<> deleteToken();
    // The token already made for this computer, without making one.
    std::optional<QString> storedToken() const;
    QCoro::Task<> subscribeToTopic(QString topic);
    QCoro::Task<> unsubscribeFromTopic(QString topic);

    const QList<Call> &calls() const { return _calls; }

private:
    QString tokenPath() const;
    QString _directory;
    QList<Call> _calls;
};

} // namespace qh::platform::cloud
