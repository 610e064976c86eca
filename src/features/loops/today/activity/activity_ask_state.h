#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <qcorotask.h>

namespace qh {

class LoopsController;
class Loop;

// The ask block under an ask card's title: where the ask came from, when it is due, its link
// buttons and the three answers the product server takes. It changes nothing locally: the card
// shows as closed once its own document says so.
class ActivityAskState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString cardId READ cardId WRITE setCardId NOTIFY changed)
    Q_PROPERTY(bool isAsk READ isAsk NOTIFY changed)
    Q_PROPERTY(bool closed READ closed NOTIFY changed)
    Q_PROPERTY(QString fromLine READ fromLine NOTIFY changed)
    Q_PROPERTY(QString whenLine READ whenLine NOTIFY changed)
    Q_PROPERTY(QString verdictLine READ verdictLine NOTIFY changed)
    Q_PROPERTY(QVariantList actions READ actions NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
public:
    explicit ActivityAskState(QObject *parent = nullptr);

    // Test seams: the controller to read, the POST (gives the status; throws on failure or
    // time-out) and the link opener.
    void setController(LoopsController *c);
    std::function<QCoro::Task<int>(QString path)> post;
    std::function<bool(const QUrl &)> openLink;

    // "/api/v1/asks/<id, encoded>/<verb>?m=card".
    static QString pathOf(const QString &cardId, const QString &verb);
    static constexpr int TimeoutSeconds = 20;

    QString cardId() const { return _cardId; }
    void setCardId(const QString &id);
    bool isAsk() const;
    bool closed() const;
    QString fromLine() const;
    QString whenLine() const;
    QString verdictLine() const;
    // At most two {label, link, icon}.
    QVariantList actions() const;
    bool busy() const { return _busy; }
    QString message() const { return _message; }

    // "done", "later" or "not-useful".
    Q_INVOKABLE void answer(const QString &verb);
    Q_INVOKABLE void open(int index);

    // Only the page's own code: the outcome of a sent answer.
    void finish(const QString &verb, bool saved);

signals:
    void changed();
    void linkFailed(const QString &text);

private:
    std::shared_ptr<const Loop> card() const;
    QPointer<LoopsController> _c;
    QString _cardId;
    bool _busy = false;
    QString _message;
};

} // namespace qh
