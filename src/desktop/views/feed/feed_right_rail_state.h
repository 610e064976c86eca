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

// The feed page's right rail: trending music (at most four) and avatars to follow (at most
// three) for the current avatar, loaded once and again when the person switches avatar.
class FeedRightRailState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QVariantList music READ music NOTIFY changed)
    Q_PROPERTY(QVariantList avatars READ avatars NOTIFY changed)
public:
    static constexpr int MusicShown = 4;
    static constexpr int AvatarsShown = 3;

    explicit FeedRightRailState(QObject *parent = nullptr);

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

private:
    void load();
    QCoro::Task<> loadFor(std::uint64_t generation);

    bool _loading = true;
    QList<RecommendedMusic> _music;
    QList<RecommendedAvatar> _avatars;
    std::optional<QString> _avatarId;
    std::uint64_t _generation = 0;
};

} // namespace qh
