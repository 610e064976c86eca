#pragma once
#include <QObject>
#include <QString>

namespace qh {

// The music screens' controller as the floating assistant reads it: whether a track is
// loaded, whether the mini player is on screen and whether the full player is open. It is in
// the registry only once a music screen or the player made it.
// Still to come: the whole music library controller; the current track comes from the player.
class MusicLibraryController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasCurrentTrack READ hasCurrentTrack NOTIFY changed)
    Q_PROPERTY(bool playerShown READ playerShown NOTIFY changed)
    Q_PROPERTY(bool playerExpanded READ playerExpanded NOTIFY changed)
public:
    explicit MusicLibraryController(QObject *parent = nullptr);
    ~MusicLibraryController() override;

    // currentTrack is not null.
    bool hasCurrentTrack() const { return !_currentTrackId.isEmpty(); }
    QString currentTrackId() const { return _currentTrackId; }
    bool playerShown() const { return _playerShown; }
    bool playerExpanded() const { return _playerExpanded; }

    void setCurrentTrackId(const QString &id);
    void setPlayerShown(bool shown);
    void setPlayerExpanded(bool expanded);

signals:
    void changed();

private:
    QString _currentTrackId;
    bool _playerShown = false;
    bool _playerExpanded = false;
};

} // namespace qh
