#pragma once
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include "platform/json.h"

namespace qh::platform {

// Local notifications through the desktop's notification server (the freedesktop interface
// on the session bus). A notification shown again under the same key replaces the earlier
// one; clicking one hands its payload to the tap handler. UI thread.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    struct Notification {
        quint32 key = 0;  // ours; the server numbers its notifications itself
        QString title;
        QString body;
        Json payload = Json::object();
    };
    using TapHandler = std::function<void(const Json &payload)>;

    // service: the bus name of the notification server (tests run their own).
    explicit DesktopNotifier(QString service = QStringLiteral("org.freedesktop.Notifications"), QObject *parent = nullptr);
    ~DesktopNotifier() override;

    // The process's notifier on the standard server.
    static DesktopNotifier &instance();

    void setTapHandler(TapHandler handler) { _onTap = std::move(handler); }
    // Started, not awaited; a missing server or a refusal is logged.
    void show(const Notification &notification);

private slots:
    void onActionInvoked(quint32 id, const QString &action);
    void onClosed(quint32 id, quint32 reason);

private:
    QString _service;
    TapHandler _onTap;
    QHash<quint32, quint32> _serverIdOfKey;
    QHash<quint32, Json> _payloadOfServerId;
};

} // namespace qh::platform
