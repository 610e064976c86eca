#include "server/cloud/access_rules.h"

#include <QStringList>

namespace qh::server {

namespace {

using platform::cloud::CloudMap;

enum class Kind { Private, Owned, OwnedShared, Shared, Keyed };

struct Collection {
    const char *name;
    Kind kind;
};

// The top-level collections the app reads and writes itself (beside "users/<uid>").
constexpr Collection kCollections[] = {
    // Published things a link shows to anyone: read by all, written by their owner.
    {"avatars", Kind::OwnedShared},
    {"characters", Kind::OwnedShared},
    {"scenarios", Kind::OwnedShared},
    {"quarn_feed_posts", Kind::OwnedShared},
    {"journals", Kind::OwnedShared},
    {"music", Kind::OwnedShared},
    {"videos", Kind::OwnedShared},
    // One person's records kept outside their folder.
    {"course_enrollments", Kind::Owned},
    {"generation_processes", Kind::Owned},
    {"task_id_mappings", Kind::Owned},
    {"social_post_drafts", Kind::Owned},
    {"conversations", Kind::Owned},
    // One document per person, named by the uid.
    {"avatar_automation_subscriptions", Kind::Keyed},
    // Set by the server, read by every app.
    {"site_config", Kind::Shared},
};

// The fields the app's documents name their owner in, in the order they are looked for.
const char *const kOwnerFields[] = {"userId", "user_id", "uid", "ownerId"};

Kind kindOf(const QString &top) {
    for (const Collection &c : kCollections)
        if (top == QLatin1String(c.name)) return c.kind;
    return Kind::Private;
}

bool isUsers(const QStringList &s) { return s.size() >= 2 && s[0] == QLatin1String("users"); }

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
    const QStringList s = path.split(QLatin1Char('/'));
    if (isUsers(s)) return s[1] == uid;
    const Kind kind = kindOf(s[0]);
    if (kind == Kind::Keyed) return s.size() >= 2 && s[1] == uid;
    return kind != Kind::Private;
}

std::optional<bool> AccessRules::mayReadPath(const QString &uid, const QString &path) const {
    if (uid.isEmpty()) return false;
    if (_open) return true;
    const QStringList s = path.split(QLatin1Char('/'));
    if (s.size() < 2) return false;
    if (isUsers(s)) return s[1] == uid;
    switch (kindOf(s[0])) {
    case Kind::Private: return false;
    case Kind::Shared:
    case Kind::OwnedShared: return true;
    case Kind::Keyed: return s[1] == uid;
    case Kind::Owned: break;
    }
    return std::nullopt;
}

bool AccessRules::mayRead(const QString &uid, const QString &path, const CloudMap &data) const {
    if (const std::optional<bool> byPath = mayReadPath(uid, path)) return *byPath;
    const QStringList s = path.split(QLatin1Char('/'));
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
    const Kind kind = kindOf(s[0]);
    if (kind == Kind::Private || kind == Kind::Shared) return false;
    if (kind == Kind::Keyed) return s[1] == uid;
    if (s.size() > 2) {
        // Under another's document only one's own entry (a like, a follow: named by the uid).
        const auto top = _lookup ? _lookup(s[0] + QLatin1Char('/') + s[1]) : nullptr;
        return (top && ownerOf(top->data) == uid) || s.last() == uid;
    }
    if (before && ownerOf(*before) != uid) return false;
    return !after || ownerOf(*after) == uid;
}

} // namespace qh::server
