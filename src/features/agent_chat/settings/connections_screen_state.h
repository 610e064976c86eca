#pragma once
#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// One account the product server can link for the companion.
struct Connector {
    QString id;
    QString label;
    QString where;
    QString summary;
    bool connected = false;
    std::optional<QString> account;
    QString caveat;

    // Throws std::invalid_argument when "account" is neither text nor null.
    static Connector fromJson(const Json &json);
};

// The Connections screen: the server's connectors, connecting in the browser and disconnecting.
class ConnectionsScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString busyId READ busyId NOTIFY changed)
    Q_PROPERTY(QVariantList connectors READ connectors NOTIFY changed)
public:
    explicit ConnectionsScreenState(QObject *parent = nullptr);

    bool loading() const { return _loading; }
    QString error() const { return _error; }
    QString busyId() const { return _busyId; }
    QVariantList connectors() const;

    Q_INVOKABLE void load();
    Q_INVOKABLE void connectTo(const QString &id);
    Q_INVOKABLE void disconnectFrom(const QString &id);
    // The application came back to the front.
    Q_INVOKABLE void resumed();

    QCoro::Task<> _load();
    QCoro::Task<> _connect(QString id);
    QCoro::Task<> _disconnect(QString id);

    // The path of one connector's route, its id encoded as one segment.
    static QString connectorPath(const QString &id, const QString &tail = {});
    // Only web pages with a host are opened.
    static bool isOpenable(const QUrl &url);

    // Seams: the server's requests and the browser.
    std::function<QCoro::Task<std::pair<int, QByteArray>>(QByteArray method, QString path)> request;
    std::function<bool(const QUrl &)> openUrl;

signals:
    void changed();
    void message(const QString &text);

private:
    QList<Connector> _connectors;
    bool _loading = true;
    QString _error;
    QString _busyId;
    bool _awaitingReturn = false;
};

} // namespace qh
