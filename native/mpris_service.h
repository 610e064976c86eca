#pragma once
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>

namespace qh {

class NowPlayingCenter;

// The Now Playing view of this platform: an MPRIS2 player on the session bus showing a
// NowPlayingCenter, with its player methods handed to a command handler once controls are
// enabled. Relative seeking is not offered.
class MprisService : public QObject {
    Q_OBJECT
public:
    static inline const QString ServiceName = QStringLiteral("org.mpris.MediaPlayer2.quarnhold");
    static inline const QString ObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
    static inline const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

    // command: "play", "pause", "toggle", "next", "previous", "stop", or "seek" with a
    // position in microseconds.
    using CommandHandler = std::function<void(const QString &command, qint64 positionUs)>;

    // Not on any bus until registerOn().
    explicit MprisService(NowPlayingCenter &center, QObject *parent = nullptr);
    MprisService(NowPlayingCenter &center, QDBusConnection bus, QObject *parent = nullptr);
    ~MprisService() override;

    // Puts the player on the bus under its service name; false (logged once) when the bus is
    // not connected or refuses. Once registered, later calls do nothing.
    bool registerOn(QDBusConnection bus);

    // Whether the player is on the bus under its service name.
    bool isRegistered() const { return _registered; }
    // Enables the controls; calls before this do nothing.
    void setCommandHandler(CommandHandler handler);
    bool controlsEnabled() const { return bool(_commands); }

    // What the Player interface shows.
    QString playbackStatus() const;
    double rate() const;
    QVariantMap metadata() const;
    qlonglong position() const;
    QDBusObjectPath trackId() const { return _trackId; }

    // The Player interface's methods.
    void command(const QString &name);
    void setPosition(const QDBusObjectPath &trackId, qlonglong positionUs);

private:
    void publishChanges();

    NowPlayingCenter &_center;
    QDBusConnection _bus;
    bool _registered = false;
    CommandHandler _commands;
    class MprisPlayerAdaptor *_player = nullptr;
    QDBusObjectPath _trackId;
    QStringList _trackKey;
    quint64 _trackSerial = 0;
    QVariantMap _published;
    qlonglong _lastPosition = 0;
    qint64 _lastPositionAt = 0;
    double _lastRate = 0;
};

} // namespace qh
