/*
 * Fills a row of series cards from the cache and then from the service, and opens a chosen series
 * as a music queue or a video feed. Nothing is fetched until load() has been called; after that, a
 * change of store or avatar clears the row and fetches again. Answers are matched to the current
 * source by their cache key, so a late one cannot replace the cards of another source. Opening
 * fetches the episodes, converts them for the player or the reels repository, and reports a
 * failure in a snackbar.
 */
#include "features/series/series_row_controller.h"

#include <QDebug>
#include <QPointer>
#include "base/utils/image_utils.h"
#include "features/music/music_library_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "repositories/reels_repository.h"
#include "services/cache/snap_cache.h"
#include "kit/controls/custom_toast.h"

namespace qh {

SeriesRowController::SeriesRowController(QObject *parent) : QObject(parent) {}

void SeriesRowController::setStore(const QString &store) {
    if (store == _store) return;
    _store = store;
    emit sourceChanged();
    reloadFromSource();
}

void SeriesRowController::setAvatarId(const QString &avatarId) {
    if (avatarId == _avatarId) return;
    _avatarId = avatarId;
    emit sourceChanged();
    reloadFromSource();
}

void SeriesRowController::reloadFromSource() {
    // Before load() the setters only store their values, so store and avatar can both be set
    // without a fetch for each.
    if (!_shown) return;
    // Emptied first, so cards of the old source are not shown or opened under the new one.
    _cards.clear();
    emit cardsChanged();
    platform::fireAndForget(_load(), QStringLiteral("[SeriesRow] load"));
}

QString SeriesRowController::cacheKey(const QString &store, const QString &avatarId) {
    // For the store "music" without an avatar this gives "series:browse:music:*". _load() also
    // compares this key to tell whether its answer still fits.
    return QStringLiteral("series:browse:") + store + u':' + (avatarId.isEmpty() ? QStringLiteral("*") : avatarId);
}

QVariantList SeriesRowController::cards() const {
    QVariantList out;
    for (const SeriesCard &c : _cards) {
        out.append(QVariantMap{{QStringLiteral("id"), c.id},
                               {QStringLiteral("title"), c.title.isEmpty() ? QStringLiteral("Untitled series") : c.title},
                               {QStringLiteral("coverUrl"), ImageUtils::sanitizeGcsUrl(c.coverUrl)},
                               {QStringLiteral("avatarName"), c.avatarName},
                               {QStringLiteral("isMusic"), c.itemStore == QLatin1String("music")}});
    }
    return out;
}

void SeriesRowController::load() {
    _shown = true;
    // Cached cards show at once; the fetch below runs in any case and replaces them.
    if (auto cached = SnapCache::readList(cacheKey(_store, _avatarId))) {
        QList<SeriesCard> cards;
        for (const Json &j : *cached) {
            SeriesCard c = SeriesCard::fromJson(j);
            // Rows without an id are dropped, since open() finds a card by its id.
            if (!c.id.isEmpty()) cards.append(std::move(c));
        }
        _cards = cards;
        emit cardsChanged();
    }
    platform::fireAndForget(_load(), QStringLiteral("[SeriesRow] load"));
}

QCoro::Task<> SeriesRowController::_load() {
    // Taken before the wait, because store and avatar may change while the answer is on its way.
    const QString key = cacheKey(_store, _avatarId);
    QPointer self(this);
    try {
        std::optional<QString> avatar;
        if (!_avatarId.isEmpty()) avatar = _avatarId;
        auto browsing = _service->browse(_store, avatar);
        const QList<SeriesCard> result = co_await std::move(browsing);
        if (result.isEmpty()) {
            // An empty answer also clears the cache, or the next load() would bring back series
            // that are gone.
            SnapCache::remove(key);
        } else {
            QList<Json> rows;
            for (const SeriesCard &c : result) rows.append(c.toJson());
            SnapCache::writeList(key, rows);
        }
        // A late answer for an earlier store or avatar is cached but never shown.
        if (self && cacheKey(_store, _avatarId) == key) {
            _cards = result;
            emit cardsChanged();
        }
    } catch (const std::exception &e) {
        // A failed browse keeps the cards on screen, so cached ones stay usable offline.
        qDebug().noquote() << QStringLiteral("[SeriesRow] browse failed (%1): %2").arg(key, QString::fromUtf8(e.what()));
    }
}

QList<Json> SeriesRowController::feedItemsOf(const SeriesCard &series, const QList<SeriesEpisode> &items) {
    QList<Json> out;
    for (const SeriesEpisode &e : items) {
        // An episode without a video cannot play in the feed, so the result may be shorter than
        // the input, or empty.
        if (e.videoUrl.isEmpty()) continue;
        const QString cover = e.coverUrl.isEmpty() ? series.coverUrl : e.coverUrl;
        // The series names its creator avatar, not the creator's account: the avatar id goes
        // under "avatarId" and the account id stays empty.
        const QString name = series.avatarName.isEmpty() ? series.avatarId : series.avatarName;
        out.append(Json{{"id", e.id.toStdString()},
                        {"video_url", e.videoUrl.toStdString()},
                        {"thumbnail_url", cover.toStdString()},
                        {"scene_text", e.title.toStdString()},
                        {"title", e.title.toStdString()},
                        {"description", e.description.toStdString()},
                        {"creator", Json{{"id", ""}, {"avatarId", series.avatarId.toStdString()}, {"name", name.toStdString()}, {"avatar_url", ""}}},
                        {"engagement", Json{{"likes", 0}, {"comments", 0}, {"views", 0}}},
                        {"is_liked", false}});
    }
    return out;
}

QList<MusicTrack> SeriesRowController::songsOf(const SeriesCard &series, const QList<SeriesEpisode> &items) {
    QList<MusicTrack> out;
    for (const SeriesEpisode &e : items) {
        if (e.audioUrl.isEmpty()) continue;
        MusicTrack t;
        // Untitled songs take the series title; the cover below falls back in the same way and
        // stays unset if the series has none either.
        const QString title = e.title.isEmpty() ? series.title : e.title;
        t.name = title;
        t.title = title;
        t.url = e.audioUrl;
        t.path = e.audioUrl;
        if (!e.coverUrl.isEmpty()) t.artworkUrl = e.coverUrl;
        else if (!series.coverUrl.isEmpty()) t.artworkUrl = series.coverUrl;
        if (!series.avatarName.isEmpty()) {
            t.rawArtist = series.avatarName;
            t.rawAvatarName = series.avatarName;
        }
        if (!series.avatarId.isEmpty()) t.avatarId = series.avatarId;
        // A duration of zero or less counts as unknown and is left unset.
        if (e.durationMs >= 1) t.durationMs = e.durationMs;
        t.musicId = e.id;
        t.globalMusicId = e.id;
        t.isPublished = true;
        out.append(std::move(t));
    }
    return out;
}

void SeriesRowController::open(const QString &seriesId) {
    // One opening at a time: further taps are ignored until the running one has ended, whether it
    // played or not.
    if (!_openingId.isEmpty()) return;
    for (const SeriesCard &c : std::as_const(_cards)) {
        if (c.id != seriesId) continue;
        _openingId = seriesId;
        emit openingChanged();
        QPointer self(this);
        // The lambda captures nothing and takes its values as parameters. Parameters are copied
        // into the coroutine's frame, while captures would die with the lambda when open()
        // returns.
        auto run = [](QPointer<SeriesRowController> self, SeriesCard card) -> QCoro::Task<> {
            if (!self) co_return;
            auto opening = self->openSeries(card);
            co_await std::move(opening);
            if (self) {
                self->_openingId.clear();
                emit self->openingChanged();
            }
        };
        platform::fireAndForget(run(self, c), QStringLiteral("[SeriesRow] open"));
        // Leaves the loop at once, as _cards may change while the series opens.
        return;
    }
}

QCoro::Task<bool> SeriesRowController::openSeries(SeriesCard series) {
    QPointer self(this);
    QList<SeriesEpisode> items;
    try {
        auto fetching = _service->episodes(series.id);
        items = co_await std::move(fetching);
    } catch (const std::exception &e) {
        // The list stays empty after an error, so a failed fetch ends in the same message as a
        // series with nothing to play.
        qDebug().noquote() << QStringLiteral("[SeriesRow] episodes failed (%1): %2").arg(series.id, QString::fromUtf8(e.what()));
    }
    if (!self) co_return false;
    bool played = false;
    if (series.itemStore == QLatin1String("music")) {
        const QList<MusicTrack> songs = songsOf(series, items);
        if (!songs.isEmpty()) {
            MusicLibraryController &music = MusicLibraryController::getOrCreate();
            auto playing = music.playAll(songs);
            co_await std::move(playing);
            played = true;
        }
    } else {
        QList<Json> feed = feedItemsOf(series, items);
        if (!feed.isEmpty()) {
            auto repo = ReelsRepository::registered();
            // The list must be in the repository before openFeed is emitted, so that the feed
            // finds it when it opens.
            repo->setVideos(std::move(feed), 0);
            repo->prewarmControllers();
            if (self) emit openFeed();
            played = true;
        }
    }
    if (!played) showBottomSnackbar(QStringLiteral("Could not open this series. Please try again."), QStringLiteral("Series"));
    co_return played;
}

} // namespace qh
