#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// The email forwarding card: the forwarding address the server keeps for the person's asks.
// Still lacks: the address block, the sender lists and the provider guides (this computer
// runs no mail service, so the status never gets past its load).
class EmailForwardingCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    Q_PROPERTY(bool hasAddress READ hasAddress NOTIFY changed)
public:
    explicit EmailForwardingCardState(QObject *parent = nullptr);

    bool loading() const { return _loading; }
    QString loadError() const { return _loadError; }
    bool hasAddress() const;

    Q_INVOKABLE void load();
    QCoro::Task<> _load();

    // The answer of one call: the decoded result, or the error text to show.
    struct Answer {
        std::optional<Json> result;
        QString error;
    };
    static Answer answerOf(int status, const QByteArray &body);

    std::function<QCoro::Task<std::pair<int, QByteArray>>(QByteArray method, QString path)> request;

signals:
    void changed();

private:
    bool _loading = true;
    QString _loadError;
    Json _status = Json::object();
};

} // namespace qh
