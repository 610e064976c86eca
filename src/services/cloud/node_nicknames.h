#pragma once
#include <QMap>
#include <QObject>
#include <QString>
#include "platform/json.h"
#include "platform/async/subscription.h"
#include "platform/registry/registry.h"

namespace qh {

// The person's nicknames for their devices and for the computers of their mesh, read from
// the field "nodeNicknames" of their user document. Registered permanently at start-up; the
// map empties at sign-out and refills from the next person's document.
class NodeNicknames : public QObject, public platform::RegistryLifecycle {
    Q_OBJECT
    Q_PROPERTY(QVariantMap nicknames READ nicknameMap NOTIFY nicknamesChanged)
public:
    NodeNicknames() = default;
    ~NodeNicknames() override;

    // The registered service, or nullptr when none is registered.
    static NodeNicknames *instance();

    static QString keyForDevice(const QString &deviceId) { return QStringLiteral("device:") + deviceId; }
    static QString keyFor(const QString &node, const QString &computer) { return node + u'/' + computer; }

    // The nickname of a device, or "".
    Q_INVOKABLE QString displayDevice(const QString &deviceId) const { return _map.value(keyForDevice(deviceId)); }
    // The nickname of a computer of a node, or the computer's own name.
    Q_INVOKABLE QString display(const QString &node, const QString &computer) const {
        return _map.value(keyFor(node, computer), computer);
    }
    const QMap<QString, QString> &map() const { return _map; }

    // The map an object "nodeNicknames" gives: texts only, trimmed, empty ones left out.
    static QMap<QString, QString> mapOf(const Json &nicknames);

    void onInit() override;
    void onClose() override;

signals:
    void nicknamesChanged();

private:
    void _listen();
    void _set(QMap<QString, QString> map);
    QVariantMap nicknameMap() const;

    QMap<QString, QString> _map;
    platform::Subscription _doc;
    platform::Subscription _auth;
};

} // namespace qh
