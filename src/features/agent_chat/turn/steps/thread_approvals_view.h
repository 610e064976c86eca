#pragma once
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include "features/requests/request_card_controller.h"
#include "platform/async/subscription.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/models/keyed_list_model.h"
#include "platform/time/clock.h"

namespace qh {

// One device ask drawn in a thread: its identity key and the card that draws it.
struct ThreadApprovalRow {
    QString cardKey;
    QPointer<RequestCardController> controller;

    QString key() const { return cardKey; }
    static QList<QByteArray> roleNames() { return {"cardKey", "controller"}; }
    QVariant value(int position) const {
        if (position == 0) return cardKey;
        return QVariant::fromValue(controller.data());
    }
    bool operator==(const ThreadApprovalRow &) const = default;
};

// The device asks of one thread within one turn's window, as request cards that keep their
// running state (a press on its way, an error line) while the asks stream in. Follows the
// person's asks merged with the thread's own; a press stores the decision the waiting tool reads.
class ThreadApprovalsView : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString threadId READ threadId WRITE setThreadId NOTIFY inputsChanged)
    Q_PROPERTY(bool waitingOnly READ waitingOnly WRITE setWaitingOnly NOTIFY inputsChanged)
    Q_PROPERTY(bool liveTurnHere READ liveTurnHere WRITE setLiveTurnHere NOTIFY inputsChanged)
    // A date, or null for no bound.
    Q_PROPERTY(QVariant after READ after WRITE setAfter NOTIFY inputsChanged)
    Q_PROPERTY(QVariant before READ before WRITE setBefore NOTIFY inputsChanged)
    Q_PROPERTY(qh::platform::KeyedListModelBase *cards READ cardsModel CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    explicit ThreadApprovalsView(QObject *parent = nullptr);
    ~ThreadApprovalsView() override;
    bool lapseTimerActive() const { return _lapseTimer.isActive(); }

    QString threadId() const { return _threadId; }
    void setThreadId(const QString &id);
    bool waitingOnly() const { return _waitingOnly; }
    void setWaitingOnly(bool on);
    bool liveTurnHere() const { return _liveTurnHere; }
    void setLiveTurnHere(bool on);
    QVariant after() const { return _after; }
    void setAfter(const QVariant &at);
    QVariant before() const { return _before; }
    void setBefore(const QVariant &at);

    platform::KeyedListModelBase *cardsModel() { return &_cards; }
    const platform::KeyedListModel<ThreadApprovalRow> &cards() const { return _cards; }
    int count() const { return _cards.count(); }
    RequestCardController *card(const QString &key) const { return _controllers.value(key); }

    // Starts following the thread's asks (the view does it once it is built).
    void open();
    // Draws the last delivered asks again, as of now.
    Q_INVOKABLE void redraw();

    void classBegin() override {}
    void componentComplete() override { open(); }

    // A window bound as QML hands it over: a date, or none for null or anything else.
    static std::optional<QDateTime> boundOf(const QVariant &at);

signals:
    void inputsChanged();
    void countChanged();

private:
    void reopen();

    QString _threadId;
    bool _waitingOnly = false;
    bool _liveTurnHere = false;
    QVariant _after;
    QVariant _before;
    bool _opened = false;
    QList<platform::cloud::CloudMap> _records;
    platform::Subscription _stream;
    platform::KeyedListModel<ThreadApprovalRow> _cards;
    QHash<QString, RequestCardController *> _controllers;
    // Draws the list again when its first waiting ask lapses.
    platform::TimerHandle _lapseTimer;
    // Moves on with each stream opened: a delivery of the previous thread's stream is dropped.
    quint64 _generation = 0;
};

} // namespace qh
