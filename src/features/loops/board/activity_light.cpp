/*
 * Keeps the count of what waits on the person and the marks of their chats. retain() starts the
 * work; the feeds then deliver runs, parents and asks, while setEvents takes approval events from
 * outside. Each delivery stores its list, drops the cached snapshot and calls recount(), which
 * rebuilds the snapshot and emits the signals. The count does not follow the lists until the first
 * runs arrive. _generation goes up at each start and stop, so callbacks of an earlier session know
 * they are stale.
 */
#include "features/loops/board/activity_light.h"
#include "platform/async/error_text.h"

#include "features/loops/board/loops_controller.h"

#include <QDebug>
#include <QSet>
#include "base/cloud/app_cloud.h"
#include "services/loops/model/activity_clock.h"
#include "services/loops/model/activity_snapshot.h"
#include "services/loops/model/loop.h"
#include "platform/async/fire_and_forget.h"
#include "services/agent/runs/contract_tables.h"
#include "platform/async/when_all.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "services/agent/runs/agent_runs_watcher.h"
#include "services/loops/loops_repository.h"
#include "services/device/browser/browser_approval_service.h"
#include "platform/cloud/db/cloud_json.h"
#include <algorithm>

namespace qh {

namespace {

// One parent card, or none when it is gone or cannot be read.
QCoro::Task<LoopPtr> lightFetchOrNone(QString id) {
    // A failure becomes a null card, so one unreadable parent does not cost the others read along
    // with it.
    try {
        LoopsRepository repo;
        LoopPtr card = co_await repo.fetchLoop(id);
        co_return card;
    } catch (const std::exception &e) {
        qDebug().noquote() << "ActivityLight: parent" << id << ":" << e.what();
        co_return LoopPtr();
    }
}

} // namespace

ActivityLight::ActivityLight(QObject *parent) : QObject(parent) {}

// The minute clock's listener holds the light weakly, and the clock may already be gone at exit.
ActivityLight::~ActivityLight() = default;

ActivityLight &ActivityLight::instance() {
    auto &registry = platform::Registry::instance();
    if (auto found = registry.tryFind<ActivityLight>()) return *found;
    return *registry.put(std::make_shared<ActivityLight>(nullptr), {.permanent = true});
}

void ActivityLight::setCount(int count) {
    if (count == _count) return;
    _count = count;
    emit countChanged();
}

bool ActivityLight::ready() {
    if (platform::Registry::instance().tryFind<ActivityLight>()) return true;
    return platform::cloud::CloudProject::isConfigured();
}

QString ActivityLight::badgeText(int count) {
    // Above the contract's count maximum the pill reads that maximum and "+".
    return ActivityContract::countLabel(count);
}

// _start does nothing on a light that already runs, so _openFeeds is called again for feeds that
// could not open earlier. The old timer is cancelled because a later release would find it active
// and get less than its full 60 seconds.
void ActivityLight::retain() {
    ++_retains;
    _idleTimer.cancel();
    _idleTimer = {};
    _start();
    _openFeeds();
}

void ActivityLight::release() {
    // The floor of 0 keeps a surplus release from cancelling out a later retain. With two holders,
    // only the second release starts the timer.
    _retains = std::max(0, _retains - 1);
    if (_retains > 0 || _idleTimer.isActive() || !_started) return;
    QPointer<ActivityLight> self(this);
    _idleTimer = platform::Clock::current().singleShot(idleStop, [self] {
        if (!self) return;
        self->_idleTimer = {};
        if (self->_retains == 0) self->stop();
    });
}

void ActivityLight::_start() {
    if (_started) return;
    _started = true;
    ++_generation;
    _openFeeds();
    _onMinute();
    QPointer<ActivityLight> self(this);
    _minuteListener = BoardClock::minute().addListener([self](platform::Timestamp) {
        if (self) self->_onMinute();
    });
}

// A view may hold the light before start-up has opened the cloud project (the intro's menus);
// the feeds open once it is there, at the next hold or minute.
void ActivityLight::_openFeeds() {
    // _feedsOpen keeps a repeated call from subscribing twice. Without a cloud auth it stays
    // false, so the next call tries again.
    if (!_started || _feedsOpen || !AppCloud::auth()) return;
    _feedsOpen = true;
    const quint64 g = _generation;
    try {
        AgentRunsWatcher::instance().start();
    } catch (const std::exception &e) {
        qDebug().noquote() << "ActivityLight: live runs:" << e.what();
    }
    QPointer<ActivityLight> self(this);
    LoopsRepository repo;
    _subscriptions.push_back(repo.streamWaitingRuns(
        [self, g](const QList<LoopPtr> &runs) {
            if (!self || self->_generation != g) return;
            self->setRuns(runs);
            // The runs already show with the parents held so far; the new number makes parent
            // reads for earlier lists stale.
            const quint64 list = ++self->_listNumber;
            platform::fireAndForget(_readParents(self, runs, g, list), QStringLiteral("ActivityLight: parents"));
        },
        [](std::exception_ptr e) { qDebug().noquote() << "ActivityLight: runs:" << platform::errorText(e); }));
    _subscriptions.push_back(AppCloud::auth()->authStateChanges([self, g](const std::optional<platform::cloud::CloudUser> &user) {
        if (self && self->_generation == g) self->_followAsks(user ? std::optional(user->uid) : std::nullopt, g);
    }));
}

// _asksFor has two levels: the outer is empty before the first sign-in state arrives, the inner
// when nobody is signed in. The same uid again leaves the feed alone. A change cancels the old
// feed and clears its asks, so they are not counted for the next person.
void ActivityLight::_followAsks(const std::optional<QString> &uid, quint64 g) {
    if (_asksFor && *_asksFor == uid) return;
    const bool switched = _asksFor.has_value();
    _asksFor = uid;
    _asksFeed.cancel();
    if (switched) setAsks({});
    QPointer<ActivityLight> self(this);
    _asksFeed = BrowserApprovalService::instance().pending(
        [self, g](const BrowserApprovalService::Cards &cards) {
            if (!self || self->_generation != g) return;
            QList<Json> asks;
            for (const auto &card : cards) asks << platform::cloud::toJson(card);
            self->setAsks(std::move(asks));
        },
        [](std::exception_ptr e) { qDebug().noquote() << "ActivityLight: asks:" << platform::errorText(e); });
}

// Status is compared trimmed and in lower case, so " Pending " is kept. Sorting comes before the
// cut: of 60 matching events the 10 oldest go. An event without a date sorts as time 0, and equal
// times keep their order.
QList<ActionRequiredItem> ActivityLight::takeEvents(QList<ActionRequiredItem> items) {
    QList<ActionRequiredItem> kept;
    for (ActionRequiredItem &item : items) {
        const QString status = item.status.trimmed().toLower();
        if (status == QLatin1String("pending") || status == QLatin1String("generating")) kept << std::move(item);
    }
    const auto ms = [](const ActionRequiredItem &i) { return i.createdAt ? i.createdAt->toMSecsSinceEpoch() : 0; };
    std::stable_sort(kept.begin(), kept.end(), [&](const auto &a, const auto &b) { return ms(a) > ms(b); });
    if (kept.size() > 50) kept.resize(50);
    return kept;
}

void ActivityLight::setEvents(const QList<ActionRequiredItem> &items) {
    QList<ApprovalEvent> events;
    for (const ActionRequiredItem &item : takeEvents(items)) events << item.approvalEvent();
    _events = std::move(events);
    _snapshot.reset();
    recount();
    emit eventsChanged();
}

void ActivityLight::setAsks(QList<Json> asks) {
    if (asks.size() > 50) asks.resize(50);
    _asks = std::move(asks);
    _snapshot.reset();
    recount();
}

// Once runs have been delivered, recount() works from the emptied lists. Before that it would
// return at once, so a count given through setCount is zeroed here.
void ActivityLight::forgetPerson() {
    _runs.clear();
    _parents.clear();
    _events.clear();
    _asks.clear();
    // Parents of the last person's runs still on their way are dropped.
    ++_listNumber;
    _snapshot.reset();
    _snapCardAsks = 0;
    if (_fed) recount();
    else setCount(0);
    emit chatsChanged();
}

// The generation goes up first, so a callback that still arrives is ignored. Clearing _asksFor
// lets the next session open the asks feed even for the same uid. The lists and the count are
// kept, so badges go on showing the last value.
void ActivityLight::stop() {
    ++_generation;
    _subscriptions.clear();  // cancels each
    _asksFeed.cancel();
    _asksFor.reset();
    if (_started && _minuteListener) BoardClock::minute().removeListener(_minuteListener);
    _minuteListener = 0;
    _idleTimer.cancel();
    _idleTimer = {};
    _started = false;
    _feedsOpen = false;
}

// Static with a weak pointer, because the light may be gone before the reads finish. When no
// parent is missing, held ones are cleared only if there are some, which spares a recount.
QCoro::Task<> ActivityLight::_readParents(QPointer<ActivityLight> self, QList<LoopPtr> runs, quint64 generation,
                                          quint64 list) {
    const QStringList ids = missingParentIds(runs);
    if (ids.isEmpty()) {
        if (self && self->_generation == generation && self->_listNumber == list && !self->_parents.isEmpty())
            self->setParents({});
        co_return;
    }
    std::vector<QCoro::Task<LoopPtr>> fetches;
    for (const QString &id : ids) fetches.push_back(lightFetchOrNone(id));
    const std::vector<LoopPtr> found = co_await platform::whenAll(std::move(fetches));
    // Only the newest list's parents are shown: an older list answering late is dropped.
    if (!self || self->_generation != generation || self->_listNumber != list) co_return;
    QList<LoopPtr> parents;
    for (const LoopPtr &card : found)
        if (card) parents << card;
    self->setParents(parents);
}

// The runs' own ids are gathered first, since a child may stand before its parent. With runs A, B
// (parent A), C and D (both parent P), the result is just P.
QStringList ActivityLight::missingParentIds(const QList<LoopPtr> &runs) {
    QSet<QString> own;
    for (const LoopPtr &card : runs)
        if (card) own.insert(card->id);
    QStringList out;
    for (const LoopPtr &card : runs) {
        if (!card) continue;
        const Json *v = json::member(card->runMap(), "parent_run_id");
        const QString parent = v && v->is_string() ? json::string(v).trimmed() : QString();
        if (!parent.isEmpty() && !own.contains(parent) && !out.contains(parent)) out << parent;
    }
    return out;
}

// Rounds down below zero too, where plain division would round towards it: 59,999 ms gives 0, -1
// gives -1, -60,000 gives -1 and -60,001 gives -2.
qint64 ActivityLight::_minuteOf(const platform::Timestamp &t) {
    const qint64 ms = t.millis();
    return ms >= 0 ? ms / 60'000 : -((-ms + 59'999) / 60'000);
}

// Also retries feeds that are not open yet. A new minute needs a recount though no list changed,
// because the snapshot is built for one minute.
void ActivityLight::_onMinute() {
    _openFeeds();
    const int minute = int(_minuteOf(ActivityClock::now()));
    if (minute == _minute) return;
    _minute = minute;
    recount();
}

void ActivityLight::setRuns(QList<LoopPtr> runs) {
    _runs = std::move(runs);
    _snapshot.reset();
    _fed = true;
    recount();
}

void ActivityLight::setParents(QList<LoopPtr> parents) {
    _parents = std::move(parents);
    _snapshot.reset();
    recount();
}

// Rebuilds when a setter dropped the snapshot, or when the minute or the directory stamp has
// changed. The stored cards are const, so copies are made for markAsked to change. Asks tied to a
// card mark it; loose ones become cards of their own.
std::shared_ptr<const ActivitySnapshot> ActivityLight::snapshotNow() const {
    const platform::Timestamp now = ActivityClock::now();
    const qint64 minute = _minuteOf(now);
    const QString directory = LoopsController::_directoryStamp();
    if (_snapshot && _snapMinute == minute && _snapDirectory == directory) return _snapshot;
    QList<Loop> stored;
    for (const LoopPtr &c : _runs + _parents)
        if (c) stored << *c;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(now.millis(), Qt::LocalTime);
    const LoopsController::SplitAsks asks = LoopsController::splitAsks(_asks, local);
    QList<LoopPtr> cards;
    QSet<QString> fed;  // cards whose ask the snapshot already counts as waiting
    for (Loop &card : ApprovalCards::merge(stored, _events, Json::object())) {
        if (const auto ask = asks.byCard.constFind(card.id); ask != asks.byCard.constEnd()) {
            LoopsController::markAsked(card, *ask);
            fed.insert(card.id);
        }
        cards << std::make_shared<const Loop>(std::move(card));
    }
    cards << LoopsController::askCards(asks.loose, local);
    _snapshot = std::make_shared<const ActivitySnapshot>(LoopsController::canonicalOf(), cards,
                                                         BoardColumn::forDisplay(BoardColumn::defaults()), BoardFilter{},
                                                         LoopsController::isAvatarOf(), now);
    _snapMinute = minute;
    _snapDirectory = directory;
    // Counted by card, whether or not the card is among the runs fed here; a fed card's ask is
    // already among the snapshot's waiting cards.
    _snapCardAsks = 0;
    // With asks for cards A and B and only A among the merged cards, the snapshot covers A and
    // _snapCardAsks becomes 1 for B.
    for (auto it = asks.byCard.cbegin(); it != asks.byCard.cend(); ++it)
        if (!fed.contains(it.key())) ++_snapCardAsks;
    return _snapshot;
}

void ActivityLight::recount() {
    if (!_fed) return;
    // snapshotNow() also sets _snapCardAsks, so it has to run before that field is read. Three
    // waiting cards and one ask outside the snapshot give 4.
    const int waiting = snapshotNow()->waitingCount();
    setCount(waiting + _snapCardAsks);
    emit chatsChanged();
}

// Before the first list of runs, the marks come from live runs alone.
QHash<QString, ChatActivity> ActivityLight::chats() const {
    const QHash<QString, ChatActivity> marks = _fed ? snapshotNow()->chats() : QHash<QString, ChatActivity>{};
    return LoopsController::withLiveChats(marks, AgentRunsWatcher::instance().runs());
}

int ActivityLight::chatsWaiting() const {
    const QHash<QString, ChatActivity> marks = chats();
    return int(std::count(marks.cbegin(), marks.cend(), ChatActivity::waiting));
}

} // namespace qh
