/*
 * Chooses the picture a cover tile shows. A changed address or changed bytes puts the tile back to
 * loading, raises a generation number and queues one `resolve` on the event loop. That coroutine
 * tries the sources from cheapest to slowest and ends in `finish`, which publishes the result.
 * After each wait it checks that the tile still exists and its generation is still current, so a
 * slow lookup for old inputs cannot overwrite newer ones.
 */
#include "features/music/music_artwork_state.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cmath>
#include "features/music/music_library_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/with_timeout.h"
#include "platform/registry/registry.h"
#include "services/music/background_music_service.h"
#include "services/music/music_service.h"

namespace qh {

namespace {

using namespace std::chrono_literals;

// With an address, the first library song with the same cover wins. Without one, or with no match,
// the player's current song is the answer.
std::optional<MusicTrack> borrowArtFromLibrary(std::optional<QString> artworkUrl) {
    if (artworkUrl) {
        if (auto library = platform::Registry::instance().tryFind<MusicLibraryController>()) {
            for (const MusicTrack &t : library->tracks())
                if (t.artworkUrl.value_or(QString()) == *artworkUrl) return t;
        }
    }
    return BackgroundMusicService::instance().currentTrack();
}

} // namespace

MusicArtworkState::MusicArtworkState(QObject *parent) : MusicArtworkState(Lookup(), parent) {}

MusicArtworkState::MusicArtworkState(Lookup lookup, QObject *parent) : QObject(parent), _lookup(std::move(lookup)) {
    // Only the lookups the caller left empty get the real services, so a caller can replace one
    // and keep the others.
    if (!_lookup.cacheOnly) _lookup.cacheOnly = MusicService::getEmbeddedArtFromCacheOnly;
    if (!_lookup.fetch) _lookup.fetch = MusicService::fetchEmbeddedArtLazy;
    if (!_lookup.borrow) _lookup.borrow = borrowArtFromLibrary;
    // Resolving starts even if no input is ever set, so an empty tile also leaves the loading
    // state.
    restart();
}

void MusicArtworkState::setArtworkUrl(const QString &url) {
    if (url == _artworkUrl) return;
    _artworkUrl = url;
    emit inputChanged();
    restart();
}

void MusicArtworkState::setArtworkBytes(const QByteArray &bytes) {
    if (bytes == _bytes) return;
    _bytes = bytes;
    emit inputChanged();
    restart();
}

void MusicArtworkState::setMusicUrl(const QString &url) {
    if (url == _musicUrl) return;
    _musicUrl = url;
    emit inputChanged();
    restart();
}

void MusicArtworkState::setSize(double size) {
    if (size == _size) return;
    _size = size;
    // Size affects only `decodeEdge`, so the picture is not looked up again.
    emit inputChanged();
}

int MusicArtworkState::decodeEdge() const { return decodeEdgeFor(_size, screenPixelRatio()); }

int MusicArtworkState::decodeEdgeFor(double size, double pixelRatio) {
    // A 56 tile at ratio 3 gives 168; 10 at 3 gives 30, raised to 48; 400 at 3 gives 1200, cut to
    // 1024.
    return std::clamp(int(std::lround(size * pixelRatio)), 48, 1024);
}

double MusicArtworkState::screenPixelRatio() {
    const QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr;
    return screen ? screen->devicePixelRatio() : 3.0;
}

QString MusicArtworkState::dataUrlOf(const QByteArray &bytes) {
    // The type comes from the leading bytes; whatever is neither PNG nor GIF is labelled JPEG.
    const char *mime = bytes.startsWith("\x89PNG") ? "image/png" : bytes.startsWith("GIF8") ? "image/gif" : "image/jpeg";
    return QStringLiteral("data:%1;base64,%2").arg(QLatin1String(mime), QString::fromLatin1(bytes.toBase64()));
}

void MusicArtworkState::restart() {
    // Makes any `resolve` still waiting stale: it returns at its next check without publishing.
    ++_generation;
    _lookedForEmbedded = false;
    _source.clear();
    _loading = true;
    emit stateChanged();
    // QML sets the inputs one by one: look once they are all in.
    if (_scheduled) return;
    _scheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before resolving, so an input that changes during a lookup can queue a new run.
        // The generation is read here, not when queued: three setters in a row raise it by three
        // but start one run, with the last value.
        _scheduled = false;
        platform::fireAndForget(resolve(QPointer(this), _generation), QStringLiteral("[music_library] artwork"));
    });
}

void MusicArtworkState::finish(const QString &source) {
    _source = source;
    _loading = false;
    emit stateChanged();
}

QCoro::Task<std::optional<QByteArray>> MusicArtworkState::fetchEmbedded(QString url) {
    std::optional<QByteArray> found;
    try {
        auto fetching = platform::withTimeout(_lookup.fetch(url), 15s);
        // An exception ends as "no picture". Nothing of the object is used after this wait, so the
        // tile may be destroyed meanwhile.
        found = co_await std::move(fetching);
    } catch (...) {
    }
    co_return found;
}

// Static with a guarded pointer, because the coroutine can outlive the tile; `self` must be
// checked again after every `co_await`.
QCoro::Task<> MusicArtworkState::resolve(QPointer<MusicArtworkState> self, quint64 generation) {
    if (!self || !self->current(generation)) co_return;
    if (!self->_bytes.isEmpty()) {
        self->finish(dataUrlOf(self->_bytes));
        co_return;
    }
    const QString musicUrl = self->_musicUrl;
    if (!musicUrl.isEmpty()) {
        std::optional<QByteArray> cached;
        try {
            auto looking = self->_lookup.cacheOnly(musicUrl);
            cached = co_await std::move(looking);
        } catch (...) {
        }
        if (!self || !self->current(generation)) co_return;
        // Empty cached bytes count as a miss, and the search goes on.
        if (cached && !cached->isEmpty()) {
            self->finish(dataUrlOf(*cached));
            co_return;
        }
    }
    if (!self->_artworkUrl.isEmpty()) {
        self->finish(self->_artworkUrl);
        co_return;
    }
    // Art inside the song's file, looked for once per set of inputs.
    if (self->_lookedForEmbedded) {
        self->finish(QString());
        co_return;
    }
    self->_lookedForEmbedded = true;
    QString from = musicUrl;
    if (from.isEmpty()) {
        // No audio address to read from: borrow a song, using its own bytes if it has them, else
        // its file.
        const std::optional<MusicTrack> borrowed = self->_lookup.borrow(std::nullopt);
        if (!borrowed) {
            self->finish(QString());
            co_return;
        }
        if (!borrowed->artworkBytes.isEmpty()) {
            self->finish(dataUrlOf(borrowed->artworkBytes));
            co_return;
        }
        from = borrowed->url;
    }
    std::optional<QByteArray> bytes;
    if (!from.isEmpty()) {
        auto fetching = self->fetchEmbedded(from);
        bytes = co_await std::move(fetching);
    }
    if (!self || !self->current(generation)) co_return;
    // An empty source still ends loading and leaves the placeholder.
    self->finish(bytes && !bytes->isEmpty() ? dataUrlOf(*bytes) : QString());
}

std::optional<std::pair<QString, QString>> MusicArtworkState::creatorOf(const MusicTrack &track) {
    QString user, avatar = track.avatarId.value_or(QString());
    if (const QString creator = track.creatorId.value_or(QString()); !creator.isEmpty()) {
        // Cut at the first underscore: "u1_a2_x" gives user "u1" and avatar "a2_x". The track's
        // own avatar id takes precedence over that second part.
        const qsizetype cut = creator.indexOf(u'_');
        user = cut < 0 ? creator : creator.left(cut);
        if (avatar.isEmpty() && cut >= 0) avatar = creator.mid(cut + 1);
    }
    if (user.isEmpty()) {
        // The path may be percent-encoded: "music%2Fu1%2Fsong.mp3" must be decoded before the
        // folder can be found.
        const QString path = QUrl::fromPercentEncoding(track.path.toUtf8());
        const qsizetype at = path.indexOf(QStringLiteral("music/"));
        if (at >= 0) {
            const QStringList rest = path.mid(at + 6).split(u'/');
            // At least two parts are needed: in "music/song.mp3" the only part is the file name,
            // not a user.
            if (rest.size() >= 2 && !rest.first().isEmpty()) user = rest.first();
        }
    }
    if (user.isEmpty() || avatar.isEmpty()) return std::nullopt;
    return std::pair{user, avatar};
}

} // namespace qh
