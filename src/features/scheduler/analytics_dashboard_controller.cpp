/*
 * Loads the posting analytics, suggested times and engagement summary of one avatar over a chosen
 * number of days and turns them into ready-to-draw maps and strings. Choosing an avatar or period
 * stores the choice and starts loadAll, which resolves the avatar, fetches, and then publishes the
 * results together; syncPlatformAnalytics has the service refresh the figures and replaces the
 * summary and sync time. The view methods compute afresh from that state on each call, so a state
 * change has to be followed by changed(). The coroutines hold a QPointer and test it after
 * waiting, because the controller can be destroyed while a request runs.
 */
#include "features/scheduler/analytics_dashboard_controller.h"

#include <QColor>
#include <QLocale>
#include <QPointer>
#include <QTimeZone>
#include <cmath>
#include <string_view>
#include "base/api/home_controller_port.h"
#include "features/scheduler/scheduled_post_cards.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/avatar/current_avatar_service.h"
#include "platform/text/counted.h"

namespace qh {

namespace {

// QRgb is laid out as 0xAARRGGBB, so the leading FF makes these opaque; message() lowers that
// alpha for its background.
constexpr QRgb kAccent = 0xFF8B7CF6, kGood = 0xFF34D399, kWarning = 0xFFF59E0B, kBad = 0xFFFF6B6B;

// A missing count becomes 0 and a negative one is raised to 0, so -5 reads as 0 and cannot pull a
// score or a sort below an empty entry.
qint64 adCount(const Json &map, const char *key) {
    return std::max<qint64>(0, json::truncatedInt(json::member(map, key)).value_or(0));
}
// Gives the alpha-first text form that QML reads as a colour: kGood becomes "#ff34d399".
QString adColor(QRgb c) { return QColor::fromRgba(c).name(QColor::HexArgb); }
// Local time, because the values built from it show the person's own zone.
QDateTime adNow() { return platform::now().toDateTime().toLocalTime(); }
// Unlike adCount this lets negative values through, so leaderboardRows clamps its bar fill itself.
qint64 adInt(const Json &map, const char *key) { return json::truncatedInt(json::member(map, key)).value_or(0); }

} // namespace

// Starts the avatar watch and the first load without waiting for either. The watch callback holds
// a QPointer rather than this, so a list delivered after destruction is dropped.
AnalyticsDashboardController::AnalyticsDashboardController(QObject *parent) : QObject(parent) {
    QPointer self(this);
    _avatarsSub = CurrentAvatarService::watchAvatars([self](const QList<AvatarOption> &list) {
        if (self) self->_setAvatars(list);
    });
    platform::fireAndForget(loadAll(), QStringLiteral("[AnalyticsDashboardController] first load"));
}

// Ends the avatar watch; loads still in flight notice the destruction through their own QPointer.
AnalyticsDashboardController::~AnalyticsDashboardController() { _avatarsSub.cancel(); }

// Several view values contain colours that depend on the theme, so a real change has to announce
// them again. Setting the same value emits nothing.
void AnalyticsDashboardController::setDark(bool dark) {
    if (_dark == dark) return;
    _dark = dark;
    emit changed();
}

// Only the chips depend on this list, so a new one redraws them without changing the selection or
// loading figures.
void AnalyticsDashboardController::_setAvatars(const QList<AvatarOption> &avatars) {
    _avatars = avatars;
    emit changed();
}

// Looks first at the person's choice, then at the avatar found earlier, and only then asks the
// home controller. An empty result is not kept as final: the next call looks again. loadAll goes
// on without an avatar, while syncPlatformAnalytics stops.
QCoro::Task<std::optional<QString>> AnalyticsDashboardController::_getAvatarId() {
    if (_selectedAvatarId) {
        std::optional<QString> chosen = _selectedAvatarId;
        co_return chosen;
    }
    if (_avatarId) {
        std::optional<QString> known = _avatarId;
        co_return known;
    }
    QPointer self(this);
    std::optional<QString> id;
    try {
        // When no home controller is registered the id stays empty, just as when the lookup
        // throws.
        if (auto home = platform::Registry::instance().tryFind<HomeControllerPort>()) {
            const std::optional<Json> avatar = co_await home->getCurrentAvatar(false);
            if (avatar) {
                const QString text = json::scalarText(*avatar, "id");
                // An empty id counts as no avatar; otherwise it would be passed on to the service
                // as if it named one.
                if (!text.isEmpty()) id = text;
            }
        }
    } catch (const std::exception &) {
        // No current avatar to be had: the figures cover all the person's posts.
    }
    if (!self) co_return std::nullopt;
    _avatarId = id;
    // The person may have picked an avatar while the lookup ran, so an existing selection is not
    // overwritten.
    if (!_selectedAvatarId) _selectedAvatarId = id;
    co_return id;
}

// Loads overlap when the person changes avatar or period quickly: only the newest load's
// answers are applied, and only it clears the loading flag.
QCoro::Task<> AnalyticsDashboardController::loadAll() {
    QPointer self(this);
    // Example: the first load takes 1 and a period change during it takes 2. When load 1 resumes,
    // 1 differs from _generation, so it leaves without touching the figures or the loading flag.
    const int generation = ++_generation;
    _isLoading = true;
    emit changed();
    const std::optional<QString> avatarId = co_await _getAvatarId();
    if (!self) co_return;
    // A QCoro task starts running when it is called, not when it is awaited. These two requests
    // are therefore already under way while the summary is awaited below, and the waits overlap
    // instead of adding up.
    auto analytics = ScheduledPostsService::getAnalytics(avatarId, _period);
    auto slotsTask = ScheduledPostsService::getOptimalTimes(avatarId);
    std::optional<Json> summary;
    // The summary call needs an avatar id; without one the summary stays empty and the cost
    // estimate falls back below.
    if (avatarId) summary = co_await ScheduledPostsService::getEngagementSummary(*avatarId, _period);
    std::optional<SchedulerAnalytics> record = co_await std::move(analytics);
    QList<OptimalSlot> found = co_await std::move(slotsTask);
    // The one check after the last wait means results are applied together or not at all. self has
    // to be tested first, since reading _generation needs a living controller.
    if (!self || generation != _generation) co_return;
    _analytics = std::move(record);
    _slots = std::move(found);
    if (summary && summary->is_object()) {
        _summary = summary;
        // A summary without a sync time clears the old one, which lastSyncLabel then words as
        // "Never synced".
        const Json *synced = json::present(*summary, "lastSyncedAt");
        _lastSyncedAt = synced ? std::optional<QString>(json::text(synced)) : std::nullopt;
        _refreshCostEstimate = refreshCostOf(*summary);
    } else {
        // The same 1 that refreshCostOf gives when it finds no platform map.
        _refreshCostEstimate = 1;
    }
    // Cleared before the signal, so that listeners reading the state in response see the load as
    // finished.
    _isLoading = false;
    emit changed();
}

// Shows a snackbar at the bottom whose background is the given colour at one fifth opacity: alpha
// 0.2 is hex 33, so kBad becomes "#33ff6b6b".
void AnalyticsDashboardController::message(const QString &title, const QString &text, QRgb color, std::chrono::seconds duration) {
    platform::Message m;
    m.kind = QStringLiteral("snackbar");
    m.title = title;
    m.text = text;
    m.duration = duration;
    m.style.insert(QStringLiteral("position"), QStringLiteral("bottom"));
    QColor background = QColor::fromRgba(color);
    background.setAlphaF(0.2);
    m.style.insert(QStringLiteral("background"), background.name(QColor::HexArgb));
    platform::Navigator::instance().snackbar().show(std::move(m));
}

// Platforms tiktok and x scraped, reddit skipped and 1 credit used give "Synced tiktok, x · 1
// credit used · skipped: reddit". Missing lists count as empty, and a missing credit figure as 0.
QString AnalyticsDashboardController::syncedText(const Json &result) {
    QStringList scraped, skipped;
    if (const Json *list = json::array(json::member(result, "platforms_scraped")))
        for (const Json &p : *list) scraped << json::text(&p);
    if (const Json *list = json::array(json::member(result, "platforms_skipped")))
        for (const Json &p : *list) skipped << json::text(&p);
    const qint64 credits = json::truncatedInt(json::member(result, "sociavault_credits_used")).value_or(0);
    QString text = QStringLiteral("Synced ") + (scraped.isEmpty() ? QStringLiteral("no platforms") : scraped.join(QStringLiteral(", "))) +
                   QStringLiteral(" · ") + QString::number(credits) + QStringLiteral(" credit") + (credits == 1 ? QString() : QStringLiteral("s")) +
                   QStringLiteral(" used");
    if (!skipped.isEmpty()) text += QStringLiteral(" · skipped: ") + skipped.join(QStringLiteral(", "));
    return text;
}

// The answers are told apart in a fixed order: an exception, no result, too few credits, success,
// anything else. silent holds back the failure messages, but a lack of credits and a success are
// reported either way.
QCoro::Task<> AnalyticsDashboardController::syncPlatformAnalytics(bool silent) {
    QPointer self(this);
    const std::optional<QString> avatarId = co_await _getAvatarId();
    if (!self) co_return;
    if (!avatarId) {
        if (!silent) message(QStringLiteral("Error"), QStringLiteral("No avatar selected"), kBad, std::chrono::seconds(3));
        co_return;
    }
    // Raised only once an avatar is known, so the early returns above have no flag to clear.
    _isSyncing = true;
    emit changed();
    // The outcome is carried out of the try block, so that the controller is checked once before
    // any branch shows a message or changes state.
    std::optional<QString> failure;
    std::optional<Json> result;
    try {
        result = co_await ScheduledPostsService::syncAnalytics(*avatarId, _period);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    if (failure) {
        // Cut to 80 characters, so a long exception text cannot fill the snackbar.
        if (!silent) message(QStringLiteral("Error"), QStringLiteral("Sync failed: ") + failure->left(80), kBad, std::chrono::seconds(3));
    } else if (!result) {
        if (!silent) message(QStringLiteral("Sync Failed"), QStringLiteral("Could not reach the analytics service"), kBad, std::chrono::seconds(3));
    } else if (json::string(*result, "error") == QLatin1String("insufficient_credits")) {
        // The service's own wording comes first. Without it the sentence is built from "required",
        // and a "?" stands in when that is absent too.
        const Json *text = json::present(*result, "message");
        const Json *required = json::present(*result, "required");
        message(QStringLiteral("Not enough credits"),
                text ? json::text(text)
                     : QStringLiteral("Refresh requires ") + (required ? json::text(required) : QStringLiteral("?")) + QStringLiteral(" credits."),
                kWarning, std::chrono::seconds(4));
    } else if (json::isTrue(*result, "success")) {
        // The answer takes the summary's place as it is, so it has to carry the members the view
        // methods read, such as "engagement" and "platforms".
        _summary = result;
        const Json *synced = json::present(*result, "lastSyncedAt");
        _lastSyncedAt = synced ? std::optional<QString>(json::text(synced)) : std::nullopt;
        message(QStringLiteral("Analytics Refreshed"), syncedText(*result), kGood, std::chrono::seconds(3));
    } else if (!silent) {
        message(QStringLiteral("Sync Failed"), QStringLiteral("Could not fetch analytics"), kBad, std::chrono::seconds(3));
    }
    // Every branch above runs on to here, so the syncing flag is lowered after failures as well as
    // after a success.
    _isSyncing = false;
    emit changed();
}

// Returns at once; the new figures are announced by changed() when the load finishes.
void AnalyticsDashboardController::reload() { platform::fireAndForget(loadAll(), QStringLiteral("[AnalyticsDashboardController] reload")); }

// Sets both ids: the selection marks the chip and is what _getAvatarId returns first, and
// _avatarId no longer holds the earlier avatar. Picking the current avatar again loads nothing.
void AnalyticsDashboardController::selectAvatar(const QString &avatarId) {
    if (_selectedAvatarId && *_selectedAvatarId == avatarId) return;
    _selectedAvatarId = avatarId;
    _avatarId = avatarId;
    emit changed();
    reload();
}

// Takes the number as given and loads even when it equals the current period. A value outside 7,
// 14, 30 and 90 is loaded too, but then no chip is marked.
void AnalyticsDashboardController::setPeriod(int days) {
    _period = days;
    emit changed();
    reload();
}

// Not silent, so a person who asked for the refresh also sees why it failed.
void AnalyticsDashboardController::refreshPlatforms() {
    platform::fireAndForget(syncPlatformAnalytics(false), QStringLiteral("[AnalyticsDashboardController] refresh"));
}

// ---- text forms

QString AnalyticsDashboardController::_fmtNum(qint64 n) {
    // 999 stays "999", 1500 becomes "1.5K" and 2340000 becomes "2.3M". Shortened numbers keep one
    // decimal, so 1000 reads "1.0K". Negative numbers end in this first branch and are written in
    // full.
    if (n < 1000) return QString::number(n);
    if (n < 1000000) return QString::number(double(n) / 1000.0, 'f', 1) + u'K';
    return QString::number(double(n) / 1000000.0, 'f', 1) + u'M';
}

// Whole-number division rounds down: 59 seconds give "Just now", 150 minutes "2h ago" and 3000
// minutes "2d ago". A time ahead of now gives a count below 1 and also reads "Just now". Text that
// is no date reads "Recently", because a sync time was at least reported.
QString AnalyticsDashboardController::lastSyncLabel(const std::optional<QString> &lastSyncedAt, const QDateTime &now) {
    if (!lastSyncedAt) return QStringLiteral("Never synced");
    const QDateTime at = QDateTime::fromString(*lastSyncedAt, Qt::ISODateWithMs);
    if (!at.isValid()) return QStringLiteral("Recently");
    const qint64 minutes = at.secsTo(now) / 60;
    // A sync of this very minute is no "0m ago".
    if (minutes < 1) return QStringLiteral("Just now");
    if (minutes < 60) return QString::number(minutes) + QStringLiteral("m ago");
    if (minutes / 60 < 24) return QString::number(minutes / 60) + QStringLiteral("h ago");
    return QString::number(minutes / 1440) + QStringLiteral("d ago");
}

// An estimate of 0, as refreshCostOf gives when only the person's own feed is listed, drops the
// price from the label. 1 gives "~1 credit" and 3 gives "~3 credits".
QString AnalyticsDashboardController::refreshLabel(int estimate) {
    if (estimate <= 0) return QStringLiteral("Refresh Analytics");
    return QStringLiteral("Refresh Analytics  ·  ~") + QString::number(estimate) + QStringLiteral(" credit") +
           (estimate == 1 ? QString() : QStringLiteral("s"));
}

// Estimates one credit per outside platform. The keys tiktok, x and the own feed give 2.
// "platformEngagement" is used only when "platforms" is no object; an empty "platforms" object
// still counts as found and gives 0, while neither being there gives 1.
int AnalyticsDashboardController::refreshCostOf(const Json &summary) {
    const Json *platforms = json::object(json::member(summary, "platforms"));
    if (!platforms) platforms = json::object(json::member(summary, "platformEngagement"));
    if (!platforms) return 1;
    // Credits pay for reading outside platforms; the person's own feed here costs nothing.
    int outside = 0;
    for (auto it = platforms->begin(); it != platforms->end(); ++it)
        if (QString::fromStdString(it.key()).toLower() != QLatin1String("quarnhold")) ++outside;
    // The estimate stops at 9, so twelve outside platforms also give 9.
    return std::min(outside, 9);
}

// A weighted sum in which a comment counts most and a view least. 100 views, 10 likes, 2 comments,
// 1 share and 3 saves give 100 + 30 + 10 + 4 + 6 = 150.
qint64 AnalyticsDashboardController::engagementScore(const Json &e) {
    return adCount(e, "totalViews") + 3 * adCount(e, "totalLikes") + 5 * adCount(e, "totalComments") + 4 * adCount(e, "totalShares") +
           2 * adCount(e, "totalSaves");
}

// Likes, comments and shares as a percentage of views; saves are left out. 8 likes, 1 comment and
// 1 share on 200 views give 5.0. No views gives 0 instead of a division by zero.
double AnalyticsDashboardController::engagementRate(const Json &e) {
    const qint64 views = adCount(e, "totalViews");
    if (views <= 0) return 0;
    return double(adCount(e, "totalLikes") + adCount(e, "totalComments") + adCount(e, "totalShares")) / double(views) * 100.0;
}

// ---- view values

QVariantList AnalyticsDashboardController::periodChips() const {
    QVariantList out;
    for (int days : {7, 14, 30, 90})
        out << QVariantMap{{QStringLiteral("days"), days}, {QStringLiteral("label"), QString::number(days) + u'd'}, {QStringLiteral("selected"), days == _period}};
    return out;
}

// With fewer than two avatars there is nothing to choose between, so the list stays empty.
QVariantList AnalyticsDashboardController::avatarChips() const {
    QVariantList out;
    if (_avatars.size() < 2) return out;
    for (const AvatarOption &a : _avatars)
        out << QVariantMap{{QStringLiteral("id"), a.id},
                           {QStringLiteral("name"), a.name},
                           {QStringLiteral("imageUrl"), a.imageUrl},
                           {QStringLiteral("selected"), _selectedAvatarId && *_selectedAvatarId == a.id}};
    return out;
}

// Empty until analytics have arrived. Post counts and the success rate come from _analytics but
// the engagement figures from _summary, so without a summary the score reads "0" and showRate is
// false.
QVariantMap AnalyticsDashboardController::hero() const {
    QVariantMap h;
    if (!_analytics) return h;
    const SchedulerAnalytics &a = *_analytics;
    // Held within 0 to 100, because it is also handed out as a fraction that has to stay within 0
    // to 1.
    const double success = std::clamp(a.successRatePct, 0.0, 100.0);
    // 10 posts over 14 days are 10 / (14 / 7) = 5.0 a week. A period below one day gives 0 rather
    // than dividing by zero, and 999 is the ceiling.
    const double perWeek = a.periodDays < 1 ? 0.0 : std::clamp(double(a.postedCount) / (double(a.periodDays) / 7.0), 0.0, 999.0);
    // A named object, because e below is a reference and may refer to it for the rest of the
    // method.
    const Json empty = Json::object();
    const Json *engagement = _summary ? json::object(json::member(*_summary, "engagement")) : nullptr;
    const Json &e = engagement ? *engagement : empty;
    const double rate = engagementRate(e);
    h[QStringLiteral("score")] = _fmtNum(engagementScore(e));
    h[QStringLiteral("showRate")] = rate > 0;
    h[QStringLiteral("rateText")] = QString::number(rate, 'f', 1) + QStringLiteral("% rate");
    // The limits are inclusive: 5.0 is green and 2.0 amber, and lower rates take the theme's
    // subtle tone.
    h[QStringLiteral("rateColor")] = rate >= 5 ? adColor(kGood) : rate >= 2 ? adColor(kWarning) : ScheduledPostCards::subtle(_dark).name(QColor::HexArgb);
    h[QStringLiteral("success")] = success / 100.0;
    h[QStringLiteral("successText")] = QString::number(qRound(success)) + u'%';
    h[QStringLiteral("successColor")] = success >= 80 ? adColor(kGood) : success >= 50 ? adColor(kWarning) : adColor(kBad);
    h[QStringLiteral("posted")] = QString::number(a.postedCount);
    h[QStringLiteral("perWeek")] = QString::number(perWeek, 'f', 1);
    h[QStringLiteral("lastSync")] = lastSyncLabel(_lastSyncedAt, adNow());
    // While a sync runs, the progress text takes the place of the price.
    h[QStringLiteral("refreshLabel")] = _isSyncing ? QStringLiteral("Fetching latest engagement…") : refreshLabel(_refreshCostEstimate);
    return h;
}

// Without an "engagement" object there are no tiles at all; with one, all five are drawn and
// missing figures show as "0".
QVariantList AnalyticsDashboardController::engagementTiles() const {
    QVariantList out;
    const Json *e = _summary ? json::object(json::member(*_summary, "engagement")) : nullptr;
    if (!e) return out;
    // The table's order is the order on screen, and key names the summary member that supplies the
    // number.
    const struct {
        const char *label, *icon;
        QRgb color;
        const char *key;
    } tiles[] = {{"Views", "visibility_rounded", 0xFF60A5FA, "totalViews"},
                 {"Likes", "favorite_rounded", 0xFFF472B6, "totalLikes"},
                 {"Comments", "chat_bubble_rounded", 0xFF34D399, "totalComments"},
                 {"Shares", "share_rounded", 0xFFF59E0B, "totalShares"},
                 {"Saves", "bookmark_rounded", 0xFF8B7CF6, "totalSaves"}};
    for (const auto &t : tiles)
        out << QVariantMap{{QStringLiteral("label"), QString::fromLatin1(t.label)},
                           {QStringLiteral("icon"), QString::fromLatin1(t.icon)},
                           {QStringLiteral("color"), adColor(t.color)},
                           {QStringLiteral("value"), _fmtNum(adCount(*e, t.key))}};
    return out;
}

// Follows the choice between platformRows and leaderboardRows: a filled "platforms" map gets the
// heading with its day window, otherwise a filled "platformEngagement" gets the plain one. With
// neither the heading is empty.
QString AnalyticsDashboardController::platformHeading() const {
    if (!_summary) return {};
    const Json *platforms = json::object(json::member(*_summary, "platforms"));
    if (platforms && !platforms->empty()) {
        // A summary that does not state its window is labelled as 30 days.
        const qint64 window = json::truncatedInt(json::member(*_summary, "windowDays")).value_or(30);
        return QStringLiteral("Platform Performance · last %1 days").arg(window);
    }
    const Json *legacy = json::object(json::member(*_summary, "platformEngagement"));
    return legacy && !legacy->empty() ? QStringLiteral("Platform Performance") : QString();
}

// One row per entry of "platforms", most likes first. Figures, status pill and top posts are
// worked out per row, so that the view only has to draw them.
QVariantList AnalyticsDashboardController::platformRows() const {
    QVariantList out;
    if (!_summary) return out;
    const Json *platforms = json::object(json::member(*_summary, "platforms"));
    if (!platforms) return out;
    std::vector<std::pair<QString, Json>> rows;
    // Copied into a vector because the map itself cannot be sorted by likes. An entry that is no
    // object becomes an empty one and still gets a row, with zeros and a dash as its status.
    for (auto it = platforms->begin(); it != platforms->end(); ++it)
        rows.emplace_back(fromStd(it.key()), it.value().is_object() ? it.value() : Json::object());
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return adCount(a.second, "totalLikes") > adCount(b.second, "totalLikes"); });
    for (const auto &[key, p] : rows) {
        const QString status = json::text(json::present(p, "syncStatus"));
        const QString handle = json::text(json::present(p, "handle"));
        const qint64 posts = adCount(p, "postCount");
        // Starts from the raw status, so one that is not listed below is shown as it came, in the
        // muted tone. "failed" keeps its word and only changes colour.
        QString pill = status;
        QString color = ScheduledPostCards::muted(_dark).name(QColor::HexArgb);
        if (status == QLatin1String("ok")) pill = QStringLiteral("live"), color = adColor(kGood);
        else if (status == QLatin1String("failed")) color = adColor(kBad);
        else if (status == QLatin1String("no_handle")) pill = QStringLiteral("no handle"), color = adColor(kWarning);
        else if (status.isEmpty()) pill = QStringLiteral("—");
        QVariantList metrics;
        const struct {
            const char *label, *icon, *key;
        } cells[] = {{"Views", "visibility_outlined", "totalViews"},
                     {"Likes", "favorite_border_rounded", "totalLikes"},
                     {"Comments", "chat_bubble_outline_rounded", "totalComments"},
                     {"Shares", "share_outlined", "totalShares"},
                     {"Saves", "bookmark_border_rounded", "totalSaves"}};
        for (const auto &cell : cells) {
            // Saves are left out when there are none, while the other four cells also show a zero.
            // The string_view makes this compare the text; two plain char pointers would be
            // compared by address.
            if (std::string_view(cell.key) == "totalSaves" && adCount(p, "totalSaves") <= 0) continue;
            metrics << QVariantMap{{QStringLiteral("label"), QString::fromLatin1(cell.label)},
                                   {QStringLiteral("icon"), QString::fromLatin1(cell.icon)},
                                   {QStringLiteral("value"), _fmtNum(adCount(p, cell.key))}};
        }
        QVariantList top;
        if (const Json *list = json::array(json::member(p, "topPosts")))
            for (const Json &raw : *list) {
                // Takes the first three in the order delivered; they are not sorted again here.
                if (top.size() == 3) break;
                const Json post = raw.is_object() ? raw : Json::object();
                const QString title = json::text(json::present(post, "title"));
                // Views are preferred and likes stand in when there are none: 1200 views read
                // "1.2K v", while 0 views and 15 likes read "15 ♥".
                const qint64 views = adCount(post, "views");
                top << QVariantMap{{QStringLiteral("title"), title.isEmpty() ? QStringLiteral("(no caption)") : title},
                                   {QStringLiteral("value"), views > 0 ? _fmtNum(views) + QStringLiteral(" v") : _fmtNum(adCount(post, "likes")) + QStringLiteral(" ♥")}};
            }
        // showMetrics and error look at the raw status and not at the pill's wording, so rewording
        // a pill does not change what is shown. The error text is filled only for a status other
        // than "ok".
        out << QVariantMap{{QStringLiteral("platform"), key},
                           {QStringLiteral("label"), platformCardLabel(key)},
                           {QStringLiteral("handleLine"), handle.isEmpty() ? QString()
                                                                            : QStringLiteral("@") + handle + QStringLiteral("  ·  ") + QString::number(posts) +
                                                                                  (posts == 1 ? QStringLiteral(" post") : QStringLiteral(" posts"))},
                           {QStringLiteral("status"), pill},
                           {QStringLiteral("statusColor"), color},
                           {QStringLiteral("showMetrics"), status == QLatin1String("ok")},
                           {QStringLiteral("error"), status != QLatin1String("ok") ? json::text(json::present(p, "syncError")) : QString()},
                           {QStringLiteral("views"), _fmtNum(adCount(p, "totalViews"))},
                           {QStringLiteral("likes"), _fmtNum(adCount(p, "totalLikes"))},
                           {QStringLiteral("comments"), _fmtNum(adCount(p, "totalComments"))},
                           {QStringLiteral("shares"), _fmtNum(adCount(p, "totalShares"))},
                           {QStringLiteral("color"), _platformColor(key, _dark)},
                           {QStringLiteral("metrics"), metrics},
                           {QStringLiteral("topPosts"), top}};
    }
    return out;
}

// Names with special spelling are listed; others are lower-cased and get a capital first letter,
// so "REDDIT" becomes "Reddit". An empty name stays empty, and so does its label.
QString AnalyticsDashboardController::platformCardLabel(const QString &platform) {
    const QString k = platform.toLower();
    if (k == QLatin1String("x") || k == QLatin1String("twitter")) return QStringLiteral("X / Twitter");
    if (k == QLatin1String("tiktok")) return QStringLiteral("TikTok");
    if (k == QLatin1String("tiktok-shop")) return QStringLiteral("TikTok Shop");
    if (k == QLatin1String("youtube")) return QStringLiteral("YouTube");
    return k.isEmpty() ? QString() : k.left(1).toUpper() + k.mid(1);
}

// Compares in lower case, so the spelling of the key does not matter. An unlisted platform returns
// the theme's muted tone straight away, so the starting value 0 never reaches adColor.
QString AnalyticsDashboardController::_platformColor(const QString &platform, bool dark) {
    const QString k = platform.toLower();
    QRgb c = 0;
    if (k == QLatin1String("instagram")) c = 0xFFE4405F;
    else if (k == QLatin1String("x") || k == QLatin1String("twitter")) c = dark ? 0xFFFFFFFF : 0xFF1A1A2E;  // the page's text tone
    else if (k == QLatin1String("tiktok")) c = 0xFF00F2EA;
    else if (k == QLatin1String("youtube")) c = 0xFFFF0000;
    else if (k == QLatin1String("linkedin")) c = 0xFF0A66C2;
    else if (k == QLatin1String("reddit")) c = 0xFFFF4500;
    else if (k == QLatin1String("facebook")) c = 0xFF1877F2;
    else if (k == QLatin1String("quarnhold")) c = kAccent;
    else return ScheduledPostCards::muted(dark).name(QColor::HexArgb);
    return adColor(c);
}

// Ranks the entries of "platformEngagement", but only while "platforms" is missing or empty.
// platformRows needs a filled "platforms", so at most one of the two lists has rows.
QVariantList AnalyticsDashboardController::leaderboardRows() const {
    QVariantList out;
    if (!_summary) return out;
    const Json *rolling = json::object(json::member(*_summary, "platforms"));
    if (rolling && !rolling->empty()) return out;
    const Json *legacy = json::object(json::member(*_summary, "platformEngagement"));
    if (!legacy) return out;
    // The weights match engagementScore and have to change with it; the member names here are the
    // short ones, such as "views" instead of "totalViews".
    auto score = [](const Json &p) {
        return adInt(p, "views") + 3 * adInt(p, "likes") + 5 * adInt(p, "comments") + 4 * adInt(p, "shares") + 2 * adInt(p, "saves");
    };
    std::vector<std::pair<QString, Json>> rows;
    for (auto it = legacy->begin(); it != legacy->end(); ++it)
        rows.emplace_back(fromStd(it.key()), it.value().is_object() ? it.value() : Json::object());
    std::stable_sort(rows.begin(), rows.end(), [&](const auto &a, const auto &b) { return score(a.second) > score(b.second); });
    // After the sort the first row holds the highest score, which the bars are measured against.
    // The empty case is caught because front() on an empty vector is undefined.
    const qint64 top = rows.empty() ? 1 : score(rows.front().second);
    int rank = 0;
    for (const auto &[key, p] : rows) {
        const qint64 views = adInt(p, "views"), likes = adInt(p, "likes"), comments = adInt(p, "comments"), shares = adInt(p, "shares");
        const qint64 posts = adInt(p, "posts");
        // Needs at least one post and one view. 3 likes and 1 comment on 100 views give 4.0; with
        // no views the rate is 0 and nothing is divided by zero.
        const double rate = posts >= 1 && views >= 1 ? double(likes + comments + shares) / double(views) * 100.0 : 0.0;
        const qint64 s = score(p);
        QString label = key;
        if (!key.trimmed().isEmpty()) label = key.left(1).toUpper() + key.mid(1).toLower();
        // rank counts from 0: the first row gets the trophy, the next two a medal and later ones
        // no badge, while rankText adds one for reading. With a top score of 200, a score of 50
        // fills 0.25 of the bar; a top score below 1 leaves all bars empty.
        out << QVariantMap{{QStringLiteral("platform"), key},
                           {QStringLiteral("rank"), rank},
                           {QStringLiteral("badge"), rank == 0 ? QStringLiteral("emoji_events_rounded")
                                                     : rank <= 2 ? QStringLiteral("military_tech_rounded")
                                                                 : QString()},
                           {QStringLiteral("rankText"), QString::number(rank + 1)},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("color"), _platformColor(key, _dark)},
                           {QStringLiteral("postsText"), platform::text::counted(posts, u"post", u"posts")},
                           {QStringLiteral("rateText"), QString::number(rate, 'f', 1) + u'%'},
                           {QStringLiteral("rateColor"), rate >= 5   ? adColor(kGood)
                                                         : rate >= 2 ? adColor(kWarning)
                                                                     : ScheduledPostCards::subtle(_dark).name(QColor::HexArgb)},
                           {QStringLiteral("fill"), top < 1 ? 0.0 : std::clamp(double(s) / double(top), 0.0, 1.0)},
                           {QStringLiteral("views"), _fmtNum(views)},
                           {QStringLiteral("likes"), _fmtNum(likes)},
                           {QStringLiteral("comments"), _fmtNum(comments)},
                           {QStringLiteral("shares"), _fmtNum(shares)},
                           {QStringLiteral("score"), _fmtNum(s)}};
        ++rank;
    }
    return out;
}

// Shows at most five posts in the order delivered, so the ranks rely on the service sending the
// best first. The score is the delivered "engagementScore" and is not computed here.
QVariantList AnalyticsDashboardController::topPosts() const {
    QVariantList out;
    const Json *list = _summary ? json::array(json::member(*_summary, "topPosts")) : nullptr;
    if (!list) return out;
    for (const Json &p : *list) {
        if (out.size() == 5) break;
        // A missing or unreadable time gives an invalid date, which leaves the date text empty
        // below.
        const QDateTime at = QDateTime::fromString(json::string(p, "publishedAt"), Qt::ISODateWithMs);
        // The first three platforms the post went to, each in its own colour.
        QVariantList platforms;
        if (const Json *keys = json::array(json::member(p, "platforms")))
            for (const Json &k : *keys) {
                if (platforms.size() == 3) break;
                // Skipped before anything is added, so such an entry does not use up one of the
                // three places. The check is also needed because get_ref throws when the value is
                // no string.
                if (!k.is_string()) continue;
                const QString key = fromStd(k.get_ref<const std::string &>()).toLower();
                platforms << QVariantMap{{QStringLiteral("platform"), key}, {QStringLiteral("color"), _platformColor(key, _dark)}};
            }
        const Json *title = json::member(p, "title");
        // out.size() is read before this row is added, so the first post gets rank 1.
        out << QVariantMap{{QStringLiteral("rank"), out.size() + 1},
                           {QStringLiteral("title"), title ? json::string(p, "title") : QStringLiteral("Untitled")},
                           {QStringLiteral("platforms"), platforms},
                           {QStringLiteral("score"), _fmtNum(adCount(p, "engagementScore"))},
                           {QStringLiteral("views"), _fmtNum(adCount(p, "views"))},
                           {QStringLiteral("likes"), _fmtNum(adCount(p, "likes"))},
                           {QStringLiteral("comments"), _fmtNum(adCount(p, "comments"))},
                           {QStringLiteral("date"), at.isValid() ? QLocale().toString(at.toLocalTime().date(), QStringLiteral("MMM d")) : QString()}};
    }
    return out;
}

// Uses the system's zone abbreviation when it is short and does not contain "GMT", and otherwise
// spells out the offset: 19800 seconds east of UTC give "UTC+05:30".
QString AnalyticsDashboardController::_tz(const QDateTime &now) {
    const QDateTime local = now.toLocalTime();
    const QString name = local.timeZoneAbbreviation();
    if (!name.isEmpty() && name.size() <= 5 && !name.contains(QLatin1String("GMT"))) return name;
    const int offset = local.offsetFromUtc();
    // The sign is written separately, so hours and minutes are taken from the absolute value:
    // -12600 seconds are 210 minutes and give "UTC-03:30".
    const int minutes = std::abs(offset) / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Keys run from 0 for Monday to 6 for Sunday. {0: 2, 3: 5, 4: 5} gives "Thursday (5 posts)": QMap
// iterates in key order and only a larger count replaces the best, so the earlier day wins a tie.
// No days, or only zeros, gives an empty text, which insights leaves out.
QString AnalyticsDashboardController::bestDayText(const QMap<int, int> &byWeekday) {
    static const char *days[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    int bestKey = 0, bestCount = 0;
    for (auto it = byWeekday.begin(); it != byWeekday.end(); ++it)
        if (it.value() > bestCount) {
            bestKey = it.key();
            bestCount = it.value();
        }
    if (bestCount <= 0) return {};
    return QStringLiteral("%1 (%2)").arg(QString::fromLatin1(days[std::clamp(bestKey, 0, 6)]),
                                         platform::text::counted(bestCount, u"post", u"posts"));
}

// Words the best hour in the person's zone. Hour 18 with an average of 42.4, in a zone two hours
// ahead called CEST, gives "20:00 CEST (42 avg)".
QString AnalyticsDashboardController::peakHourText(const Json &bestHour, const QDateTime &now) {
    const int hour = int(json::truncatedInt(json::member(bestHour, "hour_utc")).value_or(0));
    // The hour is clamped because QTime is invalid outside 0 to 23. The date comes from now, so
    // the conversion uses the offset in force around now and not that of another season.
    const QDateTime utc(now.toLocalTime().date(), QTime(std::clamp(hour, 0, 23), 0), Qt::UTC);
    const double avg = json::optNumber(json::member(bestHour, "avg_engagement")).value_or(0);
    return QStringLiteral("%1:00 %2 (%3 avg)")
        .arg(utc.toLocalTime().time().hour(), 2, 10, QLatin1Char('0'))
        .arg(_tz(now))
        .arg(QString::number(avg, 'f', 0));
}

// Gives seven cells from Monday on, whatever days the map holds; a day without posts gets a dash
// and no shade. With 4 as the highest count, a day with 2 posts is shaded 0.5.
QVariantList AnalyticsDashboardController::heatmap(const QMap<int, int> &byWeekday) {
    static const char *letters[] = {"M", "T", "W", "T", "F", "S", "S"};
    // Starts at 1, so it can serve as the divisor even when no day has a post.
    int max = 1;
    for (int v : byWeekday) max = std::max(max, v);
    QVariantList cells;
    for (int day = 0; day < 7; ++day) {
        const int count = byWeekday.value(day, 0);
        cells << QVariantMap{{QStringLiteral("count"), count},
                             {QStringLiteral("text"), count > 0 ? QString::number(count) : QStringLiteral("–")},
                             {QStringLiteral("shade"), count > 0 ? std::clamp(double(count) / double(max), 0.0, 1.0) : 0.0},
                             {QStringLiteral("letter"), QString::fromLatin1(letters[day])}};
    }
    return cells;
}

// A key is put in only when there is something to show, so its absence tells the view to leave
// that part out. The peak hour is the first entry of bestHoursByEngagement, which relies on that
// list being delivered best first.
QVariantMap AnalyticsDashboardController::insights() const {
    QVariantMap out;
    if (!_analytics) return out;
    const QDateTime now = adNow();
    const QString best = bestDayText(_analytics->postingByWeekday);
    if (!best.isEmpty()) out[QStringLiteral("bestDay")] = best;
    if (!_analytics->bestHoursByEngagement.isEmpty())
        out[QStringLiteral("peakHour")] = peakHourText(_analytics->bestHoursByEngagement.first(), now);
    if (!_analytics->postingByWeekday.isEmpty()) out[QStringLiteral("heatmap")] = heatmap(_analytics->postingByWeekday);
    QVariantList picks;
    // The first three suggestions are taken in the order delivered and turned from UTC into local
    // time for display.
    for (const OptimalSlot &s : _slots) {
        if (picks.size() == 3) break;
        const QDateTime local = s.publishAtUtc.toLocalTime();
        picks << QVariantMap{{QStringLiteral("when"), QLocale().toString(local, QStringLiteral("ddd, MMM d")) + QStringLiteral(" at ") +
                                                          local.toString(QStringLiteral("HH:mm"))},
                             {QStringLiteral("zone"), _tz(now)},
                             {QStringLiteral("reason"), s.reason}};
    }
    if (!picks.isEmpty()) out[QStringLiteral("slots")] = picks;
    return out;
}

// One bar per content type, sorted by views, with equal types keeping the order of the map.
QVariantList AnalyticsDashboardController::contentMix() const {
    QVariantList out;
    const Json *types = _summary ? json::object(json::member(*_summary, "contentTypeEngagement")) : nullptr;
    if (!types) return out;
    std::vector<std::pair<QString, Json>> rows;
    for (auto it = types->begin(); it != types->end(); ++it) rows.emplace_back(fromStd(it.key()), it.value());
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return adCount(a.second, "views") > adCount(b.second, "views"); });
    // Starts at 1, so that types without any views give empty bars instead of a division by zero.
    qint64 top = 1;
    for (const auto &[type, figures] : rows) top = std::max(top, adCount(figures, "views"));
    for (const auto &[type, figures] : rows) {
        // Only the icon and colour are matched on the lower-case name. A type that is not listed
        // keeps the article icon and green set here.
        const QString t = type.toLower();
        QString icon = QStringLiteral("article_rounded");
        QRgb color = 0xFF34D399;
        if (t == QLatin1String("video") || t == QLatin1String("music_video")) icon = QStringLiteral("videocam_rounded"), color = 0xFFFF6B6B;
        else if (t == QLatin1String("image") || t == QLatin1String("photo")) icon = QStringLiteral("image_rounded"), color = 0xFF60A5FA;
        else if (t == QLatin1String("reel") || t == QLatin1String("short")) icon = QStringLiteral("slow_motion_video_rounded"), color = 0xFFA78BFA;
        else if (t == QLatin1String("story") || t == QLatin1String("stories")) icon = QStringLiteral("amp_stories_rounded"), color = 0xFFF59E0B;
        // Each word gets a capital, so "photo carousel" becomes "Photo Carousel". Double spaces
        // leave empty parts, which are skipped here but joined again unchanged.
        QStringList words = type.split(u' ');
        for (QString &w : words)
            if (!w.isEmpty()) w = w.left(1).toUpper() + w.mid(1).toLower();
        const qint64 views = adCount(figures, "views");
        // With 1200 views at the top, a type with 300 views fills 0.25 of its bar.
        out << QVariantMap{{QStringLiteral("label"), words.join(u' ')},
                           {QStringLiteral("icon"), icon},
                           {QStringLiteral("color"), adColor(color)},
                           {QStringLiteral("fill"), std::clamp(double(views) / double(top), 0.0, 1.0)},
                           {QStringLiteral("views"), _fmtNum(views) + QStringLiteral(" views")},
                           {QStringLiteral("posts"), platform::text::counted(adCount(figures, "posts"), u"post", u"posts")}};
    }
    return out;
}

} // namespace qh
