/*
 * Answers what stands on a local calendar day by joining posts, plans and visits, fetched a month
 * at a time and kept, with cards worked out anew at each request. ensureMonth marks a month loaded
 * before it waits, asks the three sources together and swaps the month's days in once they have
 * answered. Older finished cards come in separately, and a change of drafts reloads posts alone.
 * entriesFor then merges and sorts. The loads test a QPointer after waiting, since the controller
 * can be destroyed meanwhile.
 */
#include "features/loops/board/planner_controller.h"
#include "services/loops/loop_scheduler.h"

#include <QDebug>
#include <QUrlQuery>
#include <algorithm>
#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "features/loops/board/loops_controller.h"
#include "features/loops/board/workspace_day.h"
#include "services/loops/model/activity_clock.h"
#include "services/loops/model/loop.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "services/loops/loops_repository.h"

namespace qh {

namespace {

using platform::Timestamp;

QDateTime plLocal(Timestamp t) { return QDateTime::fromMSecsSinceEpoch(t.millis(), Qt::LocalTime); }

std::optional<QDateTime> plParse(const Json *value) {
    if (!value) return std::nullopt;
    const std::optional<Timestamp> t = platform::text::parseIso(json::text(value).trimmed());
    if (!t) return std::nullopt;
    return plLocal(*t);
}

QString plDay(QDate d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

// None both without cloud auth and while nobody is signed in. The calendar calls then answer empty
// without a request, and _followDrafts stays free to try again.
std::optional<QString> plUid() {
    auto *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) return std::nullopt;
    return auth->currentUser()->uid;
}

// The month's entries of one source; a failure is logged, marks the month, and reads empty.
template <typename T>
QCoro::Task<T> plGuard(QCoro::Task<T> task, QString label, QString key, bool *failed, T empty) {
    // Awaiting inside the try keeps one failing source from taking the other two down. failed is a
    // plain pointer and must outlive the task; ensureMonth holds its target in its own frame while
    // it awaits all three.
    try {
        co_return co_await std::move(task);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("PlannerController: ") + label + u' ' + key + QStringLiteral(" failed: ") +
                                  QString::fromUtf8(e.what());
        *failed = true;
        co_return empty;
    }
}

// Every record under each day of a calendar answer, in order.
QList<Json> plRecords(const Json &byDay) {
    // The day keys are not read: an entry takes its day from the record's own time, which can
    // differ from the key once made local. A value that is not an array is skipped.
    QList<Json> out;
    if (!byDay.is_object()) return out;
    for (auto it = byDay.begin(); it != byDay.end(); ++it)
        if (it->is_array())
            for (const Json &record : *it) out << record;
    return out;
}

} // namespace

// ---- records ----

std::optional<PlannerVisit> PlannerVisit::fromJson(const Json &map) {
    const std::optional<QDateTime> start = plParse(json::member(map, "start"));
    const std::optional<QDateTime> end = plParse(json::member(map, "end"));
    if (!start || !end) return std::nullopt;
    return PlannerVisit{json::text(map, "place_id"), json::text(map, "label"), json::text(map, "source"), *start, *end};
}

QString PlannerVisit::title() const {
    const QString name = label.trimmed();
    if (name.isEmpty()) return QStringLiteral("A place you have not named");
    if (source == QLatin1String("osm") || source == QLatin1String("overture")) return QStringLiteral("Near ") + name;
    return name;
}

// Without a due time the entry would land on the default Timestamp's day, so loopEntriesOn calls
// this only for cards with dueAt set.
PlannerEntry PlannerEntry::fromLoop(const LoopPtr &card, Timestamp now) {
    PlannerEntry e;
    e.id = QStringLiteral("loop:") + card->id;
    e.title = card->text;
    e.at = plLocal(card->dueAt.value_or(Timestamp{}));
    e.timed = card->hasTime;
    e.done = card->isDone();
    e.late = card->isOverdueAt(now);
    e.loop = card;
    return e;
}

// A finished round of a repeating card can share a day with its next open round, so it gets its
// own id prefix. isRepeatDone() reads that prefix, so the two must change together.
PlannerEntry PlannerEntry::doneOn(const LoopPtr &card, const QDateTime &time, bool repeatDone) {
    PlannerEntry e;
    e.id = (repeatDone ? QStringLiteral("loop-done:") : QStringLiteral("loop:")) + card->id;
    e.title = card->text;
    e.at = time;
    e.timed = true;
    e.done = true;
    e.loop = card;
    return e;
}

std::optional<PlannerEntry> PlannerEntry::fromPost(const Json &post) {
    const std::optional<QDateTime> at = plParse(json::member(post, "publish_at_utc"));
    if (!at) return std::nullopt;
    // A cancelled post has left the schedule, as it has the posts calendar.
    const QString status = json::text(post, "status");
    if (status == QLatin1String("cancelled")) return std::nullopt;
    PlannerEntry e;
    QString id = json::text(post, "draft_id");
    if (id.isEmpty()) id = json::text(post, "id");
    e.id = QStringLiteral("post:") + id;
    e.kind = PlannerEntryKind::scheduledPost;
    const QString content = json::text(post, "content").trimmed();
    const QString description = json::text(post, "description").trimmed();
    e.title = !content.isEmpty() ? content : !description.isEmpty() ? description : QStringLiteral("Scheduled post");
    e.at = *at;
    e.timed = true;
    e.done = status == QLatin1String("posted") || status == QLatin1String("published");
    e.post = post;
    return e;
}

std::optional<PlannerEntry> PlannerEntry::fromPlan(const Json &plan) {
    const QString dateText = json::text(plan, "scheduled_date").trimmed();
    // A bare date such as "2025-03-31" is taken as written, with no zone shift. Longer text must
    // parse as a full time: "2025-03-31T23:30:00Z" at UTC+2 becomes 1 April. If it does not parse,
    // the plan is dropped even though its first ten characters may read as a date.
    QDate day = QDate::fromString(dateText.left(10), Qt::ISODate);
    if (dateText.size() > 10) {
        // A full time is read where it was written, then taken as a local day.
        if (const std::optional<Timestamp> t = platform::text::parseIso(dateText)) day = plLocal(*t).date();
        else day = {};
    }
    if (!day.isValid()) return std::nullopt;
    PlannerEntry e;
    // startOfDay rather than 00:00, because a clock change can remove midnight from a local day.
    e.at = day.startOfDay(Qt::LocalTime);
    const QString preferred = json::text(plan, "preferred_publish_time").trimmed();
    if (!preferred.isEmpty()) {
        const qsizetype colon = preferred.indexOf(u':');
        bool hourOk = false;
        const int hour = (colon < 0 ? preferred : preferred.left(colon)).toInt(&hourOk);
        // A bad hour leaves the plan untimed at the start of its day, while a bad minute only
        // falls back to 0. "14:30" gives 14:30, "14" and "14:75" give 14:00, and "25:10" stays
        // untimed.
        if (hourOk && hour >= 0 && hour <= 23) {
            bool minuteOk = false;
            const int minute = colon < 0 ? 0 : preferred.mid(colon + 1).toInt(&minuteOk);
            e.at = QDateTime(day, QTime(hour, minuteOk && minute >= 0 && minute <= 59 ? minute : 0), Qt::LocalTime);
            e.timed = true;
        }
    }
    e.id = QStringLiteral("plan:") + json::text(plan, "id");
    e.kind = PlannerEntryKind::plannedContent;
    const QString brief = json::text(plan, "brief").trimmed();
    e.title = brief.isEmpty() ? QStringLiteral("Planned content") : brief;
    const QString status = json::text(plan, "status");
    e.done = status == QLatin1String("published") || status == QLatin1String("posted");
    e.plan = plan;
    return e;
}

PlannerEntry PlannerEntry::fromVisit(const PlannerVisit &visit) {
    PlannerEntry e;
    // The start is part of the id because one place can be visited several times.
    e.id = QStringLiteral("visit:") + visit.placeId + u':' + platform::text::isoUtc(Timestamp::fromDateTime(visit.start));
    e.kind = PlannerEntryKind::visit;
    e.title = visit.title();
    e.at = visit.start;
    e.timed = true;
    e.until = visit.end;
    e.visit = visit;
    return e;
}

// ---- the controller ----

PlannerController::PlannerController(LoopsController *loops, QObject *parent)
    : QObject(parent), _fetchVisits(&PlannerController::fetchVisits), _fetchPosts(&PlannerController::calendarPosts),
      _fetchPlans(&PlannerController::calendarContentPlans), _loops(loops) {
    _fetchClosed = [](Timestamp start, Timestamp end) -> QCoro::Task<QList<LoopPtr>> {
        LoopsRepository repo;
        co_return co_await repo.fetchClosedBetween(start, end);
    };
}

QString PlannerController::monthKey(QDate day) {
    // 5 March 2025 gives "2025-03". reloadPosts appends "-01" and parses the key back, so the
    // format must not change on its own.
    return QStringLiteral("%1-%2").arg(day.year(), 4, 10, QLatin1Char('0')).arg(day.month(), 2, 10, QLatin1Char('0'));
}

void PlannerController::_followDrafts() {
    // Called by each ensureMonth but subscribes once. The flag is set only after the database and
    // a signed-in person are found, so a call made too early leaves the next one to try again.
    if (_draftsFollowed) return;
    auto *db = AppCloud::db();
    const std::optional<QString> uid = plUid();
    if (!db || !uid) return;
    _draftsFollowed = true;
    QPointer<PlannerController> self(this);
    _draftsSub = db->collection(QStringLiteral("users"))
                     .doc(*uid)
                     .collection(QStringLiteral("social_post_drafts"))
                     .onSnapshot(
                         [self](const platform::cloud::QuerySnapshot &) {
                             // The first snapshot delivers the drafts as they stand, which is no
                             // change. std::exchange returns the old false for it, so it only
                             // primes; later snapshots reload the posts.
                             if (!self || !std::exchange(self->_draftsPrimed, true)) return;
                             for (const QString &key : std::as_const(self->_loadedMonths))
                                 platform::fireAndForget(self->reloadPosts(key), QStringLiteral("PlannerController posts"));
                         },
                         [](const platform::cloud::CloudException &) {});
}

QCoro::Task<> PlannerController::reloadPosts(QString key) {
    const QDate first = QDate::fromString(key + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
    if (!first.isValid()) co_return;
    QPointer<PlannerController> self(this);
    Json got;
    try {
        got = co_await _fetchPosts(first, first.addMonths(1));
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("PlannerController: posts ") + key + QStringLiteral(" failed: ") + QString::fromUtf8(e.what());
        co_return;
    }
    // The wait may have outlived the controller, or ensureMonth may have dropped the month after a
    // failed load. self is tested first, as _loadedMonths belongs to the controller.
    if (!self || !_loadedMonths.contains(key)) co_return;
    for (auto it = _entries.begin(); it != _entries.end();) {
        if (monthKey(it.key()) == key) it->removeIf([](const PlannerEntry &e) { return e.kind == PlannerEntryKind::scheduledPost; });
        if (it->isEmpty()) it = _entries.erase(it);
        else ++it;
    }
    // A post near midnight can fall on a local day of the neighbouring month. That month's posts
    // were not removed above, so adding it there could list it twice.
    for (const Json &p : plRecords(got))
        if (const std::optional<PlannerEntry> e = PlannerEntry::fromPost(p); e && monthKey(e->day()) == key) _entries[e->day()] << *e;
    emit entriesChanged();
}

QCoro::Task<> PlannerController::ensureMonth(QDate day) {
    _followDrafts();
    const QString key = monthKey(day);
    if (_loadedMonths.contains(key)) co_return;
    // Inserted before the first wait, so a second call for the same month returns at once instead
    // of asking again.
    _loadedMonths.insert(key);
    _loadingMonths.insert(key);
    emit loadingChanged();
    QPointer<PlannerController> self(this);
    const QDate first(day.year(), day.month(), 1);
    const QDate next = first.addMonths(1);
    const Timestamp start = Timestamp::fromDateTime(first.startOfDay(Qt::LocalTime));
    const Timestamp nextStart = Timestamp::fromDateTime(next.startOfDay(Qt::LocalTime));
    // A month that has not begun can hold no visits and no finished cards, so neither is requested
    // for it. The month in progress counts as begun.
    const bool begun = start <= ActivityClock::now();

    // The destructor clears the loading mark on each way out of the coroutine, early returns and
    // exceptions included. remove() tells whether the key was there, so the signal marks a real
    // change.
    struct Finish {
        QPointer<PlannerController> self;
        QString key;
        ~Finish() {
            if (self && self->_loadingMonths.remove(key)) emit self->loadingChanged();
        }
    } finish{self, key};

    // Not awaited: the finished cards announce themselves through extraCardsChanged, so a slow
    // answer does not hold up the month or its loading mark.
    if (begun) platform::fireAndForget(_loadClosedHistory(start, nextStart, key), QStringLiteral("PlannerController"));

    auto failed = std::make_shared<bool>(false);
    // All three are asked before any is awaited.
    QCoro::Task<Visits> visits = begun ? plGuard(_fetchVisits(first, next.addDays(-1)), QStringLiteral("visits"), key, failed.get(), Visits{})
                                       : plGuard([]() -> QCoro::Task<Visits> { co_return Visits{}; }(), QStringLiteral("visits"), key,
                                                 failed.get(), Visits{});
    // The posts source is given the next month's first day, the visits source the last day itself.
    // For March 2025 that is 1 April against 31 March; calendarPosts subtracts the day, so both
    // requests end on 31 March.
    QCoro::Task<Json> posts = plGuard(_fetchPosts(first, next), QStringLiteral("posts"), key, failed.get(), Json::object());
    QCoro::Task<Json> plans = plGuard(_fetchPlans(key), QStringLiteral("plans"), key, failed.get(), Json::object());
    const Visits gotVisits = co_await std::move(visits);
    const Json gotPosts = co_await std::move(posts);
    const Json gotPlans = co_await std::move(plans);
    if (!self) co_return;

    QHash<QDate, QList<PlannerEntry>> month;
    for (const PlannerVisit &v : gotVisits) {
        const PlannerEntry e = PlannerEntry::fromVisit(v);
        month[e.day()] << e;
    }
    for (const Json &p : plRecords(gotPosts))
        if (const std::optional<PlannerEntry> e = PlannerEntry::fromPost(p)) month[e->day()] << *e;
    for (const Json &p : plRecords(gotPlans))
        if (const std::optional<PlannerEntry> e = PlannerEntry::fromPlan(p)) month[e->day()] << *e;

    // Copied only after the last wait, so months that finished in the meantime are kept. This
    // month's old days are cleared first, so a repeated load also removes days that have since
    // become empty.
    QHash<QDate, QList<PlannerEntry>> all = _entries;
    for (auto it = all.begin(); it != all.end();) {
        if (monthKey(it.key()) == key) it = all.erase(it);
        else ++it;
    }
    for (auto it = month.cbegin(); it != month.cend(); ++it) all.insert(it.key(), it.value());
    _entries = std::move(all);
    emit entriesChanged();
    // What did arrive is shown, but the month leaves the loaded set, so the next ensureMonth for
    // it asks all sources again.
    if (*failed) _loadedMonths.remove(key);
}

QCoro::Task<> PlannerController::_loadClosedHistory(Timestamp start, Timestamp nextStart, QString key) {
    if (!_loops) co_return;
    // Only a month that starts before the board's history floor is fetched. With a floor of 10
    // March, February and March are asked for and April is not; with no floor nothing is.
    const std::optional<Timestamp> floor = _loops->historyFloor();
    if (!floor || !(*floor > start)) co_return;
    QPointer<PlannerController> self(this);
    try {
        const QList<LoopPtr> cards = co_await _fetchClosed(start, nextStart);
        if (!self) co_return;
        for (const LoopPtr &c : cards) _extraCards.insert(c->id, c);
        emit extraCardsChanged();
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("PlannerController: finished cards ") + key + QStringLiteral(" failed: ") +
                                  QString::fromUtf8(e.what());
    }
}

QCoro::Task<> PlannerController::focus(QDate day) {
    if (!WorkspaceDay::to()->focus(day)) co_return;
    co_await ensureMonth(WorkspaceDay::to()->focusedDay());
}

bool PlannerController::saidDone(const Loop &card) {
    const QString source = card.lastDoneSource.value_or(QString()).trimmed();
    return source.isEmpty() || !source.startsWith(QLatin1String("sensed"));
}

QList<PlannerEntry> PlannerController::loopEntriesOn(const LoopPtr &card, QDate day, Timestamp now) {
    QList<PlannerEntry> out;
    if (card->isProposed() || card->isDropped()) return out;
    const bool dueThatDay = card->dueAt && plLocal(*card->dueAt).date() == day;
    // A finished card stands on the day it was closed. Due Monday and closed Wednesday, it shows
    // on Wednesday at its closing time and not on Monday. Closed on its due day it keeps its due
    // time, and without closedAt the due day decides.
    if (card->isDone()) {
        if (!card->closedAt) {
            if (dueThatDay) out << PlannerEntry::fromLoop(card, now);
        } else if (plLocal(*card->closedAt).date() == day) {
            out << (dueThatDay ? PlannerEntry::fromLoop(card, now) : PlannerEntry::doneOn(card, plLocal(*card->closedAt)));
        }
        return out;
    }
    if (dueThatDay) out << PlannerEntry::fromLoop(card, now);
    // A repeating card stands on every later day it comes round on, not only on its next one;
    // a past day shows what happened, not a round that never came.
    if (card->repeats() && card->dueAt && day > plLocal(*card->dueAt).date() && day >= plLocal(now).date()) {
        // Steps from round to round until the day is reached or passed. A daily card due on 1
        // March takes three steps to 4 March. A weekly one jumps from 1 to 8 March, so the
        // equality test below rejects 4 March. The cap ends the walk for days too far ahead.
        Loop::Time at = card->dueAt;
        for (int i = 0; i < MaxOccurrenceSteps && at && plLocal(*at).date() < day; ++i)
            at = LoopScheduler::nextOccurrence(*card, *at);
        if (at && plLocal(*at).date() == day) {
            PlannerEntry e = PlannerEntry::fromLoop(card, now);
            e.at = plLocal(*at);
            // The card may be overdue at its own due time, but this later round is not.
            e.late = false;
            out << e;
        }
    }
    if (card->repeats() && card->lastDoneAt && plLocal(*card->lastDoneAt).date() == day && saidDone(*card))
        out << PlannerEntry::doneOn(card, plLocal(*card->lastDoneAt), true);
    return out;
}

bool PlannerController::_allowed(const Loop &card) const {
    if (!_loops) return true;
    return _loops->filter().allows(card, LoopsController::canonicalOf(), LoopsController::isAvatarOf());
}

QList<PlannerEntry> PlannerController::entriesFor(QDate day) const {
    // value() gives a copy, or an empty list for a day with nothing kept, so adding cards here
    // leaves the stored month untouched.
    QList<PlannerEntry> out = _entries.value(day);
    const Timestamp now = ActivityClock::now();
    QSet<QString> visibleIds;
    if (_loops)
        for (const LoopPtr &c : _loops->visible()) {
            visibleIds.insert(c->id);
            out << loopEntriesOn(c, day, now);
        }
    // An extra card may also be on the board, where it was already added, so its id is checked.
    // The others did not come through visible(), so the board's filter is put to them here.
    for (const LoopPtr &c : _extraCards)
        if (!visibleIds.contains(c->id) && _allowed(*c)) out << loopEntriesOn(c, day, now);
    // The sort is stable, so entries of equal time keep the order built above, fetched ones before
    // cards.
    std::stable_sort(out.begin(), out.end(), [](const PlannerEntry &a, const PlannerEntry &b) {
        if (a.timed != b.timed) return !a.timed;
        return a.at < b.at;
    });
    return out;
}

QSet<PlannerEntryKind> PlannerController::kindsOn(QDate day) const {
    QSet<PlannerEntryKind> kinds;
    // Built from entriesFor, so the kinds agree with the day's list, filter included; each call
    // works the cards out again.
    for (const PlannerEntry &e : entriesFor(day)) kinds.insert(e.kind);
    return kinds;
}

// ---- sources ----

QCoro::Task<PlannerController::Visits> PlannerController::fetchVisits(QDate first, QDate last) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("start"), plDay(first));
    query.addQueryItem(QStringLiteral("end"), plDay(last));
    const auto response = co_await ApiClient::get(QStringLiteral("/api/v1/life-track/visits?") + query.toString(QUrl::FullyEncoded));
    // The exception is what lets plGuard mark the month as failed, so that it can be asked for
    // again.
    if (response.status != 200) throw std::runtime_error(QStringLiteral("visits %1").arg(response.status).toStdString());
    const Json body = Json::parse(response.body.toStdString(), nullptr, false);
    Visits out;
    if (const Json *days = json::array(json::member(body, "days")))
        for (const Json &d : *days)
            if (const Json *visits = json::array(json::member(d, "visits")))
                for (const Json &v : *visits)
                    if (const std::optional<PlannerVisit> visit = PlannerVisit::fromJson(v)) out << *visit;
    co_return out;
}

// The scheduler's calendars answer empty rather than fail, so an unreachable scheduler shows an
// empty month.
QCoro::Task<Json> PlannerController::calendarPosts(QDate start, QDate nextStart) {
    const std::optional<QString> uid = plUid();
    if (!uid) co_return Json::object();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("user_id"), *uid);
    query.addQueryItem(QStringLiteral("start_date"), plDay(start));
    query.addQueryItem(QStringLiteral("end_date"), plDay(nextStart.addDays(-1)));
    try {
        const auto response =
            co_await ApiClient::get(QStringLiteral("/api/v1/scheduler/posts/calendar?") + query.toString(QUrl::FullyEncoded));
        // An empty answer is not a failure to plGuard, so the month still counts as loaded.
        if (response.status != 200) co_return Json::object();
        const Json body = Json::parse(response.body.toStdString(), nullptr, false);
        const Json *calendar = json::object(json::member(body, "calendar"));
        co_return calendar ? *calendar : Json::object();
    } catch (const std::exception &e) {
        qDebug().noquote() << "PlannerController: posts calendar unreachable:" << e.what();
        co_return Json::object();
    }
}

QCoro::Task<Json> PlannerController::calendarContentPlans(QString monthKey) {
    const std::optional<QString> uid = plUid();
    if (!uid) co_return Json::object();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("user_id"), *uid);
    // monthKey is the parameter here and hides the static method of that name; it goes out in the
    // same "2025-03" form.
    query.addQueryItem(QStringLiteral("month"), monthKey);
    try {
        const auto response =
            co_await ApiClient::get(QStringLiteral("/api/v1/content-plans/calendar?") + query.toString(QUrl::FullyEncoded));
        if (response.status != 200) co_return Json::object();
        const Json body = Json::parse(response.body.toStdString(), nullptr, false);
        const Json *calendar = json::object(json::member(body, "calendar"));
        co_return calendar ? *calendar : Json::object();
    } catch (const std::exception &e) {
        qDebug().noquote() << "PlannerController: plans calendar unreachable:" << e.what();
        co_return Json::object();
    }
}

} // namespace qh
