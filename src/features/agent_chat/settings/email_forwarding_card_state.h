#pragma once
#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// The email forwarding card: the forwarding address the server keeps for the person's asks,
// the provider's set-up steps, the code or link that confirms it, and who sends there.
class EmailForwardingCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    // The server cannot forward mail at all (it has no mail service): trying again cannot help.
    Q_PROPERTY(bool unavailable READ unavailable NOTIFY changed)
    Q_PROPERTY(QString actionError READ actionError NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString copied READ copied NOTIFY changed)
    Q_PROPERTY(QString provider READ provider NOTIFY changed)
    Q_PROPERTY(bool hasAddress READ hasAddress NOTIFY changed)
    Q_PROPERTY(QString address READ address NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(QString confirmLink READ confirmLink NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(bool working READ isWorking NOTIFY changed)
    Q_PROPERTY(QStringList pending READ pending NOTIFY changed)
    Q_PROPERTY(QVariantList senders READ senders NOTIFY changed)
    Q_PROPERTY(QString caughtLine READ caughtLine NOTIFY changed)
    Q_PROPERTY(QString pillText READ pillText NOTIFY changed)
    Q_PROPERTY(QString pillColor READ pillColor NOTIFY changed)
    Q_PROPERTY(QVariantMap guide READ guide NOTIFY changed)
public:
    explicit EmailForwardingCardState(QObject *parent = nullptr);

    bool loading() const { return _loading; }
    QString loadError() const { return _loadError; }
    bool unavailable() const { return _unavailable; }
    QString actionError() const { return _actionError; }
    bool busy() const { return _busy; }
    QString copied() const { return _copied; }
    QString provider() const { return _provider; }
    bool hasAddress() const { return !address().isEmpty(); }
    QString address() const;
    QString code() const;
    // The confirmation link, only when it is https on a Yahoo mail host.
    QString confirmLink() const;
    QString state() const;
    bool isWorking() const;
    QStringList pending() const;
    // Each sender as {sender, blocked, via}.
    QVariantList senders() const;
    int caught() const;
    QString caughtLine() const;
    QString pillText() const;
    // "amber", "cyan", "green" or "grey".
    QString pillColor() const;
    // {steps, url, openLabel, openStep, needsComputer, note} of the chosen provider.
    QVariantMap guide() const;
    const Json &status() const { return _status; }

    // Restores the provider, loads, then keeps the status current.
    Q_INVOKABLE void start();
    Q_INVOKABLE void load();
    Q_INVOKABLE void getAddress();
    // Rotate and turn off ask first (through `question`), with the card's controls held.
    Q_INVOKABLE void rotate();
    Q_INVOKABLE void turnOff();
    // The person's answer to the question on show: true only for "OK".
    Q_INVOKABLE void answer(bool ok) {
        _lastAnswer = ok;
        emit answered(ok);
    }
    // The row of a sender waiting to forward, as styled text: the address comes from outside
    // and is escaped, so it can never draw as markup or a link.
    Q_INVOKABLE static QString pendingLine(const QString &sender);
    Q_INVOKABLE void decide(const QString &sender, bool allow);
    Q_INVOKABLE void block(const QString &sender, bool block);
    Q_INVOKABLE void copy(const QString &text, const QString &tag);
    Q_INVOKABLE void pickProvider(const QString &key);
    // Opens a provider or confirmation page; only https pages open.
    Q_INVOKABLE void open(const QString &url) const;

    QCoro::Task<> _load(bool quiet = false);
    QCoro::Task<> _start();
    void _restoreProvider();
    void _schedule();
    // The poll's wait for the current state.
    std::chrono::seconds pollDelay() const;
    QCoro::Task<> _getAddress();
    QCoro::Task<> _rotate();
    QCoro::Task<> _turnOff();
    QCoro::Task<> _decide(QString sender, bool allow);
    QCoro::Task<> _block(QString sender, bool block);

    // The answer of one call: the decoded result, or the error text to show.
    struct Answer {
        std::optional<Json> result;
        QString error;
        bool unavailable = false;  // 501: nothing on that server serves it
    };
    static Answer answerOf(int status, const QByteArray &body);
    static bool isYahooHost(const QString &host);
    static const QStringList &providerKeys();

    // The server call: method, path under /api/v1/asks/, body (POST only).
    std::function<QCoro::Task<std::pair<int, QByteArray>>(QByteArray method, QString path, std::optional<Json> body)> request;
    // Opens a page in the browser.
    std::function<void(const QUrl &)> openPage;
    // Asks the person a question; true for "OK".
    std::function<QCoro::Task<bool>(QString question)> confirm;

signals:
    void changed();
    void question(const QString &text);
    void answered(bool ok);

private:
    // The call's result, or throws the text to show.
    QCoro::Task<Json> _call(QByteArray method, QString path, std::optional<Json> body = std::nullopt);
    void _absorb(const Json &answer);
    QCoro::Task<> _postAndReload(QString path);
    // Shows `shown` under `key` at once; a failed call puts `kept` back and throws on.
    QCoro::Task<> _postShown(std::string key, Json kept, Json shown, QString path, Json body);
    // Runs one action at a time; its failure becomes the action error.
    QCoro::Task<> _run(std::function<QCoro::Task<>()> action);

    bool _loading = true;
    QString _loadError;
    bool _unavailable = false;
    QString _actionError;
    bool _busy = false;
    bool _lastAnswer = false;  // read by the question being awaited
    QString _copied;
    QString _provider = QStringLiteral("gmail");
    Json _status = Json::object();
    QTimer _refreshTimer;
    QTimer _copyTimer;
};

} // namespace qh
