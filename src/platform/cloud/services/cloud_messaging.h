#pragma once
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
    QCoro::Task<> subscribeToTopic(QString topic);
    QCoro::Task<> unsubscribeFromTopic(QString topic);

    const QList<Call> &calls() const { return _calls; }

private:
    QString tokenPath() const;
    QString _directory;
    QList<Call> _calls;
};

} // namespace qh::platform::cloud
