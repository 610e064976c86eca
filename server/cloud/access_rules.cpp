#include "server/cloud/access_rules.h"

#include <QSet>
#include <QStringList>

namespace qh::server {

namespace {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

enum class Kind { Private, Owned, OwnedShared, Shared, Keyed, Followers };

struct Collection {
    const char *name;
    Kind kind;
    // What another person may do to one of its documents: its counters, moved by one.
    const char *counters[3] = {};
    bool likes = false;           // "<doc>/likes/<uid>": one person's like
    bool likedBy = false;         // "<doc>/liked_by/<uid>": the same, as stories keep it
    bool comments = false;        // "<doc>/comments/<id>": anyone's comment, read by all
    bool commentsByServer = false;  // comments are added through the product server only
};

// The top-level collections the app reads and writes itself (beside "users/<uid>").
const Collection kCollections[] = {
    // Published things a link shows to anyone: read by all, written by their owner. Their
    // comment threads are public; a like is its liker's.
    {"avatars", Kind::OwnedShared, {"followersCount", "commentsCount"}, false, false, true},
    {"characters", Kind::OwnedShared, {"likes", "commentsCount"}, false, true, true},
    {"scenarios", Kind::OwnedShared, {"likes", "commentsCount"}, false, true, true},
    {"quarn_feed_posts", Kind::OwnedShared, {"commentCount"}, false, false, true, true},
    {"journals", Kind::OwnedShared, {"commentsCount"}, false, false, true},
    {"music", Kind::OwnedShared, {"likeCount", "commentCount"}, true, false, true},
    {"videos", Kind::OwnedShared, {"likeCount", "commentCount"}, true, false, true},
    // One person's records kept outside their folder.
    {"course_enrollments", Kind::Owned},
    {"generation_processes", Kind::Owned},
    {"task_id_mappings", Kind::Owned},
    {"social_post_drafts", Kind::Owned},
    {"conversations", Kind::Owned},
    // One document (or folder) per person, named by the uid.
    {"avatar_automation_subscriptions", Kind::Keyed},
    {"following", Kind::Keyed},
    // "followers/<avatar>/users/<uid>": the follower's own entry, seen by them and the avatar's owner.
    {"followers", Kind::Followers},
    // Set by the server, read by every app.
    {"site_config", Kind::Shared},
};

// The fields the app's documents name their owner in, in the order they are looked for.
const char *const kOwnerFields[] = {"userId", "user_id", "uid", "ownerId"};

const Collection kPrivate{"", Kind::Private};

const Collection &collectionOf(const QString &top) {
    for (const Collection &c : kCollections)
        if (top == QLatin1String(c.name)) return c;
    return kPrivate;
}

bool isUsers(const QStringList &s) { return s.size() >= 2 && s[0] == QLatin1String("users"); }

bool isText(const CloudValue *v, const QString &text) {
    return v && v->type() == CloudValue::Type::String && v->toString() == text;
}

std::int64_t integerOr(const CloudValue *v, std::int64_t fallback) {
    return v && v->type() == CloudValue::Type::Integer ? v->toInt() : fallback;
}

bool sameValue(const CloudValue *a, const CloudValue *b) { return a == b || (a && b && *a == *b); }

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

// Another person's change to a shared document: nothing but its counters, each by one.
bool isCounterStep(const Collection &c, const CloudMap &before, const CloudMap &after) {
    for (const QString &key : fieldsOf(&before, &after)) {
        const CloudValue *was = before.find(key), *now = after.find(key);
        if (sameValue(was, now)) continue;
        bool counter = false;
        for (const char *name : c.counters) counter = counter || (name && key == QLatin1String(name));
        if (!counter || !now || now->type() != CloudValue::Type::Integer) return false;
        if (was && was->type() != CloudValue::Type::Integer) return false;
        const std::int64_t step = now->toInt() - integerOr(was, 0);
        if (step < -1 || step > 1) return false;
    }
    return true;
}

// "<top>/<doc>/likes/<uid>": {userId, likedAt}, written and removed by that person alone.
bool mayWriteLike(const QString &uid, const QStringList &s, const CloudMap *after) {
    if (s[3] != uid) return false;
    if (!after) return true;
    static const QSet<QString> fields{QStringLiteral("userId"), QStringLiteral("likedAt")};
    return onlyFields(*after, fields) && isText(after->find(QStringLiteral("userId")), uid);
}

// "<top>/<doc>/liked_by/<uid>": {timestamp}, that person's alone.
bool mayWriteStoryLike(const QString &uid, const QStringList &s, const CloudMap *after) {
    static const QSet<QString> fields{QStringLiteral("timestamp")};
    return s[3] == uid && (!after || onlyFields(*after, fields));
}

const QSet<QString> &commentFields() {
    static const QSet<QString> fields{
        QStringLiteral("creatorId"),         QStringLiteral("creatorName"), QStringLiteral("creatorAvatarUrl"),
        QStringLiteral("creatorAvatarId"),   QStringLiteral("creatorAvatarName"), QStringLiteral("text"),
        QStringLiteral("createdAt"),         QStringLiteral("likesCount"), QStringLiteral("likes"),
        QStringLiteral("parentCommentId"),   QStringLiteral("replyCount")};
    return fields;
}

QSet<QString> likersOf(const CloudMap *data) {
    QSet<QString> out;
    const CloudValue *likes = data ? data->find(QStringLiteral("likes")) : nullptr;
    if (likes && likes->isArray())
        for (const CloudValue &v : likes->toArray())
            if (v.type() == CloudValue::Type::String) out.insert(v.toString());
    return out;
}

// "<top>/<doc>/comments/<id>": made and removed by its author; anyone may put their own like on
// it or take it off, and count a reply.
bool mayWriteComment(const QString &uid, const Collection &c, const CloudMap *before, const CloudMap *after) {
    const QString creator = QStringLiteral("creatorId");
    if (!before) {
        if (!after || c.commentsByServer) return false;
        return onlyFields(*after, commentFields()) && isText(after->find(creator), uid) && likersOf(after).isEmpty() &&
               integerOr(after->find(QStringLiteral("likesCount")), 0) == 0 &&
               integerOr(after->find(QStringLiteral("replyCount")), 0) == 0;
    }
    const bool author = isText(before->find(creator), uid);
    if (!after) return author;
    if (!onlyFields(*after, commentFields()) || !sameValue(before->find(creator), after->find(creator))) return false;
    for (const QString &key : fieldsOf(before, after)) {
        const CloudValue *was = before->find(key), *now = after->find(key);
        if (sameValue(was, now)) continue;
        if (key == QLatin1String("likes")) {
            const QSet<QString> a = likersOf(before), b = likersOf(after);
            if ((a - b) + (b - a) != QSet<QString>{uid}) return false;
        } else if (key == QLatin1String("likesCount")) {
            if (integerOr(now, -1) != likersOf(after).size()) return false;
        } else if (key == QLatin1String("replyCount")) {
            if (!now || now->type() != CloudValue::Type::Integer) return false;
            const std::int64_t step = now->toInt() - integerOr(was, 0);
            if (step < -1 || step > 1) return false;
        } else if (!author) {
            return false;
        }
    }
    return true;
}

} // namespace

QString AccessRules::ownerOf(const CloudMap &data) {
    for (const char *field : kOwnerFields) {
        const platform::cloud::CloudValue *v = data.find(QString::fromLatin1(field));
        if (v && v->type() == platform::cloud::CloudValue::Type::String) return v->toString();
    }
    return {};
}

bool AccessRules::mayReadDeletion(const QString &uid, const QString &path) const {
    if (_open) return !uid.isEmpty();
    if (uid.isEmpty()) return false;
    const QStringList s = path.split(QLatin1Char('/'));
    if (isUsers(s)) return s[1] == uid;
    const Kind kind = collectionOf(s[0]).kind;
    if (kind == Kind::Keyed) return s.size() >= 2 && s[1] == uid;
    return kind != Kind::Private;
}

QString AccessRules::onlyReaderOf(const QString &path) const {
    if (_open || !path.startsWith(QLatin1String("users/"))) return {};
    const qsizetype end = path.indexOf(QLatin1Char('/'), 6);
    return path.mid(6, end < 0 ? -1 : end - 6);
}

std::optional<bool> AccessRules::mayReadPath(const QString &uid, const QString &path) const {
    if (uid.isEmpty()) return false;
    if (_open) return true;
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
        if (s.size() == 2 && s[0] == QLatin1String("avatars")) break;  // a private profile is its owner's
        if (s.size() == 2) return true;
        if (s.size() == 4 && c.comments && s[2] == QLatin1String("comments")) return true;
        if (s.size() == 4 && ((c.likes && s[2] == QLatin1String("likes")) || (c.likedBy && s[2] == QLatin1String("liked_by"))))
            return s[3] == uid;
        break;  // anything else under it is its owner's
    case Kind::Owned: break;
    }
    return std::nullopt;
}

bool AccessRules::mayRead(const QString &uid, const QString &path, const CloudMap &data) const {
    if (const std::optional<bool> byPath = mayReadPath(uid, path)) return *byPath;
    const QStringList s = path.split(QLatin1Char('/'));
    if (collectionOf(s[0]).kind == Kind::Followers) {
        const auto avatar = _lookup ? _lookup(QStringLiteral("avatars/") + s[1]) : nullptr;
        return avatar && ownerOf(avatar->data) == uid;
    }
    if (s.size() == 2 && s[0] == QLatin1String("avatars")) return !isPrivateProfile(data) || ownerOf(data) == uid;
    // A sub-collection's document is read with its top document.
    if (s.size() > 2) {
        const auto top = _lookup ? _lookup(s[0] + QLatin1Char('/') + s[1]) : nullptr;
        return top && ownerOf(top->data) == uid;
    }
    return ownerOf(data) == uid;
}

bool AccessRules::mayWrite(const QString &uid, const QString &path, const CloudMap *before, const CloudMap *after) const {
    if (uid.isEmpty()) return false;
    if (_open) return true;
    const QStringList s = path.split(QLatin1Char('/'));
    if (s.size() < 2) return false;
    if (isUsers(s)) return s[1] == uid;
    const Collection &c = collectionOf(s[0]);
    switch (c.kind) {
    case Kind::Private:
    case Kind::Shared: return false;
    case Kind::Keyed: return s[1] == uid;
    case Kind::Followers: {
        if (s.size() != 4 || s[2] != QLatin1String("users") || s[3] != uid) return false;
        static const QSet<QString> fields{QStringLiteral("userId"), QStringLiteral("followedAt")};
        return !after || (onlyFields(*after, fields) && isText(after->find(QStringLiteral("userId")), uid));
    }
    case Kind::Owned:
    case Kind::OwnedShared: break;
    }
    if (s.size() > 2) {
        // The entries a Part defines under another's document keep their own rules, for the
        // owner too (a like in someone else's name is a forgery wherever it sits).
        if (s.size() == 4 && c.likes && s[2] == QLatin1String("likes")) return mayWriteLike(uid, s, after);
        if (s.size() == 4 && c.likedBy && s[2] == QLatin1String("liked_by")) return mayWriteStoryLike(uid, s, after);
        if (s.size() == 4 && c.comments && s[2] == QLatin1String("comments")) return mayWriteComment(uid, c, before, after);
        const auto top = _lookup ? _lookup(s[0] + QLatin1Char('/') + s[1]) : nullptr;
        return top && ownerOf(top->data) == uid;
    }
    if (before && ownerOf(*before) != uid) return after && c.kind == Kind::OwnedShared && isCounterStep(c, *before, *after);
    return !after || ownerOf(*after) == uid;
}

} // namespace qh::server
