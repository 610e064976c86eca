/*
 * Turns the JSON of feed items into list rows. A row stores nothing but its item: each value is
 * read from the JSON when asked for, with text decoding and count formatting left to ReelText.
 * Missing engagement or creator data becomes zero or an empty string here, so the roles need no
 * checks of their own. The list model filters the items and hands the finished rows to its base
 * class.
 */
#include "features/reels/reel_row.h"

#include "features/reels/reel_text.h"
#include "platform/json_fields.h"

namespace qh {

namespace {
// The order must match roleNames() one for one, because value() switches on the position: 0 is Id
// and "loopId", 19 is SharesText and "sharesText". Inserting a role in just one of them shifts the
// ones after it.
enum Role { Id, VideoUrl, ThumbnailUrl, Title, SceneText, Description, CreatorName, CreatorPicture, CreatorId,
            CreatorAvatarId, Likes, Comments, Views, LikesText, CommentsText, IsLiked, AudioUrl, AudioTitle, Reason, SharesText };

// Only JSON integers count; a number stored as a string, such as "12", reads as 0.
qint64 count(const Json &item, const char *key) {
    const Json *e = json::member(item, "engagement");
    if (!e || !e->is_object()) return 0;
    const Json *v = json::member(*e, key);
    return v && v->is_number_integer() ? v->get<qint64>() : 0;
}

QString creatorText(const Json &item, const char *key) {
    const Json *c = json::member(item, "creator");
    return c && c->is_object() ? json::string(*c, key) : QString();
}
} // namespace

QString ReelRow::key() const { return json::string(item, "id"); }

QList<QByteArray> ReelRow::roleNames() {
    return {"loopId", "videoUrl", "thumbnailUrl", "title", "sceneText", "description", "creatorName", "creatorPicture",
            "creatorId", "creatorAvatarId", "likes", "comments", "views", "likesText", "commentsText", "isLiked",
            "audioUrl", "audioTitle", "reason", "sharesText"};
}

QVariant ReelRow::value(int position) const {
    switch (position) {
    case Id: return key();
    case VideoUrl: return json::string(item, "video_url");
    case ThumbnailUrl: return json::string(item, "thumbnail_url");
    case Title: return ReelText::decodeText(json::string(item, "title"));
    case SceneText: return ReelText::decodeText(json::string(item, "scene_text"));
    case Description: return ReelText::descriptionOf(item);
    // The fallback is tested after decoding: the name, then the creator's id as stored, then
    // "Anonymous".
    case CreatorName: {
        QString name = ReelText::decodeText(creatorText(item, "name"));
        if (name.isEmpty()) name = creatorText(item, "id");
        return name.isEmpty() ? QStringLiteral("Anonymous") : name;
    }
    case CreatorPicture: return creatorText(item, "avatar_url");
    case CreatorId: return creatorText(item, "id");
    case CreatorAvatarId: return creatorText(item, "avatarId");
    case Likes: return count(item, "likes");
    case Comments: return count(item, "comments");
    case Views: return count(item, "views");
    case LikesText: return ReelText::formatCount(count(item, "likes"));
    case CommentsText: return ReelText::formatCount(count(item, "comments"));
    case IsLiked: return json::isTrue(item, "is_liked");
    case AudioUrl: return json::string(item, "audioUrl");
    case AudioTitle: {
        const QString title = json::string(item, "audioTitle");
        return ReelText::decodeText(title.isEmpty() ? QStringLiteral("Listen to Audio") : title);
    }
    case Reason: return json::scalarText(item, "relevance_reason");
    case SharesText: return ReelText::formatCount(count(item, "shares"));
    }
    // A position outside the enum yields an invalid QVariant.
    return {};
}

void ReelsListModel::setItems(const QList<Json> &items) {
    std::vector<ReelRow> rows;
    rows.reserve(items.size());
    // Items without an id are left out, since key() would be empty for them.
    for (const Json &item : items)
        if (!json::string(item, "id").isEmpty()) rows.push_back(ReelRow{item});
    replaceAll(std::move(rows));
}

} // namespace qh
