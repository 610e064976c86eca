/*
 * Shows recommended songs and lays live figures from the "music" collection over them. The list
 * comes from the service's cache first, then from loadRecommendations(). watch() starts one
 * document read per song id and keeps it in _stats, and itemAt() merges that document with the
 * recommendation. Returning to the app or closing the full player drops the reads, and bump()
 * raises the revision so that readers know itemAt() may answer differently. A dropped song needs
 * another watch() to be read again.
 */
#include "features/dashboard/sections/global_trending_section_state.h"

#include <QDebug>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>
#include <cmath>
#include "base/cloud/app_cloud.h"
#include "features/dashboard/dashboard_links.h"
#include "features/home/current_avatar_id.h"
#include "features/home/home_controller.h"
#include "features/music/music_library_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/music/music_recommendation_service.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {
void trendingLog(const QString &text) { qDebug().noquote() << QStringLiteral("[GlobalTrending] ") + text; }
} // namespace

// Missing values, non-numbers, negatives and zero all give 0; fractions are cut, so 12.9 gives 12.
qint64 TrendingCounts::_count(const Json *value) {
    if (!value || !value->is_number()) return 0;
    const double n = value->get<double>();
    // Written as a negation so that NaN, which fails every comparison, also ends as 0.
    if (!(n > 0)) return 0;
    return qint64(std::floor(n));
}

TrendingCounts TrendingCounts::of(const Json &fields) {
    TrendingCounts c;
    if (!fields.is_object()) return c;
    c.plays = _count(json::member(fields, "viewCount"));
    c.likes = _count(json::member(fields, "likeCount"));
    c.comments = _count(json::member(fields, "commentCount"));
    return c;
}

QString GlobalTrendingSectionState::shortCount(qint64 count) {
    // The unit is chosen before rounding: 999 gives "999", 999999 gives "1000.0K" and 1000000
    // gives "1.0M".
    if (count > 999999) return QString::number(double(count) / 1000000.0, 'f', 1) + QLatin1Char('M');
    if (count < 1000) return QString::number(count);
    return QString::number(double(count) / 1000.0, 'f', 1) + QLatin1Char('K');
}

// Starting _lastDrop at construction makes the throttle count from then, so an early return to the
// app does not drop reads that were just made.
GlobalTrendingSectionState::GlobalTrendingSectionState(QObject *parent) : QObject(parent), _lastDrop(platform::now()) {}

GlobalTrendingSectionState::~GlobalTrendingSectionState() {
    _shown = false;
    // This gives up only the map's share of each entry; a read still running holds its own
    // shared_ptr and can finish writing to it.
    _stats.clear();
}

void GlobalTrendingSectionState::componentComplete() {
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // Activation can come often, so this refresh obeys the throttle, while closing the
            // player below forces one.
            if (state == Qt::ApplicationActive) refreshStats(false);
        });
    // Only a controller that is there from the start is watched.
    if (auto music = platform::Registry::instance().tryFind<MusicLibraryController>()) {
        // changed() may fire for other reasons than the player, so the earlier state is remembered
        // and only the step from open to closed refreshes. It starts from the present state so
        // that a player already open is noticed when it closes.
        _playerWasExpanded = music->playerExpanded();
        connect(music.get(), &MusicLibraryController::changed, this, [this, raw = music.get()] {
            // The raw pointer is enough, as this runs only on a signal from that same controller.
            const bool expanded = raw->playerExpanded();
            const bool closed = _playerWasExpanded && !expanded;
            _playerWasExpanded = expanded;
            if (closed) refreshStats(true);
        });
    }
    seedFromCache();
    platform::fireAndForget(loadRecommendations(), QStringLiteral("[GlobalTrending]"));
}

void GlobalTrendingSectionState::seedFromCache() {
    auto home = platform::Registry::instance().tryFind<HomeController>();
    // Without a HomeController the cache is not consulted, since the lookup needs its current
    // avatar id.
    if (!home) return;
    const std::optional<MusicRecommendationsResponse> stored = MusicRecommendationService::instance().cachedFor(home->currentAvatarIdSync());
    // An empty stored answer leaves _loading true, so the section waits for the server.
    if (!stored || stored->music.isEmpty()) return;
    _recommendations = stored->music;
    _loading = false;
    emit changed();
}

QCoro::Task<> GlobalTrendingSectionState::loadRecommendations() {
    QPointer self(this);
    try {
        trendingLog(QStringLiteral("Loading recommendations"));
        auto resolving = currentAvatarIdOrNone(QStringLiteral("[GlobalTrending] Could not get avatar from HomeController: "));
        const std::optional<QString> avatarId = co_await std::move(resolving);
        // Checked after each wait: the section may have been destroyed meanwhile, and self must be
        // tested before _shown is read.
        if (!self || !_shown) co_return;
        auto asking = MusicRecommendationService::instance().getRecommendations(avatarId, false, Limit);
        const MusicRecommendationsResponse answer = co_await std::move(asking);
        if (!self || !_shown) co_return;
        trendingLog(QStringLiteral("Received %1 recommendations").arg(answer.music.size()));
        // An empty answer is taken only when nothing is shown: with 12 songs from the cache and 0
        // received, the 12 stay.
        if (!(answer.music.isEmpty() && !_recommendations.isEmpty())) _recommendations = answer.music;
        _loading = false;
        trendingLog(QStringLiteral("Showing %1").arg(_recommendations.size()));
        if (!_recommendations.isEmpty()) {
            const RecommendedMusic &first = _recommendations.first();
            // Addresses without their query: storage links carry their access token there.
            const auto bare = [](const QString &url) {
                return url.isEmpty() ? QStringLiteral("null") : QUrl(url).adjusted(QUrl::RemoveQuery).toString();
            };
            trendingLog(QStringLiteral("First: ") + first.musicTitle + QStringLiteral(" id ") + first.musicId + QStringLiteral(" url ")
                        + bare(first.musicUrl) + QStringLiteral(" artwork ") + bare(first.artworkUrl.value_or(QString())));
        }
        emit changed();
    } catch (const std::exception &e) {
        trendingLog(QStringLiteral("ERROR loading recommendations: ") + QString::fromUtf8(e.what()));
        // Failure ends loading and leaves a seeded list in place.
        if (self && _shown) {
            _loading = false;
            emit changed();
        }
    }
}

void GlobalTrendingSectionState::watch(int index) {
    if (index < 0 || index >= _recommendations.size()) return;
    const QString id = _recommendations.at(index).musicId;
    // One entry per id covers running, finished and failed reads alike, so repeated calls, or two
    // cards with the same song, cause one read until the entries are dropped.
    if (id.isEmpty() || _stats.contains(id)) return;
    auto read = std::make_shared<StatsRead>();
    // The entry must be in the map before the read starts. A QCoro task runs at once up to its
    // first suspension, and without a database readStats() ends in that stretch; its closing check
    // would then not find its entry and would skip the bump.
    _stats.insert(id, read);
    platform::fireAndForget(readStats(id, read), QStringLiteral("[GlobalTrending] stats"));
}

// Both parameters are taken by value because the coroutine outlives the call in watch(). The
// result goes into the shared entry, which exists even if the section does not.
QCoro::Task<> GlobalTrendingSectionState::readStats(QString musicId, std::shared_ptr<StatsRead> read) {
    QPointer self(this);
    try {
        cloud::CloudDb *db = AppCloud::db();
        if (!db) throw std::runtime_error("no database");
        auto reading = db->collection(QStringLiteral("music")).doc(musicId).get();
        const cloud::DocumentSnapshot snap = co_await std::move(reading);
        if (snap.exists()) {
            Json data = cloud::toJson(snap.data());
            // A missing or empty document leaves fields unset, so itemAt() uses the recommendation
            // alone.
            if (data.is_object() && !data.empty()) read->fields = std::move(data);
        }
    } catch (const std::exception &) {
        // A failed read leaves the card on the recommendation's own values.
    }
    read->done = true;
    // A read dropped meanwhile belongs to no card any more.
    if (self && _shown && _stats.value(musicId) == read) bump();
}

QVariantMap GlobalTrendingSectionState::itemAt(int index) const {
    if (index < 0 || index >= _recommendations.size()) return {};
    const RecommendedMusic &r = _recommendations.at(index);
    QString title, artist, artwork;
    TrendingCounts counts;
    // Gives a null pointer for an id that is not watched; the counts then stay at their defaults.
    const std::shared_ptr<StatsRead> read = _stats.value(r.musicId);
    if (read && read->fields) {
        const Json &f = *read->fields;
        // The key is chosen by presence, not content: a document with an empty "title" goes on to
        // the recommendation's title without trying "name".
        title = json::text(f, json::member(f, "title") ? "title" : "name");
        artist = json::text(f, "artist");
        artwork = json::text(f, "artworkUrl");
        counts = TrendingCounts::of(f);
    }
    if (title.isEmpty()) title = r.musicTitle;
    if (title.isEmpty()) title = QStringLiteral("Unknown Track");
    if (artist.isEmpty()) artist = r.artist.value_or(QString());
    // This placeholder is turned back into an empty text in the map below, so callers see an
    // unknown artist as "", and play() then sets none.
    if (artist.isEmpty()) artist = QStringLiteral("Unknown Artist");
    if (artwork.isEmpty()) artwork = r.artworkUrl.value_or(QString());
    return {{QStringLiteral("musicId"), r.musicId},
            {QStringLiteral("title"), title},
            {QStringLiteral("artist"), artist == QLatin1String("Unknown Artist") ? QString() : artist},
            {QStringLiteral("artworkUrl"), artwork},
            {QStringLiteral("musicUrl"), r.musicUrl},
            {QStringLiteral("plays"), shortCount(counts.plays)},
            {QStringLiteral("likes"), shortCount(counts.likes)},
            {QStringLiteral("comments"), shortCount(counts.comments)}};
}

void GlobalTrendingSectionState::play(int index) {
    if (index < 0 || index >= _recommendations.size()) return;
    const RecommendedMusic &r = _recommendations.at(index);
    // The track is built from the merged item, so the player gets the same title, artist and
    // artwork as the card.
    const QVariantMap item = itemAt(index);
    if (r.musicUrl.isEmpty()) {
        DashboardLinks::redSnack(QStringLiteral("Error"), QStringLiteral("Music file not available"));
        return;
    }
    try {
        // The track's optional fields should be unset rather than hold an empty text.
        const auto orNone = [](const QString &text) { return text.isEmpty() ? std::nullopt : std::optional<QString>(text); };
        MusicTrack t;
        t.name = item.value(QStringLiteral("title")).toString();
        t.title = t.name;
        t.url = r.musicUrl;
        t.path = r.musicUrl;
        t.artworkUrl = orNone(item.value(QStringLiteral("artworkUrl")).toString());
        t.rawArtist = orNone(item.value(QStringLiteral("artist")).toString());
        t.style = orNone(r.style);
        t.mood = orNone(r.mood);
        // A duration of 0 or less is left out, so the track's duration stays at its default.
        if (r.durationMs && *r.durationMs >= 1) t.durationMs = r.durationMs;
        t.musicId = r.musicId;
        t.globalMusicId = r.musicId;
        t.creatorId = r.creatorId;
        t.isPublished = true;
        platform::fireAndForget(MusicLibraryController::getOrCreate().play(std::move(t)), QStringLiteral("[GlobalTrending] play"));
    } catch (const std::exception &) {
        DashboardLinks::redSnack(QStringLiteral("Error"), QStringLiteral("Could not play track. Please try again."));
    }
}

// Tells whether anything was dropped, so that refreshStats() bumps only then. With nothing held it
// returns before _lastDrop moves, and the throttle window is not restarted for nothing.
bool GlobalTrendingSectionState::dropStats(bool force) {
    if (_stats.isEmpty()) return false;
    const platform::Timestamp now = platform::now();
    // Both sides are in microseconds, the unit of the timestamps; a forced drop skips the wait but
    // still restarts the window.
    if (!force && now.micros() - _lastDrop.micros() < std::chrono::microseconds(StatsThrottle).count()) return false;
    // Reads still running are not cancelled. They finish into entries the map no longer holds, and
    // the identity check in readStats() keeps them from bumping, even if the same id is being
    // watched anew.
    _stats.clear();
    _lastDrop = now;
    return true;
}

void GlobalTrendingSectionState::refreshStats(bool force) {
    if (_shown && dropStats(force)) bump();
}

void GlobalTrendingSectionState::bump() {
    // The number is raised before the signal, so a handler already reads the new revision.
    ++_revision;
    emit revisionChanged();
}

} // namespace qh
