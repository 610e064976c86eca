#include "platform/os/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusMessage>
#include <QDebug>
#include <QPointer>
#include <QVariantMap>

namespace qh::platform {

namespace {
const QString kNotifyPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kNotifyInterface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

DesktopNotifier::DesktopNotifier(QString service, QObject *parent) : QObject(parent), _service(std::move(service)) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.connect(_service, kNotifyPath, kNotifyInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(quint32, QString)));
    bus.connect(_service, kNotifyPath, kNotifyInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(onClosed(quint32, quint32)));
}

DesktopNotifier::~DesktopNotifier() = default;

DesktopNotifier &DesktopNotifier::instance() {
    static DesktopNotifier *notifier = new DesktopNotifier();  // lives as long as the process
    return *notifier;
}

void DesktopNotifier::show(const Notification &n) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qDebug().noquote() << "[desktop-notify] no session bus; not shown";
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(_service, kNotifyPath, kNotifyInterface, QStringLiteral("Notify"));
    const quint32 replaces = _serverIdOfKey.value(n.key, 0);
    call << QStringLiteral("Quarnhold") << replaces << QString() << n.title << n.body
         << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << QVariantMap() << qint32(-1);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    const quint32 key = n.key;
    const Json payload = n.payload;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key, payload](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<quint32> reply = *w;
        if (reply.isError()) {
            qDebug().noquote() << "[desktop-notify] not shown:" << reply.error().message();
            return;
        }
        const quint32 id = reply.value();
        if (const quint32 old = _serverIdOfKey.value(key, 0); old && old != id) _payloadOfServerId.remove(old);
        _serverIdOfKey.insert(key, id);
        _payloadOfServerId.insert(id, payload);
    });
}

void DesktopNotifier::onActionInvoked(quint32 id, const QString &action) {
    const auto found = _payloadOfServerId.constFind(id);
    if (found == _payloadOfServerId.cend()) return;  // another program's notification
    if (action == QLatin1String("default") && _onTap) _onTap(*found);
}

void DesktopNotifier::onClosed(quint32 id, quint32) {
    _payloadOfServerId.remove(id);
    for (auto it = _serverIdOfKey.begin(); it != _serverIdOfKey.end(); ++it)
        if (it.value() == id) {
            _serverIdOfKey.erase(it);
            break;
        }
}

} // namespace qh::platform
