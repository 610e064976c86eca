// MusicLibraryController's incoming links: the song a notification or a route names.
#include "features/music/music_library_controller.h"

#include <QDebug>
#include <QUrl>
#include <QVariantMap>
#include "services/music/background_music_service.h"
#include "services/music/music_service.h"

namespace qh {

namespace {

// Turns the arguments of a notification or route, either a bare id string or a map, into one song
// and plays it. handleNavigationArguments reads an id and an address from them, then stops early
// if that song is already current, was deleted, or has the same key as the last link. Otherwise it
// asks MusicService for the user's own track, then for a published one, and last builds a track
// from the payload's own address. _lastIncomingKey carries the last song named from one call to
// the next.
std::optional<QString> textArg(const QVariantMap &map, const QString &key) {
    const QVariant v = map.value(key);
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    const QString s = v.toString().trimmed();
    return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}

} // namespace

// A bare string is itself the id. In a map globalMusicId wins over musicId, and a blank or
// non-string value counts as missing, so the next key is tried.
std::optional<QString> MusicLibraryController::extractIncomingMusicId(const QVariant &arguments) {
    if (arguments.typeId() == QMetaType::QString) {
        const QString s = arguments.toString().trimmed();
        return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
    }
    const QVariantMap map = arguments.toMap();
    if (auto id = textArg(map, QStringLiteral("globalMusicId"))) return id;
    return textArg(map, QStringLiteral("musicId"));
}

std::optional<QString> MusicLibraryController::strArg(const QVariant &arguments, const QString &key) {
    // A bare id string carries no title, cover or address, so anything but a map gives none.
    if (arguments.typeId() != QMetaType::QVariantMap) return std::nullopt;
    std::optional<QString> v = textArg(arguments.toMap(), key);
    if (v == QLatin1String("null")) return std::nullopt;
    return v;
}

bool MusicLibraryController::isPlayableLinkAddress(const QString &address) {
    // Text without a scheme, such as "song.mp3", yields an empty one and is refused.
    const QString scheme = QUrl(address).scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http") || scheme == QLatin1String("gs");
}

MusicTrack MusicLibraryController::trackFromNotificationPayload(const QVariant &arguments, const QString &address,
                                                                const std::optional<QString> &id) {
    MusicTrack t;
    const std::optional<QString> title = strArg(arguments, QStringLiteral("trackTitle"));
    t.name = title.value_or(QStringLiteral("Your track"));
    t.title = title;
    t.url = t.path = address;
    t.artworkUrl = strArg(arguments, QStringLiteral("trackCover"));
    t.musicId = t.globalMusicId = id;
    t.status = QStringLiteral("completed");
    return t;
}

QCoro::Task<> MusicLibraryController::handleNavigationArguments(QVariant arguments) {
    QPointer self(this);
    if (arguments.toMap().value(QStringLiteral("showAllTracks")).toBool()) selectPlaylist(AllTracks);
    const std::optional<QString> id = extractIncomingMusicId(arguments);
    std::optional<QString> address = strArg(arguments, QStringLiteral("trackUrl"));
    // A link may name any scheme; only web and storage addresses reach the player.
    if (address && !isPlayableLinkAddress(*address)) address.reset();
    if (!id && !address) co_return;
    const QString key = id ? *id : *address;
    const std::optional<MusicTrack> &current = player().currentTrack();
    // With an id, the current song's globalMusicId is compared, or its musicId if it has no global
    // one; addresses are compared when the link has no id.
    if (current && ((id && current->globalMusicId.value_or(current->musicId.value_or(QString())) == *id) ||
                    (!id && current->url == *address))) {
        expandPlayer();
        _lastIncomingKey = key;
        co_return;
    }
    // A song deleted after its notification (or link) was made: neither the library's copies
    // nor the notification's address bring it back.
    if (id && player().wasDeleted(*id)) {
        message(QStringLiteral("Song deleted"), QStringLiteral("You deleted this song, so it can no longer be played."), QString(), 3);
        co_return;
    }
    if (key == _lastIncomingKey) co_return;
    _handlingIncoming = true;
    _lastIncomingKey = key;
    try {
        auto starting = player().onInit();
        co_await std::move(starting);
        // The controller may be destroyed while a call is awaited, so self is checked after each
        // one before a member is touched.
        if (!self) co_return;
        std::optional<MusicTrack> song;
        if (id) {
            auto own = MusicService::getTrackByMusicId(*id);
            song = co_await std::move(own);
            if (!self) co_return;
            if (!song) {
                auto published = MusicService::getPublishedTrackById(*id);
                song = co_await std::move(published);
                if (!self) co_return;
            }
        }
        // The payload's address is the last resort, for when neither lookup gave a song that is
        // ready.
        if ((!song || !song->isReady()) && address) song = trackFromNotificationPayload(arguments, *address, id);
        if (song && song->isReady()) {
            co_await play(*song, true);
            if (!self) co_return;
            expandPlayer();
        } else {
            qDebug().noquote() << "Incoming music track not found or not playable:" << key;
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[music_library] incoming link failed:" << e.what();
    }
    // Success, a song not found and an exception all arrive here; the returns inside the try
    // happen when the controller is gone.
    if (self) self->_handlingIncoming = false;
}

QCoro::Task<> MusicLibraryController::togglePlayPause() {
    auto toggling = player().togglePlayPause();
    co_await std::move(toggling);
}

} // namespace qh
