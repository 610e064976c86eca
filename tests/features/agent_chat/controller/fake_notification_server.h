/*
 * Plays the desktop's notification daemon so that a test can see what was announced and click on
 * it. After registerOnBus succeeds, Notify calls arriving over D-Bus are recorded in shown, and
 * click sends the matching signal back to the caller's side.
 */
#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace qh::test {

// A desktop notification server on the session bus under a name of the test's own.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        QString app;
        uint replaces = 0;
        QString title;
        QString body;
        QStringList actions;
        uint id = 0;
    };
    // In order of arrival. A replacement is appended too, and the entry it replaces stays.
    QList<Shown> shown;

    // On a connection of its own, as a separate notification daemon would be.
    explicit FakeNotificationServer(QString service)
        : _service(std::move(service)), _bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, _service)) {}
    ~FakeNotificationServer() override {
        _bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        _bus.unregisterService(_service);
        QDBusConnection::disconnectFromBus(_service);
    }
    // False without a session bus or when the name cannot be claimed; later steps are then not
    // tried.
    bool registerOnBus() {
        return _bus.isConnected() && _bus.registerService(_service) &&
               _bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    }
    void click(uint id) { emit ActionInvoked(id, QStringLiteral("default")); }

public slots:
    // The parameter types form the D-Bus signature, so unused ones must stay.
    uint Notify(const QString &app, uint replaces, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int) {
        // A replacement keeps its id; otherwise ids count up from 41, never 0, which means
        // "replaces nothing".
        const uint id = replaces ? replaces : ++_next;
        shown.append({app, replaces, summary, body, actions, id});
        return id;
    }

signals:
    void ActionInvoked(uint id, const QString &action);

private:
    QString _service;
    QDBusConnection _bus;
    uint _next = 40;
};

} // namespace qh::test
