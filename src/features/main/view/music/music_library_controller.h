#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "services/music/music_track.h"

namespace qh {

class BackgroundMusicService;

// The music screens' controller: the library's lists, playing a song from them, and
// publishing or unpublishing a song. Kept in the registry once a music screen, a song card or
// the player made it.
// Still to come: loading and filtering the library (the lists are set by their owner), search
// and moods, incoming links, the studio form and cover regeneration.
class MusicLibraryController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasCurrentTrack READ hasCurrentTrack NOTIFY changed)
    Q_PROPERTY(bool playerShown READ playerShown NOTIFY changed)
    Q_PROPERTY(bool playerExpanded READ playerExpanded NOTIFY changed)
public:
    // What the publish dialog is opened with, and what the person chose in it.
    struct PublishAsk {
        QString avatarName;
        QStringList connectedPlatforms;
        QString description;
        QString title;
        Json socialAccountDetails = Json::object();
        QString thumbnailUrl;
        std::optional<QString> avatarImageUrl;
    };
    struct PublishChoice {
        QStringList platforms;
        QStringList platformNames;  // as the dialog shows them
        QString title;
        QString description;
    };
    // The dialogs and notices the publish flows show; each has a working default.
    struct Prompts {
        // The publish dialog (music); none when it was closed.
        std::function<QCoro::Task<std::optional<PublishChoice>>(PublishAsk)> askPublish;
        // "Unpublish Music?"; true only for the Unpublish button.
        std::function<QCoro::Task<bool>(QString songTitle)> confirmUnpublish;
        std::function<void()> showProgress;
        std::function<void()> closeProgress;
        // title, message, background colour ("#E6…"), seconds shown
        std::function<void(QString, QString, QString, int)> snackbar;
        std::function<void(QString, QString)> toast;
        // The text to pass on to outside platforms (copied, no share sheet here).
        std::function<void(QString)> share;
    };

    explicit MusicLibraryController(QObject *parent = nullptr);
    // On its own player and prompts (tests, hosts with their own dialogs).
    MusicLibraryController(BackgroundMusicService *player, Prompts prompts, QObject *parent = nullptr);
    ~MusicLibraryController() override;

    // The registered controller; a new one is registered permanently when there is none.
    static MusicLibraryController &getOrCreate();

    // currentTrack is not null.
    bool hasCurrentTrack() const { return !_currentTrackId.isEmpty(); }
    QString currentTrackId() const { return _currentTrackId; }
    bool playerShown() const { return _playerShown; }
    bool playerExpanded() const { return _playerExpanded; }
    bool hasAutoExpanded() const { return _hasAutoExpanded; }

    void setCurrentTrackId(const QString &id);
    void setPlayerShown(bool shown);
    void setPlayerExpanded(bool expanded);
    void expandPlayer() { setPlayerExpanded(true); }

    // The library as the screens list it, and the current avatar's songs.
    const QList<MusicTrack> &tracks() const { return _tracks; }
    const QList<MusicTrack> &avatarTracks() const { return _avatarTracks; }
    void setTracks(QList<MusicTrack> tracks);
    void setAvatarTracks(QList<MusicTrack> tracks);
    void setCurrentAvatar(std::optional<QString> id, std::optional<QString> name);

    // Plays a ready song in the shared player; the queue becomes the library's list unless
    // skipPlaylistUpdate. Only the first play of the run may open the full player.
    QCoro::Task<> play(MusicTrack track, bool autoExpandFirstTime = true, bool skipPlaylistUpdate = false);
    // Plays a song with `list` as the queue; an empty list plays it in the library's list.
    QCoro::Task<> playInContext(MusicTrack track, QList<MusicTrack> list);
    // Never throw: every failure ends in a snackbar. True only when the song's published
    // state really changed (a closed dialog or a failure is false).
    QCoro::Task<bool> publishMusic(MusicTrack track);
    QCoro::Task<bool> unpublishMusic(MusicTrack track);

    // Same library id when the entry has one, else same path.
    static bool isSameTrack(const MusicTrack &entry, const MusicTrack &reference);
    // "2025-03-07": the day document that should hold the song.
    static QString songDateOf(const MusicTrack &track);
    // "Remove "Rain" from public?"
    static QString unpublishQuestion(const QString &songTitle);

signals:
    void changed();
    void tracksChanged();

private:
    BackgroundMusicService &player() const;
    MusicTrack optimisticallyRecordPlay(const MusicTrack &track);
    void replaceByMusicId(const MusicTrack &updated);
    static Prompts defaultPrompts();

    BackgroundMusicService *_player = nullptr;
    Prompts _prompts;
    QString _currentTrackId;
    bool _playerShown = false;
    bool _playerExpanded = false;
    bool _hasAutoExpanded = false;
    QList<MusicTrack> _tracks;
    QList<MusicTrack> _avatarTracks;
    std::optional<QString> _currentAvatarId;
    std::optional<QString> _currentAvatarName;
};

} // namespace qh
