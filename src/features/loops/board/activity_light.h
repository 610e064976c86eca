#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <memory>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "platform/time/clock.h"
#include "platform/json.h"
#include "services/loops/model/activity_snapshot.h"
#include "services/loops/model/approval_cards.h"
#include "services/requests/action_required_item.h"

class QQmlEngine;
class QJSEngine;

namespace qh {

class Loop;
using LoopPtr = std::shared_ptr<const Loop>;

// What waits on the person, cheaply and at any time, for the count badges: the person's waiting
// runs and their parents, followed while some view holds the light and for 60 s after the last
// lets go; with them the pending approval events (fed by the chat, which owns them) and the
// person's computer asks.
class ActivityLight : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int chatsWaiting READ chatsWaiting NOTIFY chatsChanged)
public:
    static constexpr std::chrono::seconds idleStop{60};

    // No default constructor: QML would make its own singleton instead of calling create().
    explicit ActivityLight(QObject *parent);
    ~ActivityLight() override;

    // The registered instance, registering a permanent one when none is there.
    static ActivityLight &instance();
    static ActivityLight *create(QQmlEngine *, QJSEngine *) { return &instance(); }

    // The waiting count the badges show.
    int count() const { return _count; }
    // Sets the count until the feeds deliver (views shown without a signed-in person).
    void setCount(int count);
    // A view may hold the light once the cloud project is configured.
    Q_INVOKABLE static bool ready();
    // The pill's text: nothing below 1.
    Q_INVOKABLE static QString badgeText(int count);

    // A view holding the light starts its feeds; the last release stops them 60 s later.
    Q_INVOKABLE void retain();
    Q_INVOKABLE void release();
    void stop();
    bool started() const { return _started; }

    // The pending approval events: the 50 newest pending or generating ones are kept.
    void setEvents(const QList<ActionRequiredItem> &items);
    static QList<ActionRequiredItem> takeEvents(QList<ActionRequiredItem> items);
    // The person's pending computer asks (ask documents); the first 50 are kept.
    void setAsks(QList<Json> asks);
    // Sign-out: nothing of the person who leaves is counted or marked for the next one. The
    // chat's list is not sent again while it stays empty, so the light drops it itself.
    void forgetPerson();
    const QList<ApprovalEvent> &events() const { return _events; }
    const QList<Json> &asks() const { return _asks; }
    // Chat id -> the strongest mark of its cards, and working for chats with live runs.
    QHash<QString, ChatActivity> chats() const;
    // How many chats wait for the person.
    int chatsWaiting() const;

    const QList<LoopPtr> &runs() const { return _runs; }
    const QList<LoopPtr> &parents() const { return _parents; }
    int minute() const { return _minute; }

    // Parent ids named by the runs ("run.parent_run_id") that are not among them, in order.
    static QStringList missingParentIds(const QList<LoopPtr> &runs);
    static qint64 _minuteOf(const platform::Timestamp &t);

signals:
    void countChanged();
    // The pending approval events were set again (possibly to the same list).
    void eventsChanged();
    void chatsChanged();

private:
    void _start();
    void _openFeeds();
    void _onMinute();
    void setRuns(QList<LoopPtr> runs);
    void setParents(QList<LoopPtr> parents);
    void recount();
    std::shared_ptr<const ActivitySnapshot> snapshotNow() const;
    static QCoro::Task<> _readParents(QPointer<ActivityLight> self, QList<LoopPtr> runs, quint64 generation, quint64 list);

    int _count = 0;
    // The count follows the feeds only once they have delivered.
    bool _fed = false;
    QList<LoopPtr> _runs;
    QList<LoopPtr> _parents;
    QList<ApprovalEvent> _events;
    QList<Json> _asks;
    mutable std::shared_ptr<const ActivitySnapshot> _snapshot;
    mutable qint64 _snapMinute = -1;
    mutable QString _snapDirectory;
    // Cards of the snapshot with a pending computer ask: each raises the count once more.
    mutable int _snapCardAsks = 0;
    int _minute = 0;
    int _retains = 0;
    bool _started = false;
    bool _feedsOpen = false;
    quint64 _generation = 0;
    // Each waiting-runs list is numbered; parents fetched for an older list are dropped.
    quint64 _listNumber = 0;
    platform::TimerHandle _idleTimer;
    std::vector<platform::Subscription> _subscriptions;
    // The asks feed is bound to one person: it is opened again for whoever signs in next.
    void _followAsks(const std::optional<QString> &uid, quint64 generation);
    std::optional<std::optional<QString>> _asksFor;
    platform::Subscription _asksFeed;
    int _minuteListener = 0;
};

} // namespace qh
