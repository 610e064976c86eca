#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <optional>
#include "services/avatar/avatar_recommendation_service.h"
#include "services/music/recommended_music.h"

namespace qh {

class BackgroundMusicService;

// The feed page's right rail: trending music (at most four) and avatars to follow (at most
// three) for the current avatar, loaded once and again when the person switches avatar.
class FeedRightRailState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QVariantList music READ music NOTIFY changed)
    Q_PROPERTY(QVariantList avatars READ avatars NOTIFY changed)
    // The player's current track's music id ("" without one) and whether it plays.
    Q_PROPERTY(QString currentMusicId READ currentMusicId NOTIFY playerChanged)
    Q_PROPERTY(bool playerPlaying READ playerPlaying NOTIFY playerChanged)
public:
    static constexpr int MusicShown = 4;
    static constexpr int AvatarsShown = 3;

    explicit FeedRightRailState(QObject *parent = nullptr);
    // `player`: the app's player when none is given.
    explicit FeedRightRailState(BackgroundMusicService *player, QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    bool loading() const { return _loading; }
    // {musicId, title, subtitle, artworkUrl} per track.
    QVariantList music() const;
    // {avatarId, userId, name, subtitle, imageUrl} per avatar.
    QVariantList avatars() const;

    // "Show more" of the two cards: the music destination, and Explore.
    Q_INVOKABLE void showMoreMusic();
    Q_INVOKABLE void showMoreAvatars();
    // Plays the track with the card's list as the queue.
    Q_INVOKABLE void play(const QString &musicId);
    // A row's play button: pauses or resumes the row that is the player's current track, else
    // plays the row as the row itself does.
    Q_INVOKABLE void playButton(const QString &musicId);
    QString currentMusicId() const;
    bool playerPlaying() const;
    // The row's button shows pause only for the current track while it plays.
    Q_INVOKABLE static bool showsPause(const QString &currentMusicId, bool playing, const QString &rowMusicId);
    Q_INVOKABLE static QString playTooltip(bool pauses) { return pauses ? QStringLiteral("Pause") : QStringLiteral("Play"); }
    // An avatar row's "View" (or the row itself): that avatar's profile.
    Q_INVOKABLE void viewAvatar(int index);

    // "Untitled" for an empty title.
    static QString trackTitle(const RecommendedMusic &track);
    // The artist, else the style, else "Quarnhold".
    static QString trackSubtitle(const RecommendedMusic &track);
    // "Avatar" for an empty name.
    static QString avatarName(const RecommendedAvatar &avatar);
    // "@" and the id for a blank description; the first 36 characters and "…" past 36.
    static QString avatarSubtitle(const RecommendedAvatar &avatar);

signals:
    void changed();
    void playerChanged();

private:
    void load();
    QCoro::Task<> loadFor(std::uint64_t generation);

    BackgroundMusicService &player() const;

    BackgroundMusicService *_player = nullptr;
    bool _loading = true;
    QList<RecommendedMusic> _music;
    QList<RecommendedAvatar> _avatars;
    std::optional<QString> _avatarId;
    std::uint64_t _generation = 0;
};

} // namespace qh
