/*
 * Fills a side rail with recommended music and avatars and keeps its play buttons in step with the
 * music player. componentComplete() starts the first load and watches for a switch of avatar;
 * load() clears the lists at once and hands the work to loadFor(). A generation number, raised by
 * each load, lets a coroutine that resumes late see that a newer load has replaced it. Data for
 * the view leaves through one changed signal, while player state has its own signal, so a track
 * change does not rebuild the lists.
 */
#include "shell/pages/feed/feed_right_rail_state.h"

#include <QDebug>
#include <QPointer>
#include <QVariantMap>
#include "shell/desktop_destinations.h"
#include "shell/shell_controller.h"
#include "features/home/current_avatar_id.h"
#include "features/home/home_controller.h"
#include "features/music/recommended_playback.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "services/music/background_music_service.h"
#include "services/music/music_recommendation_service.h"

namespace qh {

FeedRightRailState::FeedRightRailState(QObject *parent) : FeedRightRailState(nullptr, parent) {}

// The parameter hides the method of the same name, hence this->player() in the body. It also
// applies the fallback, so the signals come from the same object that the getters ask.
FeedRightRailState::FeedRightRailState(BackgroundMusicService *player, QObject *parent) : QObject(parent), _player(player) {
    BackgroundMusicService &p = this->player();
    connect(&p, &BackgroundMusicService::currentTrackChanged, this, &FeedRightRailState::playerChanged);
    connect(&p, &BackgroundMusicService::isPlayingChanged, this, &FeedRightRailState::playerChanged);
}

BackgroundMusicService &FeedRightRailState::player() const { return _player ? *_player : BackgroundMusicService::instance(); }

// Empty both when nothing is loaded in the player and when the track carries no music id, so
// callers treat the two cases alike.
QString FeedRightRailState::currentMusicId() const {
    const auto &track = player().currentTrack();
    return track && track->musicId ? *track->musicId : QString();
}

bool FeedRightRailState::playerPlaying() const { return player().isPlaying(); }

// The empty check matters: without it a playing track with no id would match a row whose id is
// empty too.
bool FeedRightRailState::showsPause(const QString &currentMusicId, bool playing, const QString &rowMusicId) {
    return playing && !currentMusicId.isEmpty() && currentMusicId == rowMusicId;
}

// Only a match with the current track toggles it; otherwise the row starts through play(), which
// needs the id to be in the loaded list.
void FeedRightRailState::playButton(const QString &musicId) {
    const QString current = currentMusicId();
    if (!current.isEmpty() && current == musicId) {
        platform::fireAndForget(player().togglePlayPause(), QStringLiteral("[feed-rail] play/pause"));
        return;
    }
    play(musicId);
}

void FeedRightRailState::componentComplete() {
    if (auto home = platform::Registry::instance().tryFind<HomeController>()) {
        // Remembered only to notice a change of avatar. loadFor() resolves the id for its requests
        // itself.
        _avatarId = home->currentAvatarIdSync();
        connect(home.get(), &HomeController::avatarVersionChanged, this, [this] {
            auto current = platform::Registry::instance().tryFind<HomeController>();
            const std::optional<QString> id = current ? current->currentAvatarIdSync() : std::nullopt;
            // The signal can come without a different id. Stopping here keeps the shown lists
            // instead of clearing and fetching them again; two absent ids also count as equal.
            if (id == _avatarId) return;
            _avatarId = id;
            load();
        });
    }
    load();
}

void FeedRightRailState::load() {
    // Raised before loadFor() starts, so the new coroutine carries the current number and older
    // ones no longer match.
    ++_generation;
    _loading = true;
    _music.clear();
    _avatars.clear();
    emit changed();
    platform::fireAndForget(loadFor(_generation), QStringLiteral("[feed-rail]"));
}

QCoro::Task<> FeedRightRailState::loadFor(std::uint64_t generation) {
    QPointer self(this);
    auto resolving = currentAvatarIdOrNone(QStringLiteral("[feed-rail] avatar resolve failed: "));
    const std::optional<QString> avatarId = co_await std::move(resolving);
    // The self test must come first, because _generation is a member and cannot be read once the
    // object is gone.
    if (!self || generation != _generation) co_return;
    // Both requests are created before either is awaited, and QCoro tasks start running when
    // called, so the two overlap instead of queueing.
    auto musicAsk = MusicRecommendationService::instance().getRecommendations(avatarId, false, 5);
    AvatarRecommendationService avatars;
    auto avatarAsk = avatars.getRecommendations(avatarId, AvatarsShown);
    QList<RecommendedMusic> music;
    QList<RecommendedAvatar> people;
    // Each answer has its own try block, so a failure leaves just that list empty and the other is
    // still shown. Between here and the next check no member is touched, so the object may
    // disappear meanwhile.
    try {
        const MusicRecommendationsResponse answer = co_await std::move(musicAsk);
        music = answer.music;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[feed-rail] trending music failed: ") + QString::fromUtf8(e.what());
    }
    try {
        const AvatarRecommendationsResponse answer = co_await std::move(avatarAsk);
        people = answer.avatars;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[feed-rail] suggestions failed: ") + QString::fromUtf8(e.what());
    }
    if (!self || generation != _generation) co_return;
    // Cuts the answer to what the rail shows: five tracks asked for become at most four, and a
    // shorter answer is kept whole.
    _music = music.mid(0, MusicShown);
    _avatars = people.mid(0, AvatarsShown);
    _loading = false;
    emit changed();
}

QVariantList FeedRightRailState::music() const {
    QVariantList out;
    for (const RecommendedMusic &t : _music)
        out << QVariantMap{{QStringLiteral("musicId"), t.musicId},
                           {QStringLiteral("title"), trackTitle(t)},
                           {QStringLiteral("subtitle"), trackSubtitle(t)},
                           {QStringLiteral("artworkUrl"), t.artworkUrl.value_or(QString())}};
    return out;
}

QVariantList FeedRightRailState::avatars() const {
    QVariantList out;
    for (const RecommendedAvatar &a : _avatars)
        out << QVariantMap{{QStringLiteral("avatarId"), a.id},
                           {QStringLiteral("userId"), a.userId},
                           {QStringLiteral("name"), avatarName(a)},
                           {QStringLiteral("subtitle"), avatarSubtitle(a)},
                           {QStringLiteral("imageUrl"), a.imageUrl}};
    return out;
}

void FeedRightRailState::viewAvatar(int index) {
    // The index comes from the view and may refer to a list that load() has since cleared, so it
    // is checked before at().
    if (index < 0 || index >= _avatars.size()) return;
    const RecommendedAvatar &a = _avatars.at(index);
    if (a.id.isEmpty()) return;
    QVariantMap arguments{{QStringLiteral("avatarId"), a.id}};
    if (!a.userId.isEmpty()) arguments.insert(QStringLiteral("userId"), a.userId);
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/profile"), arguments), QStringLiteral("[feed] profile"));
}

void FeedRightRailState::showMoreMusic() { DesktopShellController::ensureRegistered().go(ZqDest::music); }

void FeedRightRailState::showMoreAvatars() { DesktopShellController::ensureRegistered().go(ZqDest::dashboard); }

void FeedRightRailState::play(const QString &musicId) {
    // The first row with this id wins, and an id that is not in the list does nothing.
    for (const RecommendedMusic &t : _music)
        if (t.musicId == musicId) {
            platform::fireAndForget(playRecommendedMusic(t, _music), QStringLiteral("[feed-rail] play"));
            return;
        }
}

QString FeedRightRailState::trackTitle(const RecommendedMusic &track) {
    return track.musicTitle.isEmpty() ? QStringLiteral("Untitled") : track.musicTitle;
}

QString FeedRightRailState::trackSubtitle(const RecommendedMusic &track) {
    // An artist that is present but empty counts as missing and falls through to the style.
    if (track.artist && !track.artist->isEmpty()) return *track.artist;
    if (!track.style.isEmpty()) return track.style;
    return QStringLiteral("Quarnhold");
}

QString FeedRightRailState::avatarName(const RecommendedAvatar &avatar) {
    return avatar.name.isEmpty() ? QStringLiteral("Avatar") : avatar.name;
}

QString FeedRightRailState::avatarSubtitle(const RecommendedAvatar &avatar) {
    const QString description = avatar.description;
    // Trimming is only for the blank test; the returned text keeps its spaces. A description of 36
    // is returned as it is, while one of 37 becomes its first 36 plus the ellipsis.
    if (description.trimmed().isEmpty()) return QStringLiteral("@") + avatar.id;
    if (description.size() > 36) return description.left(36) + QStringLiteral("…");
    return description;
}

} // namespace qh
