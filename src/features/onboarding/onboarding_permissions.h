#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcorotask.h>

namespace qh {

// The closing onboarding step that asks for location and notifications: records that it was
// shown, runs Allow or Not now once, then opens the journal. Nothing here stops the person.
// This computer's confirmation screen never routes here; the step stays buildable on its own.
class OnboardingPermissions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool leaving READ leaving NOTIFY stateChanged)

public:
    static inline const QString NotificationsAskedKey = QStringLiteral("notifications_asked_in_step");
    static inline const QString ShownKeyPrefix = QStringLiteral("onboarding_permissions_shown_");
    // What the notification ask answers where there is no phone to ask on.
    static inline const QString NotAPhone = QStringLiteral("not a phone");

    // Turns the person's location sharing on; the result's name ("on", "failed").
    using LocationTurnOn = std::function<QCoro::Task<QString>()>;

    explicit OnboardingPermissions(QObject *parent = nullptr);

    // By default the life track's server-side sharing.
    void setLocationTurnOnForTesting(LocationTurnOn turnOn) { _turnOnLocation = std::move(turnOn); }

    // Whether the confirmation screen routes here: this computer has no location or
    // notification prompt of its own to ask, so never.
    static bool isDue() { return false; }

    bool busy() const { return _busy; }
    bool leaving() const { return _leaving; }

    // Writes the two "shown" marks when someone is signed in.
    Q_INVOKABLE static void markShown();
    static void markShownFor(const QString &uid);
    Q_INVOKABLE void allow();
    Q_INVOKABLE void notNow();
    QCoro::Task<> allowTask();

    static void log(const QString &message);

signals:
    void stateChanged();

private:
    QCoro::Task<QString> askForNotifications();
    void enterApp();

    LocationTurnOn _turnOnLocation;
    bool _busy = false;
    bool _leaving = false;
};

} // namespace qh
