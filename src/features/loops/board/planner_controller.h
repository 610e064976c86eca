#pragma once
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh {

class Loop;
using LoopPtr = std::shared_ptr<const Loop>;
class LoopsController;

enum class PlannerEntryKind { commitment, scheduledPost, plannedContent, visit };

// One stay at a place.
struct PlannerVisit {
    QString placeId;
    QString label;
    // Where the place's name came from ("osm", "overture", …).
    QString source;
    QDateTime start;
    QDateTime end;

    // None without a start and end that parse.
    static std::optional<PlannerVisit> fromJson(const Json &map);
    QString title() const;
};

// One item of a planner day: a card, a scheduled post, planned content or a visit.
struct PlannerEntry {
    QString id;
    PlannerEntryKind kind = PlannerEntryKind::commitment;
    QString title;
    // Local; midnight of the day when not timed.
    QDateTime at;
    bool timed = false;
    bool done = false;
    bool late = false;
    LoopPtr loop;
    std::optional<Json> post;
    std::optional<Json> plan;
    std::optional<QDateTime> until;
    std::optional<PlannerVisit> visit;

    QDate day() const { return at.date(); }
    // A past day on which a repeating card was done, not the card's current state.
    bool isRepeatDone() const { return id.startsWith(QLatin1String("loop-done:")); }

    // The card at its due time (the card must have one).
    static PlannerEntry fromLoop(const LoopPtr &card, platform::Timestamp now);
    static PlannerEntry doneOn(const LoopPtr &card, const QDateTime &time, bool repeatDone = false);
    static std::optional<PlannerEntry> fromPost(const Json &post);
    static std::optional<PlannerEntry> fromPlan(const Json &plan);
    static PlannerEntry fromVisit(const PlannerVisit &visit);
};

// The planner rail's calendar: posts, plans and visits loaded a month at a time and kept, and
// the board's cards worked out afresh for each day asked for.
class PlannerController : public QObject {
    Q_OBJECT
public:
    using Visits = QList<PlannerVisit>;
    using VisitSource = std::function<QCoro::Task<Visits>(QDate first, QDate last)>;
    // Day ("yyyy-MM-dd") -> list of posts.
    using PostSource = std::function<QCoro::Task<Json>(QDate start, QDate nextStart)>;
    // Day -> list of plans.
    using PlanSource = std::function<QCoro::Task<Json>(QString monthKey)>;
    using ClosedSource = std::function<QCoro::Task<QList<LoopPtr>>(platform::Timestamp start, platform::Timestamp end)>;

    explicit PlannerController(LoopsController *loops, QObject *parent = nullptr);

    // Each month keeps its own loading mark: a month that finishes never clears another's.
    bool loading() const { return !_loadingMonths.isEmpty(); }
    bool loadingMonth(const QString &key) const { return _loadingMonths.contains(key); }
    const QHash<QDate, QList<PlannerEntry>> &entries() const { return _entries; }
    const QHash<QString, LoopPtr> &extraCards() const { return _extraCards; }
    const QSet<QString> &loadedMonths() const { return _loadedMonths; }

    static QString monthKey(QDate day);
    QCoro::Task<> ensureMonth(QDate day);
    // Focuses the day everywhere; loads its month when the focus moved.
    QCoro::Task<> focus(QDate day);

    // The day's entries: untimed first, then timed, each by time.
    QList<PlannerEntry> entriesFor(QDate day) const;
    QSet<PlannerEntryKind> kindsOn(QDate day) const;
    bool _allowed(const Loop &card) const;
    static QList<PlannerEntry> loopEntriesOn(const LoopPtr &card, QDate day, platform::Timestamp now);
    // How far ahead a repeating card is followed to a day (a daily card over a year and more).
    static constexpr int MaxOccurrenceSteps = 400;
    // The last completion was the person's word, not sensed by the system.
    static bool saidDone(const Loop &card);

    // GET /api/v1/life-track/visits; throws on any status but 200.
    static QCoro::Task<Visits> fetchVisits(QDate first, QDate last);
    static QCoro::Task<Json> calendarPosts(QDate start, QDate nextStart);
    static QCoro::Task<Json> calendarContentPlans(QString monthKey);
    // The posts of a loaded month asked again, the month's other entries kept: a post approved,
    // moved or published after the month loaded is where it now stands.
    QCoro::Task<> reloadPosts(QString monthKey);

    VisitSource _fetchVisits;
    PostSource _fetchPosts;
    PlanSource _fetchPlans;
    ClosedSource _fetchClosed;

signals:
    void loadingChanged();
    void entriesChanged();
    void extraCardsChanged();

private:
    QCoro::Task<> _loadClosedHistory(platform::Timestamp start, platform::Timestamp nextStart, QString key);
    // From the first month loaded on, every later change of the person's post drafts reloads
    // the posts of the loaded months.
    void _followDrafts();
    platform::Subscription _draftsSub;
    bool _draftsFollowed = false;
    bool _draftsPrimed = false;

    QPointer<LoopsController> _loops;
    QHash<QDate, QList<PlannerEntry>> _entries;
    QHash<QString, LoopPtr> _extraCards;
    QSet<QString> _loadedMonths;
    QSet<QString> _loadingMonths;
};

} // namespace qh
