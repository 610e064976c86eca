// BackgroundMusicService around its commands: the saved state and qualified plays.
#include <QDebug>
#include <QPointer>
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/prefs/prefs.h"
#include "services/music/background_music_service.h"
#include "services/music/music_engagement_service.h"
#include "services/music/music_history.h"
#include "services/music/music_service.h"
#include "services/avatar/live_avatar_names.h"

namespace qh {

namespace {

// saveState writes under these keys and restoreState reads them back. Changing a string leaves
// what is already stored under the old one unread.
const QString kCurrentTrackKey = QStringLiteral("current_track");
const QString kPlaylistKey = QStringLiteral("playlist");
const QString kCurrentIndexKey = QStringLiteral("current_index");
const QString kRepeatModeKey = QStringLiteral("repeat_mode");
const QString kShuffleKey = QStringLiteral("shuffle_enabled");

// A missing value is written as JSON null, not as an empty string or 0, so the two stay distinct
// in the saved form.
Json textJson(const MusicTrack::Text &t) { return t ? Json(t->toStdString()) : Json(nullptr); }
Json intJson(const MusicTrack::Int &n) { return n ? Json(*n) : Json(nullptr); }

// Makes the handler that the strict readers are given for a value of the wrong kind. It holds only
// the pointer to the key, so pass string literals, as trackFromJson does.
auto wrongKind(const char *key) {
    return [key] { throw MusicTrack::FormatError(std::string("\"") + key + "\" has the wrong type"); };
}
MusicTrack::Text savedText(const Json &map, const char *key) { return json::strictString(json::present(map, key), wrongKind(key)); }
MusicTrack::Int savedInt(const Json &map, const char *key) { return json::strictInt(json::present(map, key), wrongKind(key)); }

} // namespace

platform::prefs::KeyValueStore &BackgroundMusicService::store() const {
    return _store ? *_store : platform::prefs::Prefs::instance();
}

// The artist and avatar name are saved as their accessors return them, and trackFromJson puts them
// into the raw fields. A new track field has to be added to both functions, under the same key, to
// survive a restart.
Json BackgroundMusicService::trackToJson(const MusicTrack &t) {
    Json out = Json::object();
    out["name"] = t.name.toStdString();
    out["url"] = t.url.toStdString();
    out["path"] = t.path.toStdString();
    out["title"] = textJson(t.title);
    out["artist"] = textJson(t.artist());
    out["mood"] = textJson(t.mood);
    out["style"] = textJson(t.style);
    out["durationMs"] = intJson(t.durationMs);
    out["executionId"] = textJson(t.executionId);
    out["trackIndex"] = intJson(t.trackIndex);
    out["type"] = textJson(t.type);
    out["musicId"] = textJson(t.musicId);
    out["globalMusicId"] = textJson(t.globalMusicId);
    out["documentId"] = textJson(t.documentId);
    out["avatarId"] = textJson(t.avatarId);
    out["avatarName"] = textJson(t.avatarName());
    out["isPublished"] = t.isPublished;
    out["artworkUrl"] = textJson(t.artworkUrl);
    out["playCount"] = intJson(t.playCount);
    return out;
}

// A missing name, url or path becomes an empty string, while the other texts and numbers stay
// unset. The first value of the wrong kind throws, so the caller never gets a half-read track.
MusicTrack BackgroundMusicService::trackFromJson(const Json &map) {
    MusicTrack t;
    t.name = savedText(map, "name").value_or(QString());
    t.url = savedText(map, "url").value_or(QString());
    t.path = savedText(map, "path").value_or(QString());
    t.title = savedText(map, "title");
    t.rawArtist = savedText(map, "artist");
    t.mood = savedText(map, "mood");
    t.style = savedText(map, "style");
    t.durationMs = savedInt(map, "durationMs");
    t.executionId = savedText(map, "executionId");
    t.trackIndex = savedInt(map, "trackIndex");
    t.type = savedText(map, "type");
    t.musicId = savedText(map, "musicId");
    t.globalMusicId = savedText(map, "globalMusicId");
    t.documentId = savedText(map, "documentId");
    t.avatarId = savedText(map, "avatarId");
    t.rawAvatarName = savedText(map, "avatarName");
    t.isPublished = json::isTrue(map, "isPublished");
    t.artworkUrl = savedText(map, "artworkUrl");
    t.playCount = savedInt(map, "playCount");
    return t;
}

QCoro::Task<> BackgroundMusicService::onInit() {
    // Nothing here waits, so a second call can only come after the first finished.
    if (_initialized) co_return;
    // The follower connects before the restore, so a track change raised while restoring already
    // reaches it.
    followArtistNames();
    restoreState();
    _initialized = true;
    // The lookups are started and not awaited, so start-up doesn't wait for the network.
    if (!_playlist.isEmpty())
        platform::fireAndForget(prefetchPlaylistUrlsOnStartup(QPointer(this)), QStringLiteral("[player] queue urls"));
}

// With avatar id "a1", no artist and avatar name "Mia" the key is "a1|null|Mia". followArtistNames
// compares these keys to see whether the shown names changed.
QString BackgroundMusicService::artistKeyOf(const MusicTrack &t) {
    const auto part = [](const MusicTrack::Text &v) { return v ? *v : QStringLiteral("null"); };
    return part(t.avatarId) + u'|' + part(t.artist()) + u'|' + part(t.avatarName());
}

void BackgroundMusicService::followArtistNames() {
    // The current track's artist shows the avatar's live name: a rename refreshes the track.
    // The key check keeps the refresh from feeding itself.
    LiveAvatarNames::Source<std::optional<MusicTrack>> tracks =
        [this](std::function<void(const std::optional<MusicTrack> &)> emitTrack, std::function<void(std::exception_ptr)>) {
            const QMetaObject::Connection link =
                connect(this, &BackgroundMusicService::currentTrackChanged, this, [this, emitTrack] { emitTrack(_currentTrack); });
            // The present track is sent right after connecting, because the signal alone would
            // report only later changes.
            emitTrack(_currentTrack);
            return platform::Subscription([link] { QObject::disconnect(link); });
        };
    _artistFollower = LiveAvatarNames::watch<std::optional<MusicTrack>>(
        std::move(tracks),
        [](const std::optional<MusicTrack> &t) {
            // Without a track or an avatar id the list is empty, so there is no name to follow.
            return t && t->avatarId ? QStringList{*t->avatarId} : QStringList();
        },
        [this](const std::optional<MusicTrack> &) {
            if (!_currentTrack) return;
            const QString key = artistKeyOf(*_currentTrack);
            if (key == _artistKey) return;
            // The key is stored before setCurrent, since the change signal can lead straight back
            // here; the second pass then finds an equal key and stops.
            _artistKey = key;
            setCurrent(*_currentTrack);
        });
}

// The service can be destroyed during any wait, so the coroutine holds a QPointer and checks it
// again after waiting. The first two lines need no check: the body starts running inside the call
// from onInit, while the service is alive.
QCoro::Task<> BackgroundMusicService::prefetchPlaylistUrlsOnStartup(QPointer<BackgroundMusicService> self) {
    const QList<MusicTrack> queue = self->_playlist;
    const int version = self->_queueVersion;
    // Captures nothing and takes its values as parameters, which are copied into the coroutine and
    // stay valid across the wait. The result is stored under the track's original url.
    const auto resolve = [](QPointer<BackgroundMusicService> player, QString url) -> QCoro::Task<> {
        auto resolving = MusicService::ensurePlayableUrl(url);
        const QString playable = co_await std::move(resolving);
        if (player) player->_resolvedUrls.insert(url, playable);
    };
    // The first few at once, so that pressing play after a restart finds them; the rest spaced.
    const qsizetype first = std::min<qsizetype>(StartupUrlsAtOnce, queue.size());
    // These lookups follow one another with no pause. In a queue of 12, entries 0 to 4 are handled
    // here and 5 to 11 in the spaced loop below.
    for (qsizetype i = 0; i < first; ++i) {
        if (!self) co_return;
        if (self->_resolvedUrls.contains(queue[i].url)) continue;
        co_await resolve(self, queue[i].url);
    }
    for (qsizetype i = first; i < queue.size(); ++i) {
        if (!self || self->_queueVersion != version) co_return;
        // A url already resolved is skipped before the sleep, so it costs no delay.
        if (self->_resolvedUrls.contains(queue[i].url)) continue;
        co_await platform::sleep(StartupUrlSpacing);
        // Checked again because the queue may have changed, or the service gone, during the sleep.
        if (!self || self->_queueVersion != version) co_return;
        co_await resolve(self, queue[i].url);
    }
}

void BackgroundMusicService::restoreState() {
    try {
        platform::prefs::KeyValueStore &s = store();
        if (const auto saved = s.getString(kCurrentTrackKey); saved && !saved->isEmpty()) {
            const Json decoded = parseJson(saved->toUtf8());
            if (decoded.is_object()) {
                // An inner catch of its own lets the queue and settings still be restored when the
                // saved track has a field of the wrong kind.
                try {
                    setCurrent(trackFromJson(decoded));
                } catch (const std::exception &e) {
                    qDebug().noquote() << "[player] saved track not read:" << e.what();
                }
            }
        }
        if (const auto saved = s.getString(kPlaylistKey); saved && !saved->isEmpty()) {
            const Json decoded = parseJson(saved->toUtf8());
            if (decoded.is_array()) {
                // The queue is built aside and assigned only once every object in it was read; one
                // bad field leaves the existing queue untouched. Items that aren't objects are
                // skipped.
                QList<MusicTrack> queue;
                try {
                    for (const Json &item : decoded)
                        if (item.is_object()) queue.append(trackFromJson(item));
                    _playlist = queue;
                    emit playlistChanged();
                } catch (const std::exception &e) {
                    qDebug().noquote() << "[player] saved queue not read:" << e.what();
                }
            }
        }
        // A saved index past the queue (a queue saved shorter, or not at all) would read out of
        // range: it wraps into the queue.
        const qint64 index = s.getInt(kCurrentIndexKey, 0);
        const qint64 size = _playlist.size();
        // With 5 songs, a saved 7 becomes 2 and a saved -1 becomes 4; adding the size before the
        // second remainder handles negatives. An empty queue gives 0 and avoids dividing by zero.
        // This has to come after the queue is restored.
        _currentIndex = size == 0 ? 0 : int(((index % size) + size) % size);
        // Clamped so that the cast yields a real RepeatMode: a stored 5 becomes All, a stored -1
        // None.
        _repeatMode = RepeatMode(std::clamp<qint64>(s.getInt(kRepeatModeKey, 0), 0, 2));
        _shuffleEnabled = s.getBool(kShuffleKey, false);
        emit settingsChanged();
    } catch (const std::exception &e) {
        qDebug().noquote() << "[player] saved state not read:" << e.what();
    }
}

// Each call restarts the delay, so a burst of changes leads to one save, SaveDelay after the last
// of them.
void BackgroundMusicService::scheduleSaveState() {
    _saveTimer.cancel();
    QPointer self(this);
    _saveTimer = platform::Clock::current().singleShot(SaveDelay, [self] {
        if (self) self->saveState();
    });
}

void BackgroundMusicService::saveState() {
    // This save covers whatever a scheduled one would have written, so the pending timer is
    // dropped.
    _saveTimer.cancel();
    try {
        platform::prefs::KeyValueStore &s = store();
        if (_currentTrack) s.setString(kCurrentTrackKey, QString::fromUtf8(dumpJson(trackToJson(*_currentTrack))));
        else s.remove(kCurrentTrackKey);
        // The whole queue is serialised only when it changed. Code that alters _playlist must set
        // _queueDirty, or the change is not written.
        if (_queueDirty) {
            _queueDirty = false;
            Json queue = Json::array();
            for (const MusicTrack &t : _playlist) queue.push_back(trackToJson(t));
            s.setString(kPlaylistKey, QString::fromUtf8(dumpJson(queue)));
        }
        s.setInt(kCurrentIndexKey, _currentIndex);
        // Stored as the enum's number, so reordering RepeatMode would change the meaning of saved
        // settings.
        s.setInt(kRepeatModeKey, int(_repeatMode));
        s.setBool(kShuffleKey, _shuffleEnabled);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[player] state not saved:" << e.what();
    }
}

void BackgroundMusicService::toggleShuffle() {
    _shuffleEnabled = !_shuffleEnabled;
    emit settingsChanged();
    saveState();
}

void BackgroundMusicService::toggleRepeatMode() {
    // Cycles None, Single, All and back to None.
    _repeatMode = RepeatMode((int(_repeatMode) + 1) % 3);
    emit settingsChanged();
    saveState();
}

// Counts at most once per play session: _countedSession remembers the last session counted, and a
// new _playSession value opens the next. Nothing counts while paused or without a track.
void BackgroundMusicService::maybeCountPlay(Micros position) {
    if (_countedSession == _playSession || !_isPlaying || !_currentTrack) return;
    Micros threshold = QualifiedPlayAfter;
    // A 12 s song counts at 6 s; one of 20 s or more, or of unknown length, at 10 s. A zero length
    // is excluded because its half would count the play at once.
    if (_duration && _duration->count() > 0 && *_duration < 2 * QualifiedPlayAfter) threshold = *_duration / 2;
    if (position < threshold) return;
    // Marked before the reports below are started, so the next position update can't count the
    // same session again.
    _countedSession = _playSession;
    const MusicTrack heard = *_currentTrack;
    if (const auto published = MusicEngagementService::publicPlayIdOf(heard)) {
        auto engagement = std::make_shared<MusicEngagementService>();
        // The service is passed in as a shared pointer, which the coroutine keeps alive until
        // trackView has finished.
        auto viewing = [](std::shared_ptr<MusicEngagementService> service, QString id) -> QCoro::Task<> {
            co_await service->trackView(id);
        };
        platform::fireAndForget(viewing(engagement, *published), QStringLiteral("[player] view"));
    }
    // The play count of the person's own song; a song without a library id counts nowhere.
    if (heard.musicId && !heard.musicId->isEmpty()) {
        std::optional<QString> bucket = heard.documentId;
        // Only an id already cached is used as the fallback. With neither id the play count is
        // left alone, but the history entry below is still recorded.
        if (!bucket) bucket = MusicService::cachedDocumentIdFor(*heard.musicId);
        if (bucket) platform::fireAndForget(MusicService::trackPlay(*bucket, *heard.musicId), QStringLiteral("[player] play count"));
    }
    platform::fireAndForget(MusicHistory::instance().record(heard), QStringLiteral("[player] history"));
}

} // namespace qh
