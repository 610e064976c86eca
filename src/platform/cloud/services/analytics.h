/*
 * Collects analytics events in a list held in memory, in the order they were logged. The sign-up
 * and app-open helpers go through logEvent, so events() shows them as well.
 */
#pragma once
#include <QList>
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh::platform::cloud {

// Product analytics: every call is recorded, nothing is ever sent.
class Analytics {
public:
    struct Event {
        QString name;
        Json parameters;
    };

    void setAnalyticsCollectionEnabled(bool enabled) { _collectionEnabled = enabled; }
    void setUserId(std::optional<QString> uid) { _userId = std::move(uid); }
    void logSignUp(const QString &signUpMethod) { logEvent(QStringLiteral("sign_up"), {{"method", toStd(signUpMethod)}}); }
    void logAppOpen() { logEvent(QStringLiteral("app_open")); }
    // Appends whatever the collection flag says: the flag and the user id are stored and reported,
    // but do not affect what is recorded.
    void logEvent(const QString &name, Json parameters = Json::object()) { _events.push_back({name, std::move(parameters)}); }

    bool collectionEnabled() const { return _collectionEnabled; }
    const std::optional<QString> &userId() const { return _userId; }
    const QList<Event> &events() const { return _events; }

private:
    bool _collectionEnabled = true;
    std::optional<QString> _userId;
    QList<Event> _events;
};

} // namespace qh::platform::cloud
