/*
 * Mirrors a NowPlayingCenter onto the session bus as an MPRIS player and carries commands from the
 * bus back to a handler. Both change signals of the centre lead to publishChanges(), which
 * compares the present values with the last published ones and sends just the differences. Reads
 * arrive through the adaptors and are answered from the centre directly. The object also works
 * with no bus: registerOn() can come later and then takes the current state as its starting point.
 */
#include "native/mpris_service.h"

#include <QDBusMessage>
#include <QDebug>
#include <QUrl>
#include <cmath>

#include "native/mpris_player_adaptor.h"
#include "native/mpris_root_adaptor.h"
#include "native/now_playing_center.h"
#include "platform/time/clock.h"

namespace qh {

namespace {

const QDBusObjectPath NoTrack(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));

void logUnavailable(const QString &why) {
    // One flag for the whole process: only the first reason met is logged, whichever instance
    // meets it.
    static bool logged = false;
    if (!std::exchange(logged, true)) qDebug().noquote() << "[media_session] Now Playing unavailable:" << why;
}

// MPRIS counts time in microseconds, so 2.5 seconds become 2500000.
qlonglong micros(double seconds) { return qlonglong(std::llround(seconds * 1e6)); }

} // namespace

MprisService::MprisService(NowPlayingCenter &center, QObject *parent)
    : QObject(parent), _center(center), _bus(QString()), _trackId(NoTrack) {
    // Both adaptors must exist before registerObject(), which exports the children it finds. Being
    // children, they are also deleted with this object.
    _player = new MprisPlayerAdaptor(this);
    new MprisRootAdaptor(this);
    connect(&_center, &NowPlayingCenter::nowPlayingInfoChanged, this, &MprisService::publishChanges);
    connect(&_center, &NowPlayingCenter::playbackStateChanged, this, &MprisService::publishChanges);
}

MprisService::MprisService(NowPlayingCenter &center, QDBusConnection bus, QObject *parent)
    : MprisService(center, parent) {
    registerOn(std::move(bus));
}

bool MprisService::registerOn(QDBusConnection bus) {
    // Once registered, a further call changes nothing and keeps the first connection.
    if (_registered) return true;
    _bus = std::move(bus);
    if (!_bus.isConnected()) {
        logUnavailable(QStringLiteral("no session bus"));
        return false;
    }
    // The object goes up before the name, so a client that reacts to the name appearing already
    // finds a player behind it.
    if (!_bus.registerObject(ObjectPath, this, QDBusConnection::ExportAdaptors)) {
        logUnavailable(QStringLiteral("the player object could not be registered"));
        return false;
    }
    if (!_bus.registerService(ServiceName)) {
        logUnavailable(QStringLiteral("the bus name is taken: ") + _bus.lastError().message());
        // Takes the object down again, so a failed attempt leaves nothing exported and
        // registerOn() can be tried anew.
        _bus.unregisterObject(ObjectPath);
        return false;
    }
    _registered = true;
    // What the centre held before the bus came is the first state the bus shows.
    _published.insert(QStringLiteral("PlaybackStatus"), playbackStatus());
    _published.insert(QStringLiteral("Rate"), rate());
    _published.insert(QStringLiteral("Metadata"), metadata());
    _lastPosition = position();
    _lastPositionAt = platform::now().micros();
    _lastRate = rate();
    return true;
}

MprisService::~MprisService() {
    // Without a completed registration there is no name or object of ours to give back.
    if (!_registered) return;
    _bus.unregisterService(ServiceName);
    _bus.unregisterObject(ObjectPath);
}

void MprisService::setCommandHandler(CommandHandler handler) {
    _commands = std::move(handler);
    // Compares again at once, so any Can flag that now differs is announced without waiting for
    // the centre.
    publishChanges();
}

QString MprisService::playbackStatus() const {
    switch (_center.playbackState()) {
    case NowPlayingCenter::PlaybackState::Playing:
        return QStringLiteral("Playing");
    case NowPlayingCenter::PlaybackState::Paused:
        return QStringLiteral("Paused");
    default:
        return QStringLiteral("Stopped");
    }
}

double MprisService::rate() const {
    const auto &info = _center.nowPlayingInfo();
    // No info and info without a rate both read as 0, which publishChanges() takes as standing
    // still.
    return info ? info->value(NowPlayingCenter::PlaybackRate, 0.0).toDouble() : 0.0;
}

QVariantMap MprisService::metadata() const {
    // The track id is present even when nothing is shown; it is then NoTrack and the sole entry.
    QVariantMap map{{QStringLiteral("mpris:trackid"), QVariant::fromValue(_trackId)}};
    const auto &info = _center.nowPlayingInfo();
    if (!info) return map;
    if (info->contains(NowPlayingCenter::Title))
        map.insert(QStringLiteral("xesam:title"), info->value(NowPlayingCenter::Title).toString());
    if (info->contains(NowPlayingCenter::Artist)) {
        const QString artist = info->value(NowPlayingCenter::Artist).toString();
        // MPRIS defines the artist as a list of strings, so the single name is wrapped and an
        // empty name gives an empty list.
        map.insert(QStringLiteral("xesam:artist"), artist.isEmpty() ? QStringList() : QStringList{artist});
    }
    if (info->contains(NowPlayingCenter::AlbumTitle))
        map.insert(QStringLiteral("xesam:album"), info->value(NowPlayingCenter::AlbumTitle).toString());
    if (info->contains(NowPlayingCenter::PlaybackDuration))
        map.insert(QStringLiteral("mpris:length"), micros(info->value(NowPlayingCenter::PlaybackDuration).toDouble()));
    if (info->contains(NowPlayingCenter::Artwork))
        map.insert(QStringLiteral("mpris:artUrl"),
                   QUrl::fromLocalFile(info->value(NowPlayingCenter::Artwork).toString()).toString());
    return map;
}

qlonglong MprisService::position() const { return micros(_center.currentElapsed()); }

void MprisService::command(const QString &name) {
    // These commands carry no position, hence the 0; without a handler they are dropped.
    if (_commands) _commands(name, 0);
}

void MprisService::setPosition(const QDBusObjectPath &trackId, qlonglong positionUs) {
    // A position for another track than the one shown is stale.
    if (_commands && trackId == _trackId) _commands(QStringLiteral("seek"), positionUs);
}

void MprisService::publishChanges() {
    const auto &info = _center.nowPlayingInfo();
    // Title, artist and album together tell tracks apart. A new duration or artwork alone keeps
    // the track id, and two tracks in a row that agree in all three count as one.
    const QStringList key = info ? QStringList{info->value(NowPlayingCenter::Title).toString(),
                                               info->value(NowPlayingCenter::Artist).toString(),
                                               info->value(NowPlayingCenter::AlbumTitle).toString()}
                                 : QStringList();
    if (!info) {
        _trackId = NoTrack;
        _trackKey.clear();
    } else if (key != _trackKey || _trackId == NoTrack) {
        _trackKey = key;
        // The serial goes up for each new track, so playing A, B and A again yields three
        // different ids and a late setPosition() for the first A is ignored.
        _trackId = QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/quarnhold/track/%1").arg(++_trackSerial));
    }
    // The track id is updated before this check, so a registration that comes later starts with
    // the right one.
    if (!_registered) return;

    const QVariantMap now{{QStringLiteral("PlaybackStatus"), playbackStatus()},
                          {QStringLiteral("Rate"), rate()},
                          {QStringLiteral("Metadata"), metadata()},
                          {QStringLiteral("CanGoNext"), controlsEnabled()},
                          {QStringLiteral("CanGoPrevious"), controlsEnabled()},
                          {QStringLiteral("CanPlay"), controlsEnabled()},
                          {QStringLiteral("CanPause"), controlsEnabled()},
                          {QStringLiteral("CanSeek"), controlsEnabled()}};
    QVariantMap changed;
    // A change of playback state alone thus sends PlaybackStatus without repeating the metadata.
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (_published.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    _published = now;
    if (!changed.isEmpty()) {
        QDBusMessage signal = QDBusMessage::createSignal(ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        // The signal takes the interface, the changed values and a list of invalidated names,
        // which stays empty because the values are sent along.
        signal << PlayerInterface << changed << QStringList();
        _bus.send(signal);
    }

    // Position is read on demand; a jump from where it was heading is announced.
    const qlonglong pos = position();
    const qint64 at = platform::now().micros();
    // Projects the last position forward at the rate that held since then. From 10 s at rate 1,
    // two seconds later 12 s is expected: 12.4 s passes as normal progress, 30 s is more than a
    // second off and emits Seeked. At rate 0 the expected position stays put.
    const double expected = _lastPosition + (_lastRate > 0 ? _lastRate * double(at - _lastPositionAt) : 0.0);
    if (std::abs(double(pos) - expected) > 1e6) emit _player->Seeked(pos);
    // The baseline is replaced only after the comparison, which needs the old position, time and
    // rate; it moves on even when no jump was found.
    _lastPosition = pos;
    _lastPositionAt = at;
    _lastRate = rate();
}

} // namespace qh
