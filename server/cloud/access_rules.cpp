#include "server/cloud/access_rules.h"

#include <QSet>
#include <QStringList>

#include "platform/cloud/db/document_owner.h"
#include "platform/cloud/db/value_codec.h"
#include "server/cloud/reserved_names.h"

namespace qh::server {

namespace {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::ownerOf;
using Write = AccessRules::Write;
using LinkOwner = AccessRules::LinkOwner;

// Participants: a conversation between people, made and written by the server alone (its
// participants chosen from the avatars it was asked for), read by those it lists.
enum class Kind { Private, Owned, OwnedShared, Shared, Keyed, Followers, Participants };

// The entry whose making (+1) or taking away (-1) moves a counter.
enum class Counts { None, Likes, StoryLikes, Comments, Follows };

struct Counter {
    const char *field = nullptr;
    Counts counts = Counts::None;
};

struct Collection {
    const char *name;
    Kind kind;
    // A published document's largest stored size: what every reader's stream receives.
    qsizetype maxBytes = 0;
    // What another person may do to one of its documents: its counters, each with its own entry.
    Counter counters[2] = {};
    bool likes = false;           // "<doc>/likes/<uid>": one person's like
    bool likedBy = false;         // "<doc>/liked_by/<uid>": the same, as stories keep it
    bool comments = false;        // "<doc>/comments/<id>": anyone's comment, read by all who read the doc
    bool commentsByServer = false;  // comments are added through the product server only
};

// The top-level collections the app reads and writes itself (beside "users/<uid>").
const Collection kCollections[] = {
    // Published things a link shows to anyone: read by all, written by their owner. Their
    // comment threads are public; a like is its liker's.
    // Sizes: a song with its lyrics, a video or a post is a few KB; an avatar's persona, a
    // character's or scenario's story and a journal entry are text a person writes, far below
    // their bound.
    {"avatars", Kind::OwnedShared, 256 * 1024, {{"followersCount", Counts::Follows}, {"commentsCount", Counts::Comments}}, false, false, true},
    {"characters", Kind::OwnedShared, 256 * 1024, {{"likes", Counts::StoryLikes}, {"commentsCount", Counts::Comments}}, false, true, true},
    {"scenarios", Kind::OwnedShared, 256 * 1024, {{"likes", Counts::StoryLikes}, {"commentsCount", Counts::Comments}}, false, true, true},
    // A post's count also follows the comments on what it was made from (its source).
    {"quarn_feed_posts", Kind::OwnedShared, 64 * 1024, {{"commentCount", Counts::Comments}}, false, false, true, true},
    {"journals", Kind::OwnedShared, 256 * 1024, {{"commentsCount", Counts::Comments}}, false, false, true},
    {"music", Kind::OwnedShared, 64 * 1024, {{"likeCount", Counts::Likes}, {"commentCount", Counts::Comments}}, true, false, true},
    {"videos", Kind::OwnedShared, 64 * 1024, {{"likeCount", Counts::Likes}, {"commentCount", Counts::Comments}}, true, false, true},
    // One person's records kept outside their folder.
    {"course_enrollments", Kind::Owned},
    {"generation_processes", Kind::Owned},
    {"task_id_mappings", Kind::Owned},
    {"social_post_drafts", Kind::Owned},
    {"conversations", Kind::Participants},
    // One document (or folder) per person, named by the uid.
    {"avatar_automation_subscriptions", Kind::Keyed},
    {"following", Kind::Keyed},
    // "followers/<avatar>/users/<uid>": the follower's own entry, seen by them and the avatar's owner.
    {"followers", Kind::Followers},
    // Set by the server, read by every app.
    {"site_config", Kind::Shared},
};

// Sizes of what another person's entry may hold.
constexpr qsizetype kIdMax = 128;
constexpr qsizetype kNameMax = 200;
constexpr qsizetype kUrlMax = 2048;
constexpr qsizetype kTitleMax = 1000;

const Collection kPrivate{"", Kind::Private};

// No person's uid (none holds a control character): what the rules let them read, they let
// everyone read.
const QString kAnyoneElse = QStringLiteral("\x01");

const Collection &collectionOf(const QString &top) {
    for (const Collection &c : kCollections)
        if (top == QLatin1String(c.name)) return c;
    return kPrivate;
}

bool isUsers(const QStringList &s) { return s.size() >= 2 && s[0] == QLatin1String("users"); }

// The person whose tree "users/<uid>/…" (or their record "users/<uid>") holds the path, read
// without splitting it; none for any other path.
std::optional<QStringView> ownTreeOf(const QString &path) {
    constexpr qsizetype kPrefix = 6;  // "users/"
    if (!path.startsWith(QLatin1String("users/"))) return std::nullopt;
    const qsizetype slash = path.indexOf(QLatin1Char('/'), kPrefix);
    return QStringView(path).mid(kPrefix, slash < 0 ? -1 : slash - kPrefix);
}

bool isText(const CloudValue *v, const QString &text) {
    return v && v->type() == CloudValue::Type::String && v->toString() == text;
}

bool textUpTo(const CloudValue *v, qsizetype most) {
    return v && v->type() == CloudValue::Type::String && v->toString().size() <= most;
}

// Absent, null or a text of at most `most`.
bool maybeTextUpTo(const CloudValue *v, qsizetype most) { return !v || v->type() == CloudValue::Type::Null || textUpTo(v, most); }

QString textOf(const CloudValue *v) { return v && v->type() == CloudValue::Type::String ? v->toString() : QString(); }

bool isTime(const CloudValue *v) { return v && v->type() == CloudValue::Type::Timestamp; }

bool isCount(const CloudValue *v) { return v && v->type() == CloudValue::Type::Integer && v->toInt() >= 0; }

std::int64_t integerOr(const CloudValue *v, std::int64_t fallback) {
    return v && v->type() == CloudValue::Type::Integer ? v->toInt() : fallback;
}

bool sameValue(const CloudValue *a, const CloudValue *b) { return a == b || (a && b && *a == *b); }

// Distinct uids, nothing else.
bool isUidList(const CloudValue *v) {
    if (!v || !v->isArray()) return false;
    QSet<QString> seen;
    for (const CloudValue &item : v->toArray()) {
        if (item.type() != CloudValue::Type::String || item.toString().isEmpty() || item.toString().size() > kIdMax) return false;
        if (seen.contains(item.toString())) return false;
        seen.insert(item.toString());
    }
    return true;
}

// An avatar whose person chose a private profile: the app shows it to its owner alone.
bool isPrivateProfile(const CloudMap &avatar) {
    const CloudValue *settings = avatar.find(QStringLiteral("profileSettings"));
    if (!settings || !settings->isMap()) return false;
    const CloudValue *flag = settings->toMap().find(QStringLiteral("privateProfile"));
    return flag && *flag == CloudValue(true);
}

// Every field of either side, once.
QStringList fieldsOf(const CloudMap *a, const CloudMap *b) {
    QStringList keys;
    for (const CloudMap *m : {a, b})
        if (m)
            for (const auto &e : *m)
                if (!keys.contains(e.first)) keys << e.first;
    return keys;
}

bool onlyFields(const CloudMap &data, const QSet<QString> &allowed) {
    for (const auto &e : data)
        if (!allowed.contains(e.first)) return false;
    return true;
}

bool isCountOrNull(const CloudValue *v) {
    return !v || v->type() == CloudValue::Type::Null || (v->isNumber() && v->toDouble() >= 0);
}

bool isTimeOrNull(const CloudValue *v) { return !v || v->type() == CloudValue::Type::Null || isTime(v); }

// A published document as other people's apps show and sort it: its size within the
// collection's bound, and the fields they read of the kind they read them as. A field the app
// leaves out is left out; one nobody reads is covered by the size alone.
bool isPublishable(const Collection &c, const CloudMap &doc) {
    if (c.maxBytes && platform::cloud::detail::ValueCodec::encodeMap(doc).size() > c.maxBytes) return false;
    static const char *const ids[] = {"userId", "user_id", "uid", "ownerId", "ownerUid", "creatorId", "avatarId"};
    static const char *const names[] = {"name", "creatorName", "avatarName", "userName", "displayName", "artist"};
    static const char *const titles[] = {"title"};
    static const char *const times[] = {"createdAt", "updatedAt", "publishedAt", "updated_at", "created_at"};
    static const char *const counts[] = {"likeCount", "commentCount", "commentsCount", "followersCount", "viewCount",
                                         "playCount", "shareCount"};
    static const char *const urls[] = {"imageUrl", "photoUrl", "musicUrl", "audioUrl", "videoUrl", "thumbnailUrl", "artworkUrl", "coverUrl"};
    const auto field = [&](const char *key) { return doc.find(QString::fromLatin1(key)); };
    for (const char *k : ids)
        if (!maybeTextUpTo(field(k), kIdMax)) return false;
    for (const char *k : names)
        if (!maybeTextUpTo(field(k), kNameMax)) return false;
    for (const char *k : titles)
        if (!maybeTextUpTo(field(k), kTitleMax)) return false;
    for (const char *k : times)
        if (!isTimeOrNull(field(k))) return false;
    for (const char *k : counts)
        if (!isCountOrNull(field(k))) return false;
    for (const Counter &k : c.counters)
        if (k.field && !isCountOrNull(field(k.field))) return false;
    for (const char *k : urls)
        if (!maybeTextUpTo(field(k), kUrlMax)) return false;
    return true;
}

// A picture others are shown of `uid`: none, or a link into their own storage here.
bool isOwnPicture(const LinkOwner &linkOwner, const QString &uid, const QString &link) {
    return link.trimmed().isEmpty() || (linkOwner && !uid.isEmpty() && linkOwner(link) == uid);
}

bool speaksForProduct(const CloudValue *name) {
    return name && name->type() == CloudValue::Type::String && ReservedNames::speaksForProduct(name->toString());
}

// The names (and, with `pictures`, the pictures) a document shows its writer by, where the
// write sets or changes them: no name that speaks for the product, no picture but one of the
// writer's own storage. What was stored before is left as it was.
bool isOwnLikeness(const LinkOwner &linkOwner, const QString &uid, const CloudMap *before, const CloudMap &after, bool pictures) {
    const auto changed = [&](const char *key) -> const CloudValue * {
        const CloudValue *now = after.find(QString::fromLatin1(key));
        return now && !sameValue(before ? before->find(QString::fromLatin1(key)) : nullptr, now) ? now : nullptr;
    };
    for (const char *key : platform::cloud::kDisplayNameFields)
        if (speaksForProduct(changed(key))) return false;
    if (pictures)
        for (const char *key : {"imageUrl", "photoUrl"})
            if (const CloudValue *now = changed(key);
                now && now->type() == CloudValue::Type::String && !isOwnPicture(linkOwner, uid, now->toString()))
                return false;
    return true;
}

// The documents of one commit, as it finds them and as it leaves them.
class Commit {
public:
    Commit(const AccessRules::Lookup &lookup, const std::vector<Write> &writes) : writes(writes), _lookup(lookup) {}
    const std::vector<Write> &writes;

    const Write *find(const QString &path) const {
        for (const Write &w : writes)
            if (w.path == path) return &w;
        return nullptr;
    }
    // The document as the commit leaves it; nullopt: missing then.
    std::optional<CloudMap> after(const QString &path) const {
        if (const Write *w = find(path)) return w->after ? std::optional<CloudMap>(*w->after) : std::nullopt;
        return stored(path);
    }
    std::optional<CloudMap> stored(const QString &path) const {
        if (const Write *w = find(path)) return w->before ? std::optional<CloudMap>(*w->before) : std::nullopt;
        const auto doc = _lookup ? _lookup(path) : nullptr;
        return doc ? std::optional<CloudMap>(doc->data) : std::nullopt;
    }

private:
    const AccessRules::Lookup &_lookup;
};

// +1 for an entry the commit makes, -1 for one it takes away, 0 otherwise.
int madeOrGone(const Write &w) { return !w.before && w.after ? 1 : w.before && !w.after ? -1 : 0; }

// "<top>/<doc>": what the source fields of a feed post name, empty when they name nothing.
QString sourceOf(const CloudMap &post) {
    const QString collection = textOf(post.find(QStringLiteral("sourceCollection")));
    const QString id = textOf(post.find(QStringLiteral("sourceId")));
    if (collection.isEmpty() || id.isEmpty() || collection.contains(u'/') || id.contains(u'/')) return {};
    return collection + u'/' + id;
}

// How far the writer's own entries of the kind this commit makes or takes away move the
// counter of `docPath` (whose stored data is `doc`).
int counted(const QString &uid, const QString &docPath, const CloudMap &doc, Counts counts, const Commit &commit) {
    const QStringList d = docPath.split(u'/');
    const QString source = d[0] == QLatin1String("quarn_feed_posts") ? sourceOf(doc) : QString();
    int sum = 0;
    for (const Write &w : commit.writes) {
        const int sign = madeOrGone(w);
        if (!sign) continue;
        const QStringList t = w.path.split(u'/');
        if (t.size() != 4) continue;
        const QString parent = t[0] + u'/' + t[1];
        const CloudMap &entry = w.after ? *w.after : *w.before;
        bool match = false;
        switch (counts) {
        case Counts::None: break;
        case Counts::Likes: match = parent == docPath && t[2] == QLatin1String("likes") && t[3] == uid; break;
        case Counts::StoryLikes: match = parent == docPath && t[2] == QLatin1String("liked_by") && t[3] == uid; break;
        case Counts::Follows:
            match = t[0] == QLatin1String("followers") && d[0] == QLatin1String("avatars") && t[1] == d[1] &&
                      t[2] == QLatin1String("users") && t[3] == uid;
            break;
        case Counts::Comments:
            match = (parent == docPath || (!source.isEmpty() && parent == source)) && t[2] == QLatin1String("comments") &&
                      isText(entry.find(QStringLiteral("creatorId")), uid);
            break;
        }
        if (match) sum += sign;
    }
    return sum;
}

// Another person's change to a shared document: nothing but its counters, each by one, never
// below nothing, and each with the entry it counts in the same commit.
bool isCountedStep(const QString &uid, const QString &path, const Collection &c, const CloudMap &before, const CloudMap &after,
                   const Commit &commit) {
    for (const QString &key : fieldsOf(&before, &after)) {
        const CloudValue *was = before.find(key), *now = after.find(key);
        if (sameValue(was, now)) continue;
        const Counter *counter = nullptr;
        for (const Counter &k : c.counters)
            if (k.field && key == QLatin1String(k.field)) counter = &k;
        if (!counter || !isCount(now)) return false;
        if (was && was->type() != CloudValue::Type::Integer) return false;
        const std::int64_t step = now->toInt() - integerOr(was, 0);
        if ((step != 1 && step != -1) || counted(uid, path, before, counter->counts, commit) != step) return false;
    }
    return true;
}

// An entry's parent: "<top>/<doc>", there once the commit is done.
bool parentExists(const QStringList &s, const Commit &commit) { return bool(commit.after(s[0] + u'/' + s[1])); }

// "<top>/<doc>/likes/<uid>": exactly {userId, likedAt}, written and removed by that person alone.
bool mayWriteLike(const QString &uid, const QStringList &s, const CloudMap *after, const Commit &commit) {
    if (s[3] != uid) return false;
    if (!after) return true;
    static const QSet<QString> fields{QStringLiteral("userId"), QStringLiteral("likedAt")};
    return after->size() == 2 && onlyFields(*after, fields) && isText(after->find(QStringLiteral("userId")), uid) &&
           isTime(after->find(QStringLiteral("likedAt"))) && parentExists(s, commit);
}

// "<top>/<doc>/liked_by/<uid>": exactly {timestamp}, that person's alone.
bool mayWriteStoryLike(const QString &uid, const QStringList &s, const CloudMap *after, const Commit &commit) {
    if (s[3] != uid) return false;
    if (!after) return true;
    return after->size() == 1 && isTime(after->find(QStringLiteral("timestamp"))) && parentExists(s, commit);
}

const QSet<QString> &commentFields() {
    static const QSet<QString> fields{
        QStringLiteral("creatorId"),         QStringLiteral("creatorName"), QStringLiteral("creatorAvatarUrl"),
        QStringLiteral("creatorAvatarId"),   QStringLiteral("creatorAvatarName"), QStringLiteral("text"),
        QStringLiteral("createdAt"),         QStringLiteral("likesCount"), QStringLiteral("likes"),
        QStringLiteral("parentCommentId"),   QStringLiteral("replyCount")};
    return fields;
}

// One field of a comment, by its kind; absent is judged by the caller.
bool validCommentField(const QString &key, const CloudValue *v) {
    if (!v) return key != QLatin1String("creatorId") && key != QLatin1String("text") && key != QLatin1String("createdAt");
    if (key == QLatin1String("creatorId")) return textUpTo(v, kIdMax) && !v->toString().isEmpty();
    if (key == QLatin1String("text")) return textUpTo(v, platform::cloud::kCommentTextMax);
    if (key == QLatin1String("creatorName")) return textUpTo(v, kNameMax);
    if (key == QLatin1String("creatorAvatarName")) return maybeTextUpTo(v, kNameMax);
    if (key == QLatin1String("creatorAvatarUrl")) return maybeTextUpTo(v, kUrlMax);
    if (key == QLatin1String("creatorAvatarId") || key == QLatin1String("parentCommentId")) return maybeTextUpTo(v, kIdMax);
    if (key == QLatin1String("createdAt")) return isTime(v);
    if (key == QLatin1String("likesCount") || key == QLatin1String("replyCount")) return isCount(v);
    if (key == QLatin1String("likes")) return isUidList(v);
    return false;
}

QSet<QString> likersOf(const CloudMap *data) {
    QSet<QString> out;
    const CloudValue *likes = data ? data->find(QStringLiteral("likes")) : nullptr;
    if (likes && likes->isArray())
        for (const CloudValue &v : likes->toArray())
            if (v.type() == CloudValue::Type::String) out.insert(v.toString());
    return out;
}

// The name and picture a comment shows are its author's own: an avatar of theirs (its public
// copy, or the one their own tree held before this commit and that names nobody else), with that
// avatar's name and picture, the picture a link into their own storage and no name one that
// speaks for the product. A comment naming no avatar shows no picture, and "Anonymous" or the
// name their own record held before this commit: what one commit writes into the writer's own
// tree is not yet theirs to be shown by (a copy of another's avatar, another's name).
bool authorIsOwn(const LinkOwner &linkOwner, const QString &uid, const CloudMap &comment, const Commit &commit) {
    const QString avatarId = textOf(comment.find(QStringLiteral("creatorAvatarId")));
    const QString picture = textOf(comment.find(QStringLiteral("creatorAvatarUrl")));
    const QString avatarName = textOf(comment.find(QStringLiteral("creatorAvatarName")));
    const QString name = textOf(comment.find(QStringLiteral("creatorName")));
    if (!isOwnPicture(linkOwner, uid, picture)) return false;
    if (ReservedNames::speaksForProduct(name) || ReservedNames::speaksForProduct(avatarName)) return false;
    // A name that is not an avatar's is "Anonymous" or the one the person's own record gives.
    const auto ownName = [&] {
        if (name.isEmpty() || name == QLatin1String(platform::cloud::kAnonymousName)) return true;
        const auto person = commit.stored(QStringLiteral("users/") + uid);
        return person && name == platform::cloud::displayNameOf(*person);
    };
    if (avatarId.isEmpty()) return picture.isEmpty() && avatarName.isEmpty() && ownName();
    if (avatarId.contains(u'/')) return false;
    std::vector<CloudMap> copies;
    if (auto published = commit.after(QStringLiteral("avatars/") + avatarId)) {
        if (ownerOf(*published) != uid) return false;
        copies.push_back(std::move(*published));
    }
    if (auto own = commit.stored(QStringLiteral("users/%1/avatars/%2").arg(uid, avatarId))) {
        const QString owner = ownerOf(*own);
        if (!owner.isEmpty() && owner != uid) return false;
        copies.push_back(std::move(*own));
    }
    for (const CloudMap &a : copies) {
        const QString its = textOf(a.find(QStringLiteral("name")));
        const QString image = textOf(a.find(QStringLiteral("imageUrl")));
        const QString photo = textOf(a.find(QStringLiteral("photoUrl")));
        if (!avatarName.isEmpty() && avatarName != its) continue;
        if (!picture.isEmpty() && picture != image && picture != photo) continue;
        if (its.isEmpty() ? !ownName() : name != its) continue;
        return true;
    }
    return false;
}

// How far the writer's replies to the comment at `path` that this commit makes or takes away
// move its "replyCount".
int countedReplies(const QString &uid, const QStringList &s, const Commit &commit) {
    int sum = 0;
    for (const Write &w : commit.writes) {
        const int sign = madeOrGone(w);
        const QStringList t = w.path.split(u'/');
        if (!sign || t.size() != 4 || t[0] != s[0] || t[1] != s[1] || t[2] != s[2]) continue;
        const CloudMap &entry = w.after ? *w.after : *w.before;
        if (isText(entry.find(QStringLiteral("creatorId")), uid) && isText(entry.find(QStringLiteral("parentCommentId")), s[3]))
            sum += sign;
    }
    return sum;
}

// "<top>/<doc>/comments/<id>": made and removed by its author, with a comment's fields and its
// author's own name and picture, under a document that exists (a reply under a comment that
// does); anyone may put their own like on it or take it off, and count their own reply.
bool mayWriteComment(const LinkOwner &linkOwner, const QString &uid, const Collection &c, const QStringList &s, const CloudMap *before,
                     const CloudMap *after, const Commit &commit) {
    const QString creator = QStringLiteral("creatorId");
    if (!before) {
        if (!after || c.commentsByServer || !onlyFields(*after, commentFields())) return false;
        for (const QString &key : commentFields())
            if (!validCommentField(key, after->find(key))) return false;
        const QString parentComment = textOf(after->find(QStringLiteral("parentCommentId")));
        if (!parentComment.isEmpty() &&
            (parentComment.contains(u'/') || !commit.after(s[0] + u'/' + s[1] + QStringLiteral("/comments/") + parentComment)))
            return false;
        return isText(after->find(creator), uid) && likersOf(after).isEmpty() &&
               integerOr(after->find(QStringLiteral("likesCount")), 0) == 0 &&
               integerOr(after->find(QStringLiteral("replyCount")), 0) == 0 && parentExists(s, commit) && authorIsOwn(linkOwner, uid, *after, commit);
    }
    const bool author = isText(before->find(creator), uid);
    if (!after) return author;
    if (!onlyFields(*after, commentFields()) || !sameValue(before->find(creator), after->find(creator))) return false;
    bool authorChanged = false;
    for (const QString &key : fieldsOf(before, after)) {
        const CloudValue *was = before->find(key), *now = after->find(key);
        if (sameValue(was, now)) continue;
        if (!validCommentField(key, now)) return false;
        if (key == QLatin1String("likes")) {
            const QSet<QString> a = likersOf(before), b = likersOf(after);
            if ((a - b) + (b - a) != QSet<QString>{uid}) return false;
        } else if (key == QLatin1String("likesCount")) {
            if (integerOr(now, -1) != likersOf(after).size()) return false;
        } else if (key == QLatin1String("replyCount")) {
            const std::int64_t step = now->toInt() - integerOr(was, 0);
            if ((step != 1 && step != -1) || countedReplies(uid, s, commit) != step) return false;
        } else if (!author) {
            return false;
        } else {
            authorChanged = authorChanged || key.startsWith(QLatin1String("creator"));
        }
    }
    return !authorChanged || authorIsOwn(linkOwner, uid, *after, commit);
}

bool isParticipant(const CloudMap &conversation, const QString &uid) {
    const CloudValue *people = conversation.find(QStringLiteral("participantUserIds"));
    if (!people || !people->isArray()) return false;
    for (const CloudValue &v : people->toArray())
        if (isText(&v, uid)) return true;
    return false;
}

} // namespace

CloudMap AccessRules::readersOf(const CloudMap &doc) {
    CloudMap kept;
    for (const char *field : platform::cloud::kOwnerFields)
        if (const CloudValue *v = doc.find(QString::fromLatin1(field))) kept.insert(QString::fromLatin1(field), *v);
    if (const CloudValue *people = doc.find(QStringLiteral("participantUserIds"))) kept.insert(QStringLiteral("participantUserIds"), *people);
    if (isPrivateProfile(doc)) kept.insert(QStringLiteral("profileSettings"), CloudMap{{QStringLiteral("privateProfile"), true}});
    return kept;
}

bool AccessRules::deletionNeedsLastState(const QString &path) const {
    if (_open) return false;
    const QStringList s = path.split(QLatin1Char('/'));
    if (s.size() < 2 || isUsers(s)) return false;
    const Kind kind = collectionOf(s[0]).kind;
    return kind == Kind::Owned || kind == Kind::OwnedShared || kind == Kind::Participants;
}

bool AccessRules::mayReadDeletion(const QString &uid, const QString &path, const CloudMap *lastTop) const {
    if (_open) return !uid.isEmpty();
    if (uid.isEmpty()) return false;
    const QStringList s = path.split(QLatin1Char('/'));
    if (s.size() < 2) return false;
    if (isUsers(s)) return s[1] == uid;
    const Collection &c = collectionOf(s[0]);
    switch (c.kind) {
    case Kind::Private: return false;
    case Kind::Shared: return true;
    case Kind::Keyed: return s[1] == uid;
    case Kind::Followers: {
        if (s.size() != 4) return false;
        if (s[3] == uid) return true;
        const auto avatar = _lookup ? _lookup(QStringLiteral("avatars/") + s[1]) : nullptr;
        return avatar && ownerOf(avatar->data) == uid;
    }
    case Kind::Participants:
    case Kind::Owned:
    case Kind::OwnedShared: break;
    }
    // A top document's deletion goes to those who could read it, as it last was; even its id is
    // not told to anyone else (a draft's, a conversation's).
    if (s.size() == 2) return lastTop ? mayRead(uid, path, *lastTop) : c.kind == Kind::OwnedShared;
    // An entry's goes to those who may read it, as the parent that is still there says, or as
    // it last was when it went too.
    if (const std::optional<bool> byPath = mayReadPath(uid, path)) return *byPath;
    const auto stored = _lookup ? _lookup(s[0] + u'/' + s[1]) : nullptr;
    const CloudMap *top = stored ? &stored->data : lastTop;
    const bool comment = s.size() == 4 && c.comments && s[2] == QLatin1String("comments");
    if (!top) return c.kind == Kind::OwnedShared && comment;
    if (c.kind == Kind::Participants) return isParticipant(*top, uid);
    if (comment) return !isPrivateProfile(*top) || ownerOf(*top) == uid;
    return ownerOf(*top) == uid;
}

QString AccessRules::onlyReaderOf(const QString &path) const {
    if (_open) return {};
    if (path.startsWith(QLatin1String("users/"))) {
        const qsizetype end = path.indexOf(QLatin1Char('/'), 6);
        return path.mid(6, end < 0 ? -1 : end - 6);
    }
    // The person the path names, where it names one: the key of a keyed document, a like's liker.
    const QStringList s = path.split(QLatin1Char('/'));
    if (s.size() < 2) return {};
    const Collection &c = collectionOf(s[0]);
    QString named;
    if (c.kind == Kind::Keyed) named = s[1];
    else if (c.kind == Kind::OwnedShared && s.size() == 4 && ((c.likes && s[2] == QLatin1String("likes")) || (c.likedBy && s[2] == QLatin1String("liked_by"))))
        named = s[3];
    // Theirs alone as the read rules say: they may read it and someone who is nobody may not.
    if (named.isEmpty() || mayReadPath(named, path) != std::optional<bool>(true) ||
        mayReadPath(kAnyoneElse, path) != std::optional<bool>(false))
        return {};
    return named;
}

QString AccessRules::onlyReaderOf(const QString &path, const CloudMap &data) const {
    if (QString byPath = onlyReaderOf(path); !byPath.isEmpty() || _open) return byPath;
    const QStringList s = path.split(QLatin1Char('/'));
    if (s.size() < 2) return {};
    // Only where one owner's field decides: a conversation's or a follow's readers are several.
    const Kind kind = collectionOf(s[0]).kind;
    if (kind != Kind::Owned && kind != Kind::OwnedShared) return {};
    QString owner;
    if (s.size() == 2) {
        owner = ownerOf(data);
    } else if (const auto top = _lookup ? _lookup(s[0] + QLatin1Char('/') + s[1]) : nullptr) {
        owner = ownerOf(top->data);
    }
    if (owner.isEmpty() || !mayRead(owner, path, data) || mayRead(kAnyoneElse, path, data)) return {};
    // Nor anyone the document itself names (a comment's author under a private profile).
    for (const QString &named : {ownerOf(data), textOf(data.find(QStringLiteral("creatorId")))})
        if (!named.isEmpty() && named != owner && mayRead(named, path, data)) return {};
    return owner;
}

std::optional<bool> AccessRules::mayReadPath(const QString &uid, const QString &path) const {
    if (uid.isEmpty()) return false;
    if (_open) return true;
    if (const auto own = ownTreeOf(path)) return *own == uid;
    const QStringList s = path.split(QLatin1Char('/'));
    if (s.size() < 2) return false;
    if (isUsers(s)) return s[1] == uid;
    const Collection &c = collectionOf(s[0]);
    switch (c.kind) {
    case Kind::Private: return false;
    case Kind::Shared: return true;
    case Kind::Keyed: return s[1] == uid;
    case Kind::Followers:
        if (s.size() != 4 || s[2] != QLatin1String("users")) return false;
        if (s[3] == uid) return true;
        break;  // the avatar's owner: asked of its document
    case Kind::OwnedShared:
        // An avatar, and what hangs under it, follows its profile's privacy.
        if (s[0] == QLatin1String("avatars") && (s.size() == 2 || (s.size() == 4 && s[2] == QLatin1String("comments")))) break;
        if (s.size() == 2) return true;
        if (s.size() == 4 && c.comments && s[2] == QLatin1String("comments")) return true;
        if (s.size() == 4 && ((c.likes && s[2] == QLatin1String("likes")) || (c.likedBy && s[2] == QLatin1String("liked_by"))))
            return s[3] == uid;
        break;  // anything else under it is its owner's
    case Kind::Participants:
    case Kind::Owned: break;
    }
    return std::nullopt;
}

bool AccessRules::mayRead(const QString &uid, const QString &path, const CloudMap &data) const {
    if (const std::optional<bool> byPath = mayReadPath(uid, path)) return *byPath;
    const QStringList s = path.split(QLatin1Char('/'));
    const Kind kind = collectionOf(s[0]).kind;
    if (kind == Kind::Followers) {
        const auto avatar = _lookup ? _lookup(QStringLiteral("avatars/") + s[1]) : nullptr;
        return avatar && ownerOf(avatar->data) == uid;
    }
    if (s.size() == 2 && s[0] == QLatin1String("avatars")) return !isPrivateProfile(data) || ownerOf(data) == uid;
    if (kind == Kind::Participants && s.size() == 2) return isParticipant(data, uid);
    // A sub-collection's document is read with its top document.
    if (s.size() > 2) {
        const auto top = _lookup ? _lookup(s[0] + QLatin1Char('/') + s[1]) : nullptr;
        if (kind == Kind::Participants) return top && isParticipant(top->data, uid);
        if (s.size() == 4 && s[0] == QLatin1String("avatars") && s[2] == QLatin1String("comments")) {
            // A private profile's thread is its owner's, and each comment its author's too.
            if (!top || !isPrivateProfile(top->data)) return true;
            return ownerOf(top->data) == uid || isText(data.find(QStringLiteral("creatorId")), uid);
        }
        return top && ownerOf(top->data) == uid;
    }
    return ownerOf(data) == uid;
}

bool AccessRules::mayCommit(const QString &uid, const std::vector<Write> &writes) const {
    if (uid.isEmpty()) return false;
    if (_open) return true;
    for (const Write &w : writes)
        if (!mayWriteOne(uid, w, writes)) return false;
    return true;
}

bool AccessRules::mayWriteOne(const QString &uid, const Write &w, const std::vector<Write> &writes) const {
    // Below a person's own record, the path alone tells (the most common write): read by them only.
    if (const auto own = ownTreeOf(w.path); own && w.path.size() > 6 + own->size()) return *own == uid;
    const QStringList s = w.path.split(QLatin1Char('/'));
    if (s.size() < 2) return false;
    const CloudMap *before = w.before, *after = w.after;
    // What the person may not read they may not write either: a write's answer would tell them
    // what is there.
    if (before && !mayRead(uid, w.path, *before)) return false;
    // A person's own record names them on their comments.
    if (isUsers(s)) return s[1] == uid && (s.size() != 2 || !after || isOwnLikeness(_linkOwner, uid, before, *after, false));
    const Commit commit(_lookup, writes);
    const Collection &c = collectionOf(s[0]);
    switch (c.kind) {
    case Kind::Private:
    case Kind::Shared:
    case Kind::Participants: return false;
    case Kind::Keyed: return s[1] == uid;
    case Kind::Followers: {
        if (s.size() != 4 || s[2] != QLatin1String("users") || s[3] != uid) return false;
        if (!after) return true;
        static const QSet<QString> fields{QStringLiteral("userId"), QStringLiteral("followedAt")};
        return after->size() == 2 && onlyFields(*after, fields) && isText(after->find(QStringLiteral("userId")), uid) &&
               isTime(after->find(QStringLiteral("followedAt"))) && bool(commit.after(QStringLiteral("avatars/") + s[1]));
    }
    case Kind::Owned:
    case Kind::OwnedShared: break;
    }
    if (s.size() > 2) {
        // The entries a Part defines under another's document keep their own rules, for the
        // owner too (a like in someone else's name is a forgery wherever it sits).
        if (s.size() == 4 && c.likes && s[2] == QLatin1String("likes")) return mayWriteLike(uid, s, after, commit);
        if (s.size() == 4 && c.likedBy && s[2] == QLatin1String("liked_by")) return mayWriteStoryLike(uid, s, after, commit);
        if (s.size() == 4 && c.comments && s[2] == QLatin1String("comments")) return mayWriteComment(_linkOwner, uid, c, s, before, after, commit);
        const auto top = _lookup ? _lookup(s[0] + QLatin1Char('/') + s[1]) : nullptr;
        return top && ownerOf(top->data) == uid;
    }
    if (before && ownerOf(*before) != uid)
        return after && c.kind == Kind::OwnedShared && isCountedStep(uid, w.path, c, *before, *after, commit);
    // Another person's counted step is judged by its counters alone: a document stored before
    // these bounds still takes their likes.
    if (!after) return true;
    if (ownerOf(*after) != uid || (c.kind == Kind::OwnedShared && !isPublishable(c, *after))) return false;
    // An avatar is what others see a person by, in their inbox and under their comments.
    return s[0] != QLatin1String("avatars") || isOwnLikeness(_linkOwner, uid, before, *after, true);
}

} // namespace qh::server
