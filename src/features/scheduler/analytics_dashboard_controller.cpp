#include "features/scheduler/analytics_dashboard_controller.h"

#include <QColor>
#include <QLocale>
#include <QPointer>
#include <QTimeZone>
#include <cmath>
#include "base/api/home_controller_port.h"
#include "features/scheduler/scheduled_post_cards.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/avatar/current_avatar_service.h"

namespace qh {

namespace {

constexpr QRgb kAccent = 0xFF8B7CF6, kGood = 0xFF34D399, kWarning = 0xFFF59E0B, kBad = 0xFFFF6B6B;

qint64 adCount(const Json &map, const char *key) {
    return std::max<qint64>(0, json::truncatedInt(json::member(map, key)).value_or(0));
}
QString adColor(QRgb c) { return QColor::fromRgba(c).name(QColor::HexArgb); }
QDateTime adNow() { return platform::now().toDateTime().toLocalTime(); }

} // namespace

AnalyticsDashboardController::AnalyticsDashboardController(QObject *parent) : QObject(parent) {
    QPointer self(this);
    _avatarsSub = CurrentAvatarService::watchAvatars([self](const QList<AvatarOption> &list) {
        if (self) self->_setAvatars(list);
    });
    platform::fireAndForget(loadAll(), QStringLiteral("[AnalyticsDashboardController] first load"));
}

AnalyticsDashboardController::~AnalyticsDashboardController() { _avatarsSub.cancel(); }

void AnalyticsDashboardController::setDark(bool dark) {
    if (_dark == dark) return;
    _dark = dark;
    emit changed();
}

void AnalyticsDashboardController::_setAvatars(const QList<AvatarOption> &avatars) {
    _avatars = avatars;
    emit changed();
}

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
        if (auto home = platform::Registry::instance().tryFind<HomeControllerPort>()) {
            const std::optional<Json> avatar = co_await home->getCurrentAvatar(false);
            if (avatar) {
                const QString text = json::scalarText(*avatar, "id");
                if (!text.isEmpty()) id = text;
            }
        }
    } catch (const std::exception &) {
        // No current avatar to be had: the figures cover all the person's posts.
    }
    if (!self) co_return std::nullopt;
    _avatarId = id;
    if (!_selectedAvatarId) _selectedAvatarId = id;
    co_return id;
}

// Loads overlap when the person changes avatar or period quickly: only the newest load's
// answers are applied, and only it clears the loading flag.
QCoro::Task<> AnalyticsDashboardController::loadAll() {
    QPointer self(this);
    const int generation = ++_generation;
    _isLoading = true;
    emit changed();
    const std::optional<QString> avatarId = co_await _getAvatarId();
    if (!self) co_return;
    auto analytics = ScheduledPostsService::getAnalytics(avatarId, _period);
    auto slotsTask = ScheduledPostsService::getOptimalTimes(avatarId);
    std::optional<Json> summary;
    if (avatarId) summary = co_await ScheduledPostsService::getEngagementSummary(*avatarId);
    std::optional<SchedulerAnalytics> record = co_await std::move(analytics);
    QList<OptimalSlot> found = co_await std::move(slotsTask);
    if (!self || generation != _generation) co_return;
    _analytics = std::move(record);
    _slots = std::move(found);
    if (summary && summary->is_object()) {
        _summary = summary;
        const Json *synced = json::present(*summary, "lastSyncedAt");
        _lastSyncedAt = synced ? std::optional<QString>(json::text(synced)) : std::nullopt;
        const Json *platforms = json::object(json::member(*summary, "platforms"));
        if (!platforms) platforms = json::object(json::member(*summary, "platformEngagement"));
        _refreshCostEstimate = std::clamp<int>(platforms ? int(platforms->size()) : 1, 1, 9);
    } else {
        _refreshCostEstimate = 1;
    }
    _isLoading = false;
    emit changed();
}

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

QCoro::Task<> AnalyticsDashboardController::syncPlatformAnalytics(bool silent) {
    QPointer self(this);
    const std::optional<QString> avatarId = co_await _getAvatarId();
    if (!self) co_return;
    if (!avatarId) {
        if (!silent) message(QStringLiteral("Error"), QStringLiteral("No avatar selected"), kBad, std::chrono::seconds(3));
        co_return;
    }
    _isSyncing = true;
    emit changed();
    std::optional<QString> failure;
    std::optional<Json> result;
    try {
        result = co_await ScheduledPostsService::syncAnalytics(*avatarId);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    if (failure) {
        if (!silent) message(QStringLiteral("Error"), QStringLiteral("Sync failed: ") + failure->left(80), kBad, std::chrono::seconds(3));
    } else if (!result) {
        if (!silent) message(QStringLiteral("Sync Failed"), QStringLiteral("Could not reach the analytics service"), kBad, std::chrono::seconds(3));
    } else if (json::string(*result, "error") == QLatin1String("insufficient_credits")) {
        const Json *text = json::present(*result, "message");
        const Json *required = json::present(*result, "required");
        message(QStringLiteral("Not enough credits"),
                text ? json::text(text)
                     : QStringLiteral("Refresh requires ") + (required ? json::text(required) : QStringLiteral("?")) + QStringLiteral(" credits."),
                kWarning, std::chrono::seconds(4));
    } else if (json::isTrue(*result, "success")) {
        _summary = result;
        const Json *synced = json::present(*result, "lastSyncedAt");
        _lastSyncedAt = synced ? std::optional<QString>(json::text(synced)) : std::nullopt;
        message(QStringLiteral("Analytics Refreshed"), syncedText(*result), kGood, std::chrono::seconds(3));
    } else if (!silent) {
        message(QStringLiteral("Sync Failed"), QStringLiteral("Could not fetch analytics"), kBad, std::chrono::seconds(3));
    }
    _isSyncing = false;
    emit changed();
}

void AnalyticsDashboardController::reload() { platform::fireAndForget(loadAll(), QStringLiteral("[AnalyticsDashboardController] reload")); }

void AnalyticsDashboardController::selectAvatar(const QString &avatarId) {
    if (_selectedAvatarId && *_selectedAvatarId == avatarId) return;
    _selectedAvatarId = avatarId;
    _avatarId = avatarId;
    emit changed();
    reload();
}

void AnalyticsDashboardController::setPeriod(int days) {
    _period = days;
    emit changed();
    reload();
}

void AnalyticsDashboardController::refreshPlatforms() {
    platform::fireAndForget(syncPlatformAnalytics(false), QStringLiteral("[AnalyticsDashboardController] refresh"));
}

// ---- text forms

QString AnalyticsDashboardController::_fmtNum(qint64 n) {
    if (n < 1000) return QString::number(n);
    if (n < 1000000) return QString::number(double(n) / 1000.0, 'f', 1) + u'K';
    return QString::number(double(n) / 1000000.0, 'f', 1) + u'M';
}

QString AnalyticsDashboardController::lastSyncLabel(const std::optional<QString> &lastSyncedAt, const QDateTime &now) {
    if (!lastSyncedAt) return QStringLiteral("Never synced");
    const QDateTime at = QDateTime::fromString(*lastSyncedAt, Qt::ISODateWithMs);
    if (!at.isValid()) return QStringLiteral("Recently");
    const qint64 minutes = at.secsTo(now) / 60;
    if (minutes < 60) return QString::number(minutes) + QStringLiteral("m ago");
    if (minutes / 60 < 24) return QString::number(minutes / 60) + QStringLiteral("h ago");
    return QString::number(minutes / 1440) + QStringLiteral("d ago");
}

QString AnalyticsDashboardController::refreshLabel(int estimate) {
    return QStringLiteral("Refresh Analytics  ·  ~") + QString::number(estimate) + QStringLiteral(" credit") +
           (estimate == 1 ? QString() : QStringLiteral("s"));
}

qint64 AnalyticsDashboardController::engagementScore(const Json &e) {
    return adCount(e, "totalViews") + 3 * adCount(e, "totalLikes") + 5 * adCount(e, "totalComments") + 4 * adCount(e, "totalShares") +
           2 * adCount(e, "totalSaves");
}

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

QVariantMap AnalyticsDashboardController::hero() const {
    QVariantMap h;
    if (!_analytics) return h;
    const SchedulerAnalytics &a = *_analytics;
    const double success = std::clamp(a.successRatePct, 0.0, 100.0);
    const double perWeek = a.periodDays < 1 ? 0.0 : std::clamp(double(a.postedCount) / (double(a.periodDays) / 7.0), 0.0, 999.0);
    const Json empty = Json::object();
    const Json *engagement = _summary ? json::object(json::member(*_summary, "engagement")) : nullptr;
    const Json &e = engagement ? *engagement : empty;
    const double rate = engagementRate(e);
    h[QStringLiteral("score")] = _fmtNum(engagementScore(e));
    h[QStringLiteral("showRate")] = rate > 0;
    h[QStringLiteral("rateText")] = QString::number(rate, 'f', 1) + QStringLiteral("% rate");
    h[QStringLiteral("rateColor")] = rate >= 5 ? adColor(kGood) : rate >= 2 ? adColor(kWarning) : ScheduledPostCards::subtle(_dark).name(QColor::HexArgb);
    h[QStringLiteral("success")] = success / 100.0;
    h[QStringLiteral("successText")] = QString::number(qRound(success)) + u'%';
    h[QStringLiteral("successColor")] = success >= 80 ? adColor(kGood) : success >= 50 ? adColor(kWarning) : adColor(kBad);
    h[QStringLiteral("posted")] = QString::number(a.postedCount);
    h[QStringLiteral("perWeek")] = QString::number(perWeek, 'f', 1);
    h[QStringLiteral("lastSync")] = lastSyncLabel(_lastSyncedAt, adNow());
    h[QStringLiteral("refreshLabel")] = _isSyncing ? QStringLiteral("Fetching latest engagement…") : refreshLabel(_refreshCostEstimate);
    return h;
}

QVariantList AnalyticsDashboardController::engagementTiles() const {
    QVariantList out;
    const Json *e = _summary ? json::object(json::member(*_summary, "engagement")) : nullptr;
    if (!e) return out;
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

QString AnalyticsDashboardController::platformHeading() const {
    if (!_summary) return {};
    const Json *platforms = json::object(json::member(*_summary, "platforms"));
    if (platforms && !platforms->empty()) {
        const qint64 window = json::truncatedInt(json::member(*_summary, "windowDays")).value_or(30);
        return QStringLiteral("Platform Performance · last %1 days").arg(window);
    }
    const Json *legacy = json::object(json::member(*_summary, "platformEngagement"));
    return legacy && !legacy->empty() ? QStringLiteral("Platform Performance") : QString();
}

QVariantList AnalyticsDashboardController::platformRows() const {
    QVariantList out;
    if (!_summary) return out;
    const Json *platforms = json::object(json::member(*_summary, "platforms"));
    if (!platforms) return out;
    for (auto it = platforms->begin(); it != platforms->end(); ++it) {
        const Json &p = it.value();
        const QString status = json::string(p, "syncStatus");
        const qint64 posts = adCount(p, "postCount");
        out << QVariantMap{{QStringLiteral("platform"), fromStd(it.key())},
                           {QStringLiteral("label"), ScheduledPostCards::planBadgeLabel(fromStd(it.key()))},
                           {QStringLiteral("handle"), json::string(p, "handle")},
                           {QStringLiteral("status"), status.isEmpty() ? QStringLiteral("—") : status == QLatin1String("no_handle") ? QStringLiteral("no handle") : status},
                           {QStringLiteral("posts"), QString::number(posts) + (posts == 1 ? QStringLiteral(" post") : QStringLiteral(" posts"))},
                           {QStringLiteral("views"), _fmtNum(adCount(p, "totalViews"))},
                           {QStringLiteral("likes"), _fmtNum(adCount(p, "totalLikes"))},
                           {QStringLiteral("comments"), _fmtNum(adCount(p, "totalComments"))},
                           {QStringLiteral("shares"), _fmtNum(adCount(p, "totalShares"))}};
    }
    return out;
}

QVariantList AnalyticsDashboardController::topPosts() const {
    QVariantList out;
    const Json *list = _summary ? json::array(json::member(*_summary, "topPosts")) : nullptr;
    if (!list) return out;
    for (const Json &p : *list) {
        if (out.size() == 5) break;
        const QDateTime at = QDateTime::fromString(json::string(p, "publishedAt"), Qt::ISODateWithMs);
        out << QVariantMap{{QStringLiteral("rank"), out.size() + 1},
                           {QStringLiteral("title"), json::string(p, "title")},
                           {QStringLiteral("score"), _fmtNum(adCount(p, "engagementScore"))},
                           {QStringLiteral("views"), _fmtNum(adCount(p, "views"))},
                           {QStringLiteral("likes"), _fmtNum(adCount(p, "likes"))},
                           {QStringLiteral("date"), at.isValid() ? QLocale().toString(at.toLocalTime().date(), QStringLiteral("MMM d")) : QString()}};
    }
    return out;
}

QVariantMap AnalyticsDashboardController::insights() const {
    QVariantMap out;
    if (!_analytics) return out;
    static const char *days[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    int bestDay = -1, bestCount = 0;
    for (auto it = _analytics->postingByWeekday.begin(); it != _analytics->postingByWeekday.end(); ++it)
        if (it.key() >= 0 && it.key() <= 6 && it.value() > bestCount) {
            bestDay = it.key();
            bestCount = it.value();
        }
    if (bestDay >= 0) out[QStringLiteral("bestDay")] = QStringLiteral("%1 · %2 posts").arg(QString::fromLatin1(days[bestDay])).arg(bestCount);
    if (!_analytics->bestHoursByEngagement.isEmpty()) {
        const int hour = int(json::truncatedInt(json::member(_analytics->bestHoursByEngagement.first(), "hour_utc")).value_or(0));
        const QDateTime utc(adNow().toUTC().date(), QTime(std::clamp(hour, 0, 23), 0), Qt::UTC);
        out[QStringLiteral("peakHour")] = utc.toLocalTime().toString(QStringLiteral("HH:mm"));
    }
    QVariantList picks;
    for (const OptimalSlot &s : _slots) {
        if (picks.size() == 3) break;
        const QDateTime local = s.publishAtUtc.toLocalTime();
        picks << QVariantMap{{QStringLiteral("when"), QLocale().toString(local, QStringLiteral("ddd, MMM d")) + QStringLiteral(" at ") + local.toString(QStringLiteral("HH:mm"))},
                             {QStringLiteral("reason"), s.reason}};
    }
    if (!picks.isEmpty()) out[QStringLiteral("slots")] = picks;
    return out;
}

} // namespace qh
