// The library's shelves as the music homes show them, the trending songs for the current avatar
// and the catalogue songs the person liked.
#include "features/music/music_library_controller.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/time/clock.h"
#include "services/music/music_recommendation_service.h"
#include "services/music/music_shelves.h"

namespace qh {

namespace {
const QString kShelvesTag = QStringLiteral("[music_library]");

// Either id is enough to mark a row as a local placeholder. A missing id never matches, so a row
// with neither id counts as a real one.
bool isOptimisticRow(const MusicTrack &t) {
    const auto starts = [](const std::optional<QString> &v) { return v && v->startsWith(QLatin1String("optimistic_")); };
    return starts(t.executionId) || starts(t.musicId);
}

// Songs without a creation date fall back to millisecond 0, so a newest-first sort puts them last
// instead of failing on the empty optional.
platform::Timestamp createdOrEpochOf(const MusicTrack &t) { return t.createdAt.value_or(platform::Timestamp::fromMillis(0)); }
}

// Collects the generating and failed songs of the current avatar in one pass, noting on the way
// whether a real row is still generating. The removal runs only after that pass, because a real
// row may stand behind the placeholders it replaces. A real row that has failed does not raise the
// flag.
QList<MusicTrack> MusicLibraryController::getGeneratingTracks() const {
    QList<MusicTrack> out;
    bool realGenerating = false;
    for (const MusicTrack &t : _avatarTracks) {
        if (!t.isGenerating() && !t.isFailed()) continue;
        out << t;
        if (t.isGenerating() && !isOptimisticRow(t)) realGenerating = true;
    }
    const platform::Timestamp now = platform::now();
    // Once the server's own rows exist, the local placeholders go; stale ones go anyway.
    out.erase(std::remove_if(out.begin(), out.end(),
                             [&](const MusicTrack &t) {
                                 if (!isOptimisticRow(t)) return false;
                                 // A placeholder without a date has no age to measure, so it is
                                 // dropped at once and the subtraction below never reads an empty
                                 // optional.
                                 if (realGenerating || !t.createdAt) return true;
                                 // The limit is five minutes and includes its end: a placeholder
                                 // created at 1,000,000 ms is kept at 1,299,999 and dropped at
                                 // 1,300,000.
                                 return now.millis() - t.createdAt->millis() >= 300'000;
                             }),
              out.end());
    std::stable_sort(out.begin(), out.end(), [](const MusicTrack &a, const MusicTrack &b) {
        return createdOrEpochOf(a).millis() > createdOrEpochOf(b).millis();
    });
    return out;
}

// A non-blank global id decides alone; the song's own id is only tried without one. With global id
// "g1", own id "m1" and only "m1" in the liked list, the answer is false.
bool MusicLibraryController::isLikedPublished(const MusicTrack &t) const {
    const QString global = t.globalMusicId.value_or(QString()).trimmed();
    if (!global.isEmpty()) return _likedPublishedMusicIds.contains(global);
    const QString id = t.musicId.value_or(QString()).trimmed();
    return !id.isEmpty() && _likedPublishedMusicIds.contains(id);
}

// Ranks the ready songs by plays, then liked, latest activity, creation date and finally the
// library score, each step deciding only when the ones before it tie. Five plays without a like
// beat four plays with one; at five plays each, the liked song wins. No ready song gives nullopt.
std::optional<MusicTrack> MusicLibraryController::getTopTrack() const {
    QList<MusicTrack> ready = MusicShelves::ready(_avatarTracks);
    if (ready.isEmpty()) return std::nullopt;
    // Read once and shared by every comparison, since a clock moving during the sort could make
    // the score order contradict itself.
    const platform::Timestamp now = platform::now();
    std::stable_sort(ready.begin(), ready.end(), [&](const MusicTrack &a, const MusicTrack &b) {
        const qint64 pa = a.playCount.value_or(0), pb = b.playCount.value_or(0);
        if (pa != pb) return pa > pb;
        const bool la = isLikedPublished(a), lb = isLikedPublished(b);
        if (la != lb) return la;
        const qint64 da = MusicShelves::activityDateOf(a).millis(), db = MusicShelves::activityDateOf(b).millis();
        if (da != db) return da > db;
        const qint64 ca = createdOrEpochOf(a).millis(), cb = createdOrEpochOf(b).millis();
        if (ca != cb) return ca > cb;
        return MusicShelves::compareByLibraryScore(a, b, now) < 0;
    });
    return ready.first();
}

QList<MusicTrack> MusicLibraryController::getSpeedDialTracks() const {
    return MusicShelves::speedDial(_avatarTracks, QSet<QString>(_likedPublishedMusicIds.cbegin(), _likedPublishedMusicIds.cend()));
}

// Keeps one computed order for all the shelves and rebuilds it when it no longer serves the
// current tracks and time. The reference points into that cache and a rebuild destroys the old
// object, so use it at once and don't hold it across another call.
const MusicShelfOrder &MusicLibraryController::shelfOrder() const {
    const platform::Timestamp now = platform::now();
    if (!_shelfOrder || !_shelfOrder->serves(_avatarTracks, now)) _shelfOrder.emplace(_avatarTracks, now);
    return *_shelfOrder;
}

QList<MusicTrack> MusicLibraryController::getQuickPicks(const QSet<QString> &exclude) const { return shelfOrder().quickPicks(exclude); }

QList<MusicTrack> MusicLibraryController::getRecentlyAdded(const std::optional<QSet<QString>> &exclude) const {
    return shelfOrder().recentlyAdded(exclude, _recentlyAddedLimit);
}

int MusicLibraryController::getTotalRecentlyAddedCount() const { return shelfOrder().readyCount(); }

// The limit may step past the count: with 10 ready songs and a limit of 8 it becomes 12, and the
// next call returns without a signal.
void MusicLibraryController::loadMoreRecentlyAdded() {
    if (_recentlyAddedLimit >= getTotalRecentlyAddedCount()) return;
    _recentlyAddedLimit += 4;
    emit tracksChanged();
}

QString MusicLibraryController::currentAvatarDisplayName() const {
    const QString name = _currentAvatarName.value_or(QString()).trimmed();
    return name.isEmpty() ? QStringLiteral("Your avatar") : name;
}

// Songs that aren't ready are left out of both the starting point and the list played on from, so
// playback never meets them. With none ready, nothing happens.
QCoro::Task<> MusicLibraryController::playAll(QList<MusicTrack> list) {
    QList<MusicTrack> ready;
    for (const MusicTrack &t : list)
        if (t.isReady()) ready << t;
    if (ready.isEmpty()) co_return;
    co_await playInContext(ready.first(), ready);
}

// The controller can be destroyed while a call is awaited, so the guarded pointer is tested after
// each await before any member is touched. Exceptions are caught here, which lets the loading flag
// come down on failure too.
QCoro::Task<> MusicLibraryController::loadTrendingMusic(bool force) {
    QPointer self(this);
    setLoadingTrending(true);
    try {
        if (!_currentAvatarId || _currentAvatarId->trimmed().isEmpty()) {
            co_await syncCurrentAvatarFromHomeController(force, false);
            if (!self) co_return;
        }
        // Read again after the sync, which may have filled it. If it is still blank no request
        // goes out and the shown list stays.
        const std::optional<QString> avatar = _currentAvatarId;
        if (avatar && !avatar->trimmed().isEmpty()) {
            auto asking = MusicRecommendationService::instance().getRecommendations(avatar, force, TrendingLimit);
            MusicRecommendationsResponse answer = co_await std::move(asking);
            if (!self) co_return;
            // An unreachable service keeps what was shown.
            if (answer.recommendationType != QLatin1String("error") && answer.recommendationType != QLatin1String("unavailable"))
                setTrendingMusic(std::move(answer.music));
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << kShelvesTag << "trending not loaded:" << e.what();
    }
    if (self) setLoadingTrending(false);
}

// Takes the segment after the first "music" in each path: "music/abc/likes/u1" gives "abc". Paths
// without that segment, or with nothing after it, are skipped. Repeated ids are kept once, in
// order of first appearance.
QStringList MusicLibraryController::likedIdsFromPaths(const QStringList &paths) {
    QStringList out;
    for (const QString &path : paths) {
        const QStringList parts = path.split(u'/');
        const qsizetype at = parts.indexOf(QStringLiteral("music"));
        if (at < 0 || at + 1 >= parts.size() || parts[at + 1].isEmpty()) continue;
        if (!out.contains(parts[at + 1])) out << parts[at + 1];
    }
    return out;
}

// Being signed out empties the liked list, whereas a missing database or a failed read leaves the
// previous one in place.
QCoro::Task<> MusicLibraryController::refreshUserLikedPublishedMusicIds() {
    QPointer self(this);
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) {
        setLikedPublishedMusicIds({});
        co_return;
    }
    try {
        platform::cloud::CloudDb *db = AppCloud::db();
        if (!db) co_return;
        // A collection group query finds likes under any parent, so paths that don't run through
        // "music" can come back too; likedIdsFromPaths drops them.
        auto reading = db->collectionGroup(QStringLiteral("likes")).where(QStringLiteral("userId"), QStringLiteral("=="), uid).get();
        const platform::cloud::QuerySnapshot found = co_await std::move(reading);
        if (!self) co_return;
        QStringList paths;
        for (const auto &doc : found.docs()) paths << doc.path();
        setLikedPublishedMusicIds(likedIdsFromPaths(paths));
    } catch (const std::exception &e) {
        qDebug().noquote() << kShelvesTag << "liked songs not read:" << e.what();
    }
}

void MusicLibraryController::setTrendingMusic(QList<RecommendedMusic> list) {
    _trendingMusic = std::move(list);
    emit trendingChanged();
}

void MusicLibraryController::setLoadingTrending(bool loading) {
    if (_isLoadingTrending == loading) return;
    _isLoadingTrending = loading;
    emit trendingChanged();
}

void MusicLibraryController::setLikedPublishedMusicIds(QStringList ids) {
    // The comparison is by order as well as content, so the same ids in another order count as a
    // change. Likes feed the top track and the speed dial, hence tracksChanged.
    if (_likedPublishedMusicIds == ids) return;
    _likedPublishedMusicIds = std::move(ids);
    emit tracksChanged();
}

} // namespace qh
