#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include "services/music/music_track.h"

namespace qh {

// An audio output the music could be sent to.
struct MusicNode {
    QString id;
    QString name;
};

// The choice of where music plays. On the desktop nothing fills it: there are no other
// outputs, and playback always stays with the local player. Kept so the player's callers read
// one place for "is the music playing elsewhere".
class MusicOutput final : public QObject {
    Q_OBJECT
public:
    static MusicOutput &instance();

    const QList<MusicNode> &nodes() const { return _nodes; }
    const std::optional<MusicNode> &selectedNode() const { return _selectedNode; }
    bool isConnecting() const { return _connecting; }
    const std::optional<MusicTrack> &remoteTrack() const { return _remoteTrack; }
    qint64 remotePositionMs() const { return _remotePositionMs; }
    std::optional<qint64> remoteDurationMs() const { return _remoteDurationMs; }
    bool isRemotePlaying() const { return _remotePlaying; }

    // Always false here: no output but this computer's.
    bool isRemote() const;
    // The application's foreground changes do not concern a local player.
    void didChangeAppLifecycleState(Qt::ApplicationState state);

signals:
    void changed();

private:
    using QObject::QObject;

    QList<MusicNode> _nodes;
    std::optional<MusicNode> _selectedNode;
    bool _connecting = false;
    std::optional<MusicTrack> _remoteTrack;
    qint64 _remotePositionMs = 0;
    std::optional<qint64> _remoteDurationMs;
    bool _remotePlaying = false;
};

} // namespace qh
