/*
 * Holds the scheduler page's month of posts and plans and derives from it the grid, the day lists
 * and the card maps that QML reads. A load replaces both maps, rebuilds the selected day's lists
 * under the filter and emits the change signals, while choosing a day or a filter works on the
 * maps already loaded. Publish, cancel and reschedule mark the draft as in flight, wait for the
 * service and then load afresh instead of editing the maps. The coroutines keep a QPointer and
 * check it before touching members again, since the controller may be destroyed while they wait.
 */
#include "features/scheduler/scheduled_posts_controller.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include "features/scheduler/post_detail_sheet.h"
#include "features/scheduler/scheduled_post_cards.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "platform/time/clock.h"
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/query_snapshot.h"
#include <QDebug>

namespace qh {

namespace {

// The month is padded to two digits: March 2025 gives "2025-03".
QString spcMonthKey(QDate day) { return QStringLiteral("%1-%2").arg(day.year()).arg(day.month(), 2, 10, QLatin1Char('0')); }
// The key of a day in the posts map. It is midnight UTC even when the day is a local date, so
// every lookup must build it here; a local midnight would miss the entry.
QDateTime spcUtcDay(QDate day) { return QDateTime(day, QTime(0, 0), Qt::UTC); }
QString spcPlanKey(QDate day) { return day.toString(QStringLiteral("yyyy-MM-dd")); }

ScheduledPostsService::PostsByDay spcByLocalDay(const ScheduledPostsService::PostsByDay &byUtcDay) {
    // Filed again under the person's own day, the day the card's time names: a post at 8 PM
    // on the 29th west of Greenwich is on the 29th, not on the UTC 30th.
    ScheduledPostsService::PostsByDay out;
    for (auto it = byUtcDay.constBegin(); it != byUtcDay.constEnd(); ++it)
        for (const ScheduledPostPtr &p : it.value()) {
            // A post without a publish time has no local day to work out, so it stays under the
            // day the server filed it.
            const QDate day = p && p->publishAtUtc ? p->publishAtUtc->toLocalTime().date() : it.key().date();
            out[spcUtcDay(day)] << p;
        }
    return out;
}


struct FilterRow {
    const char *key;
    const char *label;
    QRgb color;  // 0: the subtle grey
};
// The chips in display order. The key is what setFilterStatus receives: "" lifts the filter,
// "planned" lists plans instead of posts, and the others are matched against posts.
constexpr FilterRow kFilters[] = {
    {"", "All", 0xFF8B7CF6},          {"planned", "Planned", 0xFFF59E0B},   {"approved_scheduled", "Scheduled", 0xFF8B7CF6},
    {"posted", "Published", 0xFF34D399}, {"failed", "Failed", 0xFFFF6B6B}, {"cancelled", "Cancelled", 0},
};

} // namespace

ScheduledPostsController::ScheduledPostsController(QObject *parent) : QObject(parent) {
    opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    // Set before the load starts, because the load rebuilds the lists of _selectedDay when it
    // ends.
    _selectedDay = _focusedDay = now().date();
    platform::fireAndForget(_loadCalendarMonth(_focusedDay), QStringLiteral("[ScheduledPostsController] first load"));
    _followDrafts();
}

void ScheduledPostsController::_followDrafts() {
    const QString uid = SignedInUser::uid();
    auto *db = AppCloud::db();
    // Without a signed-in user or a database nothing is followed; the page then changes only
    // through its own loads.
    if (uid.isEmpty() || !db) return;
    QPointer self(this);
    _draftsSub = db->collection(QStringLiteral("users/%1/social_post_drafts").arg(uid))
                     .onSnapshot(
                         [self](const platform::cloud::QuerySnapshot &) {
                             // The exchange returns the old flag: false on the first snapshot,
                             // which is dropped, and true on the later ones, which go on to the
                             // timer.
                             if (!self) return;
                             // The first answer is what the first load already reads.
                             if (!std::exchange(self->_draftsSeen, true)) return;
                             // A burst of writes (publish, then its feed post id) reloads once.
                             self->_draftsSettle.cancel();
                             // Each snapshot restarts the wait, so writes at 0 ms and 300 ms lead
                             // to one reload at 700 ms.
                             self->_draftsSettle = platform::Clock::current().singleShot(std::chrono::milliseconds(400), [self] {
                                 if (self) self->reloadLater();
                             });
                         },
                         [](const platform::cloud::CloudException &e) {
                             qDebug().noquote() << "[ScheduledPostsController] drafts stream:" << e.what();
                         });
}

// Local time, because its date decides which day is today and which day is selected first.
QDateTime ScheduledPostsController::now() const { return platform::now().toDateTime().toLocalTime(); }

void ScheduledPostsController::setDark(bool dark) {
    if (_dark == dark) return;
    _dark = dark;
    // Colours are written into the maps QML holds, so a theme change has to rebuild the dots as
    // well as the cards and filter chips.
    emit monthChanged();
    emit dayChanged();
}

QCoro::Task<> ScheduledPostsController::refresh() { co_await _loadCalendarMonth(_focusedDay); }

// Loads overlap (paging, refresh, the reload after an action); only the newest one's answer
// is kept, so a slow answer for a month no longer shown cannot replace the one that is.
QCoro::Task<> ScheduledPostsController::_loadCalendarMonth(QDate day) {
    QPointer self(this);
    // Taken before the first wait, so a load started later always has the higher number.
    const int generation = ++_generation;
    _isLoading = true;
    emit loadingChanged();
    // showSpinner is notified by dayChanged, not loadingChanged, so both signals are needed when
    // loading starts and again when it ends.
    emit dayChanged();
    const QDate first(day.year(), day.month(), 1);
    // The day before the next month's first, which copes with any month length: for February 2024
    // it is March 1 less one day, the 29th.
    const QDate last = first.addMonths(1).addDays(-1);
    // A day either side: the server files posts under UTC days, and a post late on the
    // month's last local evening lies on the next UTC day.
    auto posts = ScheduledPostsService::calendarPosts(spcUtcDay(first.addDays(-1)),
                                                      QDateTime(last.addDays(1), QTime(23, 59, 59), Qt::UTC));
    // Both requests have started before either is awaited, so they run side by side and the load
    // takes about as long as the slower one.
    auto plans = ScheduledPostsService::calendarContentPlans(spcMonthKey(first));
    ScheduledPostsService::PostsByDay postsMap = co_await std::move(posts);
    ScheduledPostsService::PlansByDay plansMap = co_await std::move(plans);
    // The pointer is tested first, as _generation can be read only while the controller lives. A
    // load that was overtaken leaves _isLoading set, because the newer one is still running and
    // will clear it.
    if (!self || generation != _generation) co_return;
    _postsByDay = spcByLocalDay(postsMap);
    _plansByDay = std::move(plansMap);
    // Counts only the loads whose answer was kept.
    ++_loadCount;
    // The day lists still hold posts of the previous load, so they are rebuilt from the new maps.
    // If the selected day is not in them, both lists come out empty.
    _updateSelectedDay(_selectedDay);
    _isLoading = false;
    emit loadingChanged();
    emit monthChanged();
    emit dayChanged();
}

// Failed and cancelled are asked of the post itself; any other key must equal its status exactly.
bool ScheduledPostsController::_matchesPostFilter(const ScheduledPost &post, const QString &key) {
    if (key == QLatin1String("failed")) return post.hasFailed();
    if (key == QLatin1String("cancelled")) return post.isCancelled();
    return post.status == key;
}

// Fills the day's lists from the loaded maps under the current filter. It does not store the day:
// callers set _selectedDay themselves. A day without an entry yields empty lists.
void ScheduledPostsController::_updateSelectedDay(QDate day) {
    const QList<ScheduledPostPtr> posts = _postsByDay.value(spcUtcDay(day));
    const QList<ContentPlanPtr> plans = _plansByDay.value(spcPlanKey(day));
    if (!_filterStatus) {
        // A cancelled post has left the schedule: only the Cancelled filter still lists it.
        _dayPosts.clear();
        for (const ScheduledPostPtr &p : posts)
            if (!p->isCancelled()) _dayPosts << p;
        _dayPlans = plans;
    } else if (*_filterStatus == QLatin1String("planned")) {
        // "planned" is a filter on plans, so the posts are emptied whatever their status.
        _dayPosts.clear();
        _dayPlans = plans;
    } else {
        _dayPosts.clear();
        for (const ScheduledPostPtr &p : posts)
            if (_matchesPostFilter(*p, *_filterStatus)) _dayPosts << p;
        _dayPlans.clear();
    }
    emit dayChanged();
}

// Gives one colour per distinct status, at most three in all. A day with a failed post, two posted
// ones, a cancelled one and a plan gets red, green and amber; the cancelled post counts only under
// its own filter. The other filters do not thin out the dots.
QStringList ScheduledPostsController::_dayDots(QDate day) const {
    const QList<ScheduledPostPtr> posts = _postsByDay.value(spcUtcDay(day));
    const bool hasPlans = !_plansByDay.value(spcPlanKey(day)).isEmpty();
    QStringList keys, colors;
    const bool listingCancelled = _filterStatus && *_filterStatus == QLatin1String("cancelled");
    for (const ScheduledPostPtr &p : posts) {
        if (keys.size() >= 3) break;
        if (keys.contains(p->status) || (p->isCancelled() && !listingCancelled)) continue;
        keys << p->status;
        colors << ScheduledPostCards::statusColor(p->status, _dark).name(QColor::HexArgb);
    }
    // The plan's dot takes a place only if one is left, and is left out when a post with the
    // status "planned" already has its dot.
    if (hasPlans && keys.size() < 3 && !keys.contains(QStringLiteral("planned"))) colors << QColor(ScheduledPostCards::Amber).name(QColor::HexArgb);
    return colors;
}

// Starts no load. monthChanged is emitted too, because the grid's cells carry the isSelected mark.
void ScheduledPostsController::onDaySelected(QDate selected, QDate focused) {
    _selectedDay = selected;
    _focusedDay = focused;
    _updateSelectedDay(selected);
    emit monthChanged();
}

void ScheduledPostsController::onPageChanged(QDate focused) {
    _focusedDay = focused;
    // Emitted before the load, so the title and the grid turn to the new month at once and the
    // dots follow with the answer. The selected day stays as it was.
    emit monthChanged();
    platform::fireAndForget(_loadCalendarMonth(focused), QStringLiteral("[ScheduledPostsController] month"));
}

void ScheduledPostsController::setFilterStatus(const QString &key) {
    // The "All" chip sends an empty key, which is stored as no filter rather than as a status to
    // match.
    _filterStatus = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
    _updateSelectedDay(_selectedDay);
    emit monthChanged();  // the days' dots follow the filter's cancelled posts
}

void ScheduledPostsController::snackbar(const QString &title, const QString &text, bool failure) {
    platform::Message m;
    m.kind = QStringLiteral("snackbar");
    m.title = title;
    m.text = text;
    m.style.insert(QStringLiteral("position"), QStringLiteral("bottom"));
    // Failures get a translucent red background and stay for six seconds; other messages keep the
    // default duration.
    if (failure) {
        m.style.insert(QStringLiteral("background"), QColor::fromRgba(0x33FF6B6B).name(QColor::HexArgb));
        m.duration = std::chrono::seconds(6);
    }
    platform::Navigator::instance().snackbar().show(std::move(m));
}

// The load starts at once; "later" means that the caller does not wait for it. It takes the month
// in focus now, which may differ from the one shown when the action began.
void ScheduledPostsController::reloadLater() {
    platform::fireAndForget(_loadCalendarMonth(_focusedDay), QStringLiteral("[ScheduledPostsController] reload"));
}

QCoro::Task<> ScheduledPostsController::publishNow(ScheduledPostPtr post) {
    // The post is null when postById found no match. The set is shared by publish, cancel and
    // reschedule, so a post being published cannot be cancelled or moved until the answer is in.
    if (!post || _inFlight.contains(post->draftId)) co_return;
    QPointer self(this);
    const QString id = post->draftId;
    _inFlight.insert(id);
    const ScheduledPostsService::Outcome outcome = co_await ScheduledPostsService::publishNow(id);
    if (!self) co_return;
    // Released before the outcome is looked at, so a refused post can be tried again.
    _inFlight.remove(id);
    if (outcome.ok) {
        snackbar(QStringLiteral("Published"), QStringLiteral("Post published successfully"));
        reloadLater();
    } else if (!outcome.refusal.isEmpty()) {
        // This computer posts only to the Quarnhold feed; the server says which network it
        // could not reach, and what it did publish.
        snackbar(QStringLiteral("Not posted"), outcome.refusal, true);
        // Reloads after a refusal too, since part of the post may have gone out and its status
        // changed.
        reloadLater();
    }
}

QCoro::Task<> ScheduledPostsController::cancelPost(ScheduledPostPtr post) {
    if (!post || _inFlight.contains(post->draftId)) co_return;
    QPointer self(this);
    const QString id = post->draftId;
    _inFlight.insert(id);
    const ScheduledPostsService::Outcome outcome = co_await ScheduledPostsService::cancelPost(id);
    if (!self) co_return;
    _inFlight.remove(id);
    if (!outcome.ok) co_return;
    snackbar(QStringLiteral("Cancelled"), QStringLiteral("Post removed from schedule"));
    reloadLater();
}

QCoro::Task<> ScheduledPostsController::reschedulePost(ScheduledPostPtr post, QDateTime newMoment) {
    if (!post || _inFlight.contains(post->draftId)) co_return;
    QPointer self(this);
    const QString id = post->draftId;
    _inFlight.insert(id);
    const std::optional<Json> answer = co_await ScheduledPostsService::reschedulePost(id, newMoment);
    if (!self) co_return;
    _inFlight.remove(id);
    if (!answer) co_return;
    // The server may explain the time it settled on; its words then replace the standard text.
    const QString reason = json::string(*answer, "schedule_reason");
    snackbar(QStringLiteral("Rescheduled"), reason.isEmpty() ? QStringLiteral("Post rescheduled") : reason);
    reloadLater();
}

QCoro::Task<bool> ScheduledPostsController::updatePlan(ContentPlanPtr plan, ScheduledPostsService::PlanChanges changes) {
    if (!plan) co_return false;
    QPointer self(this);
    const bool ok = co_await ScheduledPostsService::updateContentPlan(plan->planId, std::move(changes));
    if (!self || !ok) co_return false;
    snackbar(QStringLiteral("Updated"), QStringLiteral("Content plan updated"));
    // Waited for, unlike the reload after the other actions, so the caller gets true only once
    // this load has ended. No member is touched afterwards, so the pointer needs no further check.
    co_await _loadCalendarMonth(_focusedDay);
    co_return true;
}

// ---- view

QString ScheduledPostsController::monthTitle() const { return QLocale().toString(_focusedDay, QStringLiteral("MMMM yyyy")); }
// Both sides are the first of a month, so the day in focus does not matter: any day of January
// 2024 gives false, any day of February 2024 gives true.
bool ScheduledPostsController::canGoBack() const { return QDate(_focusedDay.year(), _focusedDay.month(), 1) > QDate(FirstYear, 1, 1); }
bool ScheduledPostsController::canGoForward() const { return QDate(_focusedDay.year(), _focusedDay.month(), 1) < QDate(LastYear, 12, 1); }

QVariantList ScheduledPostsController::calendarCells() const {
    QVariantList cells;
    const QDate first(_focusedDay.year(), _focusedDay.month(), 1);
    const QDate today = now().date();
    const int start = int(QLocale().firstDayOfWeek());
    // Empty cells before the 1st. Qt counts Monday as 1 and Sunday as 7, so for a 1st on a
    // Wednesday and weeks from Sunday it is (3 - 7 + 7) % 7 = 3. Adding 7 keeps the remainder from
    // going negative.
    const int blanks = (first.dayOfWeek() - start + 7) % 7;
    for (int i = 0; i < blanks; ++i) cells << QVariantMap{{QStringLiteral("blank"), true}};
    for (QDate d = first; d.month() == first.month(); d = d.addDays(1))
        cells << QVariantMap{{QStringLiteral("blank"), false},
                             {QStringLiteral("date"), d},
                             {QStringLiteral("day"), d.day()},
                             {QStringLiteral("isToday"), d == today},
                             {QStringLiteral("isSelected"), d == _selectedDay},
                             {QStringLiteral("isWeekend"), d.dayOfWeek() >= 6},
                             {QStringLiteral("dots"), _dayDots(d)}};
    return cells;
}

QVariantList ScheduledPostsController::weekdayHeads() const {
    QVariantList heads;
    const QLocale locale;
    const int start = int(locale.firstDayOfWeek());
    for (int i = 0; i < 7; ++i) {
        // Steps through the days from the first and wraps after Sunday: with start 7 it gives 7,
        // 1, 2 up to 6. The order follows the user's locale, while the names are the C locale's
        // English ones.
        const int day = (start - 1 + i) % 7 + 1;
        heads << QVariantMap{{QStringLiteral("name"), QLocale::c().dayName(day, QLocale::ShortFormat)},
                             {QStringLiteral("weekend"), day >= 6}};
    }
    return heads;
}

QVariantList ScheduledPostsController::filters() const {
    QVariantList out;
    for (const FilterRow &f : kFilters) {
        const QString key = QString::fromLatin1(f.key);
        const bool selected = key.isEmpty() ? !_filterStatus : (_filterStatus && *_filterStatus == key);
        // A zero colour cannot be a constant because the grey depends on the theme.
        const QColor color = f.color ? QColor::fromRgba(f.color) : ScheduledPostCards::subtle(_dark);
        out << QVariantMap{{QStringLiteral("key"), key},
                           {QStringLiteral("label"), QString::fromLatin1(f.label)},
                           {QStringLiteral("color"), color.name(QColor::HexArgb)},
                           {QStringLiteral("selected"), selected}};
    }
    return out;
}

QString ScheduledPostsController::dayLabel() const { return QLocale().toString(_selectedDay, QStringLiteral("dddd, MMM d")); }
QString ScheduledPostsController::emptyText() const {
    return QStringLiteral("No posts on ") + QLocale().toString(_selectedDay, QStringLiteral("MMM d"));
}

QVariantList ScheduledPostsController::dayPostCards() const {
    QVariantList out;
    // Read once, so the relative times on all cards are measured from the same moment.
    const QDateTime at = now();
    for (const ScheduledPostPtr &p : _dayPosts) {
        QVariantMap card = ScheduledPostCards::postCard(*p, at, _dark);
        // Added here because the card builder sees only the post, not which actions are running.
        card[QStringLiteral("busy")] = _inFlight.contains(p->draftId);
        out << card;
    }
    return out;
}

QVariantList ScheduledPostsController::dayPlanCards() const {
    QVariantList out;
    for (const ContentPlanPtr &p : _dayPlans) out << ScheduledPostCards::planCard(*p, _dark);
    return out;
}

// Looks in the day's list, then in the rest of the loaded month. An id that is in neither gives
// nullptr, which the actions and postDetail accept.
ScheduledPostPtr ScheduledPostsController::postById(const QString &draftId) const {
    for (const ScheduledPostPtr &p : _dayPosts)
        if (p->draftId == draftId) return p;
    for (const auto &list : _postsByDay)
        for (const ScheduledPostPtr &p : list)
            if (p->draftId == draftId) return p;
    return nullptr;
}

ContentPlanPtr ScheduledPostsController::planById(const QString &planId) const {
    for (const ContentPlanPtr &p : _dayPlans)
        if (p->planId == planId) return p;
    for (const auto &list : _plansByDay)
        for (const ContentPlanPtr &p : list)
            if (p->planId == planId) return p;
    return nullptr;
}

QVariantMap ScheduledPostsController::postDetail(const QString &draftId) const {
    const ScheduledPostPtr post = postById(draftId);
    if (!post) return {};
    return PostDetailSheet::detail(*post, PostDetailSheet::cardActions(*post), now(), _dark);
}

void ScheduledPostsController::copyText(const QString &text) const {
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

void ScheduledPostsController::reload() { platform::fireAndForget(refresh(), QStringLiteral("[ScheduledPostsController] refresh")); }

void ScheduledPostsController::selectDay(const QDate &day) {
    // Ignores an invalid date from QML; otherwise the day is both selected and brought into focus.
    if (day.isValid()) onDaySelected(day, day);
}

void ScheduledPostsController::turnMonth(int delta) {
    // Counted from the first of the month, so the range check compares whole months: one step on
    // from December 2030 gives 2031-01-01, which is past the limit and ignored.
    const QDate target = QDate(_focusedDay.year(), _focusedDay.month(), 1).addMonths(delta);
    if (target < QDate(FirstYear, 1, 1) || target > QDate(LastYear, 12, 1)) return;
    onPageChanged(target);
}

void ScheduledPostsController::publishNowById(const QString &draftId) {
    platform::fireAndForget(publishNow(postById(draftId)), QStringLiteral("[ScheduledPostsController] publish"));
    // The task runs up to its first wait as soon as it is called, so the draft is already in
    // flight here and the card is redrawn as busy. Emitted earlier, the signal would show the old
    // state. Cancel and reschedule rely on the same order.
    emit dayChanged();
}
void ScheduledPostsController::cancelById(const QString &draftId) {
    platform::fireAndForget(cancelPost(postById(draftId)), QStringLiteral("[ScheduledPostsController] cancel"));
    emit dayChanged();
}
void ScheduledPostsController::rescheduleById(const QString &draftId, const QDateTime &newMoment) {
    platform::fireAndForget(reschedulePost(postById(draftId), newMoment), QStringLiteral("[ScheduledPostsController] reschedule"));
    emit dayChanged();
}

QDateTime ScheduledPostsController::rescheduleStart(const QString &draftId) const {
    const ScheduledPostPtr post = postById(draftId);
    if (post && post->publishAtUtc) return post->publishAtUtc->toLocalTime();
    return now().addSecs(3600);
}
QDate ScheduledPostsController::pickerFirstDay() const { return now().date(); }
// Sixty days from today, so on March 1 the last day is April 30.
QDate ScheduledPostsController::pickerLastDay() const { return now().date().addDays(60); }

void ScheduledPostsController::openLink(const QString &url) {
    if (!ScheduledPostCards::isOpenableLink(url)) return;
    // Trimmed, as stray spaces around the address would end up in the URL. Calling an empty
    // std::function throws, hence the test.
    if (opener) opener(QUrl(url.trimmed()));
}

} // namespace qh
