/*
 * Turns the JSON arguments of one call into player calls and answers with what the player reports
 * afterwards, or with an error text. execute chooses a branch by action, and play is the longest:
 * it sets the modes, finds the song, builds a queue around it and loads that queue at the song.
 * The song is looked for in the library at hand, then in the call's own address fields, then in a
 * refreshed library. idOf supplies the key by which library, queue and arguments are matched, so
 * those steps must agree on it.
 */
#include "services/device/media/device_music_control.h"
#include <QSet>
#include <QUrl>
#include <stdexcept>
#include "base/config/env_config.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/json_fields.h"
#include "services/ai/video_delivery.h"

namespace qh {

namespace {

using MusicTrack = DeviceMusicControl::Track;

// A text argument or none; any other type fails the whole call.
std::optional<QString> musicTextArgument(const Json &arguments, const char *key) {
    const Json *v = json::member(arguments, key);
    // A JSON null counts as absent, so a null "trackId" still lets execute read "track_id".
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) throw std::invalid_argument(std::string(key) + " must be text");
    return fromStd(v->get<std::string>());
}

std::optional<QString> musicTrimmedOrNone(const QString &text) {
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

QString musicHostDomain(const QString &origin) { return QUrl(origin).host().toLower(); }

} // namespace

DeviceMusicControl::Addresses DeviceMusicControl::deploymentAddresses() {
    Addresses a;
    a.isOurStorage = [](const QString &url) { return VideoDelivery::isOurStorageUrl(url); };
    // The provider's API domain is the storage host's registrable part (its last two labels).
    if (platform::cloud::CloudProject *project = platform::cloud::CloudProject::instance()) {
        const QStringList labels = project->storage().downloadBase().host().toLower().split(u'.', Qt::SkipEmptyParts);
        // A storage host of a.b.c gives "b.c". A host with fewer than two labels leaves apiDomain
        // empty, and _isQuarnholdAudio then skips its provider check.
        if (labels.size() >= 2) a.apiDomain = labels.mid(labels.size() - 2).join(u'.');
    }
    for (const QString &origin : {EnvConfig::websiteOrigin(), EnvConfig::serverOrigin()})
        if (const QString host = musicHostDomain(origin); !host.isEmpty()) a.webDomains << host;
    return a;
}

// The first id that is set wins: musicId, then globalMusicId, then the path. A song with neither
// id is therefore matched by its path.
QString DeviceMusicControl::idOf(const Track &track) {
    if (!track.musicId.isEmpty()) return track.musicId;
    if (!track.globalMusicId.isEmpty()) return track.globalMusicId;
    return track.path;
}

QString DeviceMusicControl::repeatName(Repeat repeat) {
    switch (repeat) {
    case Repeat::single: return QStringLiteral("single");
    case Repeat::all: return QStringLiteral("all");
    case Repeat::none: break;
    }
    return QStringLiteral("none");
}

Json DeviceMusicControl::_state(const Player &player, const QString &action, bool ok) {
    Json state{{"ok", ok},
               {"action", toStd(action)},
               {"isPlaying", player.isPlaying()},
               {"shuffle", player.shuffle()},
               {"repeat", toStd(repeatName(player.repeat()))}};
    // Without a loaded song the answer carries the modes and play state but no track fields.
    // Artist, artwork and duration are left out when blank or unknown, so a reader must not expect
    // those keys.
    if (const std::optional<MusicTrack> song = player.current()) {
        state["trackId"] = toStd(idOf(*song));
        const QString title = song->title.value_or(QString()).trimmed();
        state["title"] = toStd(title.isEmpty() ? song->name : title);
        if (const auto artist = musicTrimmedOrNone(song->artist.value_or(QString()))) state["artist"] = toStd(*artist);
        if (const auto art = musicTrimmedOrNone(song->artworkUrl.value_or(QString()))) state["artworkUrl"] = toStd(*art);
        state["positionMs"] = player.positionMs();
        if (const auto duration = player.durationMs()) state["durationMs"] = *duration;
    }
    return state;
}

// Accepts an https address without user info when it is a storage object or lies on one of the web
// domains. The storage test comes before the provider test because storage objects may live under
// the provider's domain, which the next test refuses as a whole.
bool DeviceMusicControl::_isQuarnholdAudio(const QString &url, const Addresses &addresses) {
    const QUrl address(url);
    if (address.scheme() != QLatin1String("https") || !address.userInfo().isEmpty()) return false;
    if (addresses.isOurStorage && addresses.isOurStorage(url)) return true;
    const QString host = address.host().toLower();
    if (!addresses.apiDomain.isEmpty() &&
        (host == addresses.apiDomain || host.endsWith(u'.' + addresses.apiDomain)))
        return false;
    // The leading dot makes the match end at a label: for the domain "b.c", "a.b.c" passes and
    // "ab.c" does not.
    for (const QString &domain : addresses.webDomains)
        if (host == domain || host.endsWith(u'.' + domain)) return true;
    return false;
}

// Builds a song from the call's own fields, for one the library does not list yet. The given id
// becomes musicId, so idOf returns it and the later search of the queue finds this song. No value
// means the address was missing, malformed or refused, and execute goes on to refresh the library.
std::optional<MusicTrack> DeviceMusicControl::_trackFromArgs(const Json &arguments, const QString &id,
                                                        const Addresses &addresses) {
    const QString url = json::text(arguments, "url").trimmed();
    if (url.isEmpty() || !QUrl(url, QUrl::StrictMode).isValid() || !_isQuarnholdAudio(url, addresses)) return std::nullopt;
    MusicTrack track;
    const auto title = musicTrimmedOrNone(json::text(arguments, "title"));
    track.name = title.value_or(QStringLiteral("Untitled"));
    track.url = url;
    track.path = url;
    track.title = title;
    track.artist = musicTrimmedOrNone(json::text(arguments, "artist"));
    track.artworkUrl = musicTrimmedOrNone(json::text(arguments, "artworkUrl"));
    track.musicId = id;
    return track;
}

QList<MusicTrack> DeviceMusicControl::_queueFor(const Json *ids, const QList<MusicTrack> &library, const MusicTrack &chosen) {
    const QString chosenId = idOf(chosen);
    if (ids && ids->is_array() && !ids->empty()) {
        QHash<QString, MusicTrack> byId;
        for (const MusicTrack &song : library) byId.insert(idOf(song), song);
        // Inserted after the library so that the chosen version replaces a library song with the
        // same id, and so that a song built from arguments can be named in the ids.
        byId.insert(chosenId, chosen);
        QList<MusicTrack> queue;
        QSet<QString> added;
        int taken = 0;
        for (const Json &entry : *ids) {
            // The limit counts entries looked at, not songs queued: unknown and repeated ids use
            // it up too.
            if (taken++ >= 200) break;
            const QString id = json::text(&entry);
            if (!byId.contains(id) || added.contains(id)) continue;
            added.insert(id);
            queue << byId.value(id);
        }
        // The chosen song is in the queue whatever the ids say. With library songs a and b, chosen
        // c and ids b, x, b, a, the loop skips x and the second b, and the result is c, b, a.
        if (!added.contains(chosenId)) queue.prepend(chosen);
        return queue;
    }
    // Without usable ids the whole library is the queue, provided the chosen song is in it;
    // otherwise the song plays alone.
    for (const MusicTrack &song : library)
        if (idOf(song) == chosenId) return library;
    return {chosen};
}

QCoro::Task<QList<MusicTrack>> DeviceMusicControl::_library(Player &player, bool forceRefresh) {
    QList<MusicTrack> songs = forceRefresh ? QList<MusicTrack>() : player.mergedLibrarySnapshot();
    // An empty snapshot leads to a listing even when no refresh was asked for; a forced refresh
    // skips the snapshot.
    if (songs.isEmpty()) {
        auto listing = player.listUserMusic(100, forceRefresh);
        songs = co_await std::move(listing);
    }
    QList<MusicTrack> ready;
    QSet<QString> ids;
    for (const MusicTrack &song : songs)
        if (song.isReady()) {
            ready << song;
            ids.insert(idOf(song));
        }
    // Songs already in the player's queue can be chosen by id even when the library does not list
    // them. They are added without the isReady test that library songs must pass.
    for (const MusicTrack &song : player.queue())
        if (!ids.contains(idOf(song))) {
            ready << song;
            ids.insert(idOf(song));
        }
    co_return ready;
}

namespace {

QCoro::Task<> applyMusicModes(DeviceMusicControl::Player &player, const Json &arguments) {
    // The player can only flip shuffle, so it is flipped just when the wanted value differs. A
    // value that is not a boolean is ignored.
    if (const Json *shuffle = json::member(arguments, "shuffle"); shuffle && shuffle->is_boolean() &&
                                                                  shuffle->get<bool>() != player.shuffle())
        co_await player.toggleShuffle();
    if (const Json *repeat = json::member(arguments, "repeat"); repeat && repeat->is_string()) {
        const QString wanted = fromStd(repeat->get<std::string>());
        const QStringList names{"none", "single", "all"};
        // Steps the player until it reports the wanted mode, without relying on the order of its
        // cycle. Unknown names are left out here since no step could reach them, and three steps
        // bound the loop because there are three modes.
        if (names.contains(wanted))
            for (int step = 0; step < 3 && DeviceMusicControl::repeatName(player.repeat()) != wanted; ++step)
                co_await player.toggleRepeatMode();
    }
}

// Sets the queue and starts at the index; plays the one song when that fails.
QCoro::Task<> loadMusicQueue(DeviceMusicControl::Player *player, QList<MusicTrack> queue, int index, MusicTrack song) {
    // The flag carries the failure out of the handler, as co_await is not allowed inside a catch
    // block.
    bool queued = true;
    try {
        co_await player->setPlaylist(std::move(queue), index);
    } catch (const std::exception &) {
        queued = false;
    }
    if (!queued) co_await player->playTrack(std::move(song));
}

void openMusicPlayer(DeviceMusicControl::Player &player) {
    try {
        player.openNowPlaying();
    } catch (const std::exception &) {
        // The view is a courtesy; the action stands without it.
    }
}

} // namespace

QCoro::Task<Json> DeviceMusicControl::execute(Json arguments, Player &player, Addresses addresses) {
    // Read before the try block, so an argument of the wrong type throws to the caller instead of
    // becoming an error answer.
    const QString action = musicTextArgument(arguments, "action").value_or(QString()).trimmed().toLower();
    std::optional<QString> trackArgument = musicTextArgument(arguments, "trackId");
    if (!trackArgument) trackArgument = musicTextArgument(arguments, "track_id");
    const QString trackId = trackArgument.value_or(QString()).trimmed();

    try {
        if (action == QLatin1String("play")) {
            // The modes are set before the song is looked up, so they stay changed even if play
            // then answers that the track was not found.
            co_await applyMusicModes(player, arguments);
            const Json *positionArg = json::member(arguments, "positionMs");
            // A missing or negative position becomes 0 here, while the seek action refuses one.
            const qint64 position = std::max<qint64>(0, json::truncatedInt(positionArg).value_or(0));
            if (trackId.isEmpty()) {
                if (!player.current())
                    co_return Json{{"ok", false},
                                   {"error", "Nothing is loaded to play. Name a track from the library (trackId) to start one."}};
                co_await player.play();
                openMusicPlayer(player);
                co_return _state(player, action, true);
            }
            // A position for the song already loaded only moves within it and keeps the current
            // queue. Without "positionMs" the same song goes through the full load below.
            if (positionArg && player.current() && idOf(*player.current()) == trackId && !player.isIdle()) {
                co_await player.seek(position);
                co_await player.setPlaying(true);
                openMusicPlayer(player);
                co_return _state(player, action, true);
            }
            QList<MusicTrack> library = co_await _library(player, false);
            auto find = [&trackId](const QList<MusicTrack> &songs) -> std::optional<MusicTrack> {
                for (const MusicTrack &song : songs)
                    if (idOf(song) == trackId) return song;
                return std::nullopt;
            };
            std::optional<MusicTrack> chosen = find(library);
            if (!chosen) chosen = _trackFromArgs(arguments, trackId, addresses);
            // The refresh is the last resort, made only when neither the library at hand nor the
            // arguments gave the song. The refreshed list also replaces the one the queue is built
            // from.
            if (!chosen) {
                library = co_await _library(player, true);
                chosen = find(library);
            }
            if (!chosen)
                co_return Json{{"ok", false},
                               {"error", "That track is not in this computer's library yet. It may still be syncing — try again shortly."},
                               {"trackId", toStd(trackId)}};
            const QList<MusicTrack> queue = _queueFor(json::member(arguments, "ids"), library, *chosen);
            int index = 0;
            for (int i = 0; i < queue.size(); ++i)
                if (idOf(queue[i]) == trackId) {
                    index = i;
                    break;
                }
            const MusicTrack song = *chosen;
            Player *target = &player;
            // The lambda is no coroutine itself: it copies its captures into the by-value
            // parameters of loadMusicQueue, whose frame then owns them across its suspensions.
            auto loader = [target, queue, index, song]() { return loadMusicQueue(target, queue, index, song); };
            auto loading = player.loadThenSeek(song, position, loader);
            co_await std::move(loading);
            openMusicPlayer(player);
            co_return _state(player, action, true);
        }
        if (action == QLatin1String("mode")) {
            co_await applyMusicModes(player, arguments);
            co_return _state(player, action, true);
        }
        if (action == QLatin1String("seek")) {
            const Json *positionArg = json::member(arguments, "positionMs");
            if (positionArg && !positionArg->is_null() && !positionArg->is_number()) {
                // The seek's own answer, not done, with the reason beside it.
                Json answer = _state(player, action, false);
                answer["error"] = "positionMs must be a number of milliseconds";
                co_return answer;
            }
            const std::optional<qint64> position = json::truncatedInt(positionArg);
            // A missing or negative position, or no loaded song, gives "ok" false without moving
            // the player.
            const bool done = position && *position >= 0 && player.current();
            if (done) co_await player.seek(*position);
            co_return _state(player, action, done);
        }
        if (action == QLatin1String("toggle")) {
            co_await player.togglePlayPause();
            // The view opens only if the toggle started playback, not when it paused.
            if (player.isPlaying()) openMusicPlayer(player);
            co_return _state(player, action, true);
        }
        if (action == QLatin1String("pause")) {
            co_await player.setPlaying(false);
            co_return _state(player, action, true);
        }
        if (action == QLatin1String("resume")) {
            co_await player.setPlaying(true);
            openMusicPlayer(player);
            co_return _state(player, action, true);
        }
        if (action == QLatin1String("next")) {
            co_await player.playNext();
            openMusicPlayer(player);
            co_return _state(player, action, true);
        }
        // Both spellings are answered as "prev", so a reader of the answer has one name to handle.
        if (action == QLatin1String("prev") || action == QLatin1String("previous")) {
            co_await player.playPrevious();
            openMusicPlayer(player);
            co_return _state(player, QStringLiteral("prev"), true);
        }
        if (action == QLatin1String("status")) co_return _state(player, action, true);
    } catch (const std::exception &e) {
        co_return Json{{"ok", false}, {"error", e.what()}};
    }
    co_return Json{{"ok", false},
                   {"error", toStd(QStringLiteral("Unknown music action \"") + action +
                                   QStringLiteral("\". Use play, pause, resume, toggle, next, prev, seek, mode or status."))}};
}

} // namespace qh
