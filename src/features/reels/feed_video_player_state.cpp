/*
 * Turns a feed post into a one-entry playlist for the reels repository and gives the player back
 * when the screen closes. Once QML has set the properties, componentComplete takes over the player
 * from the hand-off object, if there is one, and seeds the playlist with it. Seeding happens once
 * and ends in the ready state whether or not it worked. Closing also happens once, either by call
 * or from the destructor, and after it ready is no longer announced.
 */
#include "features/reels/feed_video_player_state.h"

#include <QDebug>
#include <QJsonDocument>
#include "features/journal/feed/feed_video_thumbnail.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/media/video_player_handle.h"
#include "platform/registry/navigator.h"
#include "repositories/reels_repository.h"

namespace qh {

namespace {

void playerLog(const QString &line) { qDebug().noquote() << line; }

// The first present, non-empty text of these keys; `fallback` when none.
QString firstText(const Json &post, std::initializer_list<const char *> keys, const QString &fallback = {}) {
    // The order of the keys is their priority: for {"title", "content"} the content is used only
    // when the title is missing or empty.
    for (const char *key : keys) {
        const QString v = json::text(post, key);
        if (!v.isEmpty()) return v;
    }
    return fallback;
}

// The first count present under these keys (a number), else 0.
Json firstCount(const Json &post, std::initializer_list<const char *> keys) {
    for (const char *key : keys)
        if (const Json *v = json::member(post, key); v && v->is_number()) return *v;
    return 0;
}

} // namespace

FeedVideoPlayerState::FeedVideoPlayerState(QObject *parent) : QObject(parent) {}

FeedVideoPlayerState::~FeedVideoPlayerState() { close(); }

void FeedVideoPlayerState::setPost(const Json &post) {
    // Goes through JSON text to reach Qt's map type. A post that is not an object ends up as an
    // empty map.
    _post = QJsonDocument::fromJson(dumpJson(post)).toVariant().toMap();
}

std::optional<Json> FeedVideoPlayerState::mapSingleToReelsVideo(const Json &post) {
    const QString videoUrl = json::text(post, "videoUrl");
    if (videoUrl.isEmpty()) return std::nullopt;
    const QString postId = json::text(post, "id");
    const QString sourceId = json::text(post, "sourceId");
    const bool videoSource = json::text(post, "sourceType") == QLatin1String("video");
    // A post with id "p1", sourceType "video" and sourceId "v9" plays as "v9", keeps "p1" as
    // feed_post_id and has its comments under "v9". With another sourceType it plays as "p1", but
    // the comments still hang under "v9". Without a sourceId both are "p1".
    const QString id = videoSource && !sourceId.isEmpty() ? sourceId : postId;
    if (id.isEmpty()) return std::nullopt;

    Json video = Json::object();
    video["id"] = toStd(id);
    video["feed_post_id"] = toStd(postId);
    video["comment_collection"] = toStd(firstText(post, {"sourceCollection"}, QStringLiteral("quarn_feed_posts")));
    video["comment_parent_id"] = toStd(sourceId.isEmpty() ? postId : sourceId);
    video["video_url"] = toStd(videoUrl);
    video["thumbnail_url"] = toStd(json::text(post, "thumbnailUrl"));
    video["scene_text"] = toStd(json::text(post, "content"));
    video["title"] = toStd(firstText(post, {"title", "content"}));
    // These keys keep their names and value types, and are left out when the post lacks them.
    for (const char *key : {"audioUrl", "audioTitle", "audioArtist", "audioAvatarId", "audioGlobalMusicId"})
        if (const Json *v = json::member(post, key)) video[key] = *v;
    video["creator"] = Json{{"id", toStd(firstText(post, {"avatarId", "userId"}))},
                            {"name", toStd(firstText(post, {"avatarName", "userName"}, QStringLiteral("Anonymous")))},
                            {"avatar_url", toStd(json::text(post, "userAvatar"))}};
    video["engagement"] = Json{{"likes", firstCount(post, {"likesCount", "likes"})},
                               {"comments", firstCount(post, {"commentsCount", "commentCount"})},
                               {"views", firstCount(post, {"viewCount"})}};
    video["is_liked"] = json::isTrue(post, "viewerHasLiked");
    video["similarity_score"] = 1.0;
    return video;
}

void FeedVideoPlayerState::componentComplete() {
    // Runs after QML has assigned the properties, so the post and the hand-off are already in
    // place. The player is taken out before the holder is scheduled for deletion.
    if (auto *holder = qobject_cast<FeedVideoHandOff *>(_handOff.data())) {
        _existing = holder->take();
        holder->deleteLater();
    }
    seedReelsPlaylist();
}

void FeedVideoPlayerState::markReady() {
    if (_ready || _closed) return;
    _ready = true;
    emit readyChanged();
}

void FeedVideoPlayerState::seedReelsPlaylist() {
    if (_seeded) return;
    // Set before the attempt, so a failed seeding is not tried again.
    _seeded = true;
    try {
        if (!_repo) _repo = ReelsRepository::registered();
        const Json post = parseJson(QJsonDocument::fromVariant(_post).toJson(QJsonDocument::Compact));
        const std::optional<Json> video = mapSingleToReelsVideo(post.is_object() ? post : Json::object());
        if (!video || !_repo) {
            // The reels player opens on whatever playlist the repository holds.
            markReady();
            return;
        }
        // Full screen plays with sound; the card's preview was silent.
        if (_existing && !_existing->isDisposed()) _existing->setVolume(1.0);
        // The playlist is filled before ready is announced, so whoever reacts to readyChanged
        // finds the video there. _existing may be null here.
        _repo->setVideos(QList<Json>{*video}, 0, _existing);
        markReady();
        const QString id = json::text(*video, "id");
        if (!id.isEmpty())
            platform::fireAndForget(_repo->fetchAndAppendRelatedVideos(id), QStringLiteral("[FeedVideoPlayer] related"));
    } catch (const std::exception &e) {
        playerLog(QStringLiteral("[FeedVideoPlayer] Seeding failed: ") + QString::fromUtf8(e.what()));
        // A failure also ends in ready, so a view waiting for it is not held back.
        markReady();
    }
}

void FeedVideoPlayerState::goBack() { platform::Navigator::instance().back(); }

void FeedVideoPlayerState::close() {
    if (_closed) return;
    // The destructor calls this method too; the flag turns that second call into a no-op.
    _closed = true;
    if (!_repo) return;
    try {
        Player player = _repo->extractController();
        if (ReelsRepository::isControllerUsable(player)) {
            // The position is read while the player still runs, and the video sink is detached
            // before the player is handed back, so it no longer draws to this screen's output.
            const qint64 position = player->positionMs();
            const QString url = _post.value(QStringLiteral("videoUrl")).toString();
            player->setVideoSink(nullptr);
            _repo->handBackController(player, url, position);
            player->pause();
            playerLog(QStringLiteral("💾 [FeedVideoPlayer] Returning controller at %1 ms for ").arg(position) + url);
        }
        // Comes after the first player has been extracted and handed back, and also runs when
        // there was no usable player.
        _repo->disposeAllControllers();
    } catch (...) {
        // Leaving never fails.
    }
}

} // namespace qh
