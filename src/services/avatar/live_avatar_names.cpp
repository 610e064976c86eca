/*
 * Keeps a bounded table of avatar names for the signed-in person, filled from the shared avatar
 * documents. load reads names in groups once, while a Follower listens to single documents; both
 * pass what they get to _remember, which stores a usable name or forgets the avatar. Followers
 * share the table, and each reports through its callback only what is news to it.
 */
#include "services/avatar/live_avatar_names.h"

#include <QList>

#include "base/cloud/app_cloud.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/field_path.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/registry/process_instance.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {

// The signed-in person's; dropped at sign-out.
struct AvatarNameCache {
    QHash<QString, QString> names;
    // Holds the same ids as names, once each. Code that changes one must change the other, or the
    // trimming in remember would miss entries or remove ones that are already gone.
    QList<QString> order;  // oldest first
};

AvatarNameCache &cache() { return *platform::personState<AvatarNameCache>(); }

} // namespace

// Ids become one segment of a document path: an empty one names no document, and one with a slash
// would point at a different level.
bool LiveAvatarNames::isFollowable(const QString &avatarId) { return !avatarId.isEmpty() && !avatarId.contains(u'/'); }

QStringList LiveAvatarNames::_ids(const QStringList &values) {
    QStringList ids;
    for (const QString &id : values)
        if (isFollowable(id) && !ids.contains(id)) ids << id;
    return ids;
}

std::optional<QString> LiveAvatarNames::name(const QString &avatarId) {
    const auto it = cache().names.constFind(avatarId);
    if (it == cache().names.constEnd()) return std::nullopt;
    return *it;
}

void LiveAvatarNames::remember(const QString &avatarId, const QString &name) {
    AvatarNameCache &c = cache();
    // Moves a known id to the young end. With the order a, b, remembering a again gives b, a, so b
    // is dropped first. Looking a name up does not count as use.
    if (c.names.contains(avatarId)) c.order.removeOne(avatarId);
    c.names.insert(avatarId, name);
    c.order.append(avatarId);
    while (c.order.size() > CacheLimit) c.names.remove(c.order.takeFirst());
}

void LiveAvatarNames::forget(const QString &avatarId) {
    if (cache().names.remove(avatarId)) cache().order.removeOne(avatarId);
}

void LiveAvatarNames::_remember(const cloud::DocumentSnapshot &doc) {
    // A missing document, a name that is not a string and an empty name are treated alike: the old
    // name is forgotten instead of staying on as stale.
    const cloud::CloudValue *value = doc.exists() ? doc.data().find(QStringLiteral("name")) : nullptr;
    if (value && value->type() == cloud::CloudValue::Type::String && !value->toString().isEmpty())
        remember(doc.id(), value->toString());
    else
        forget(doc.id());
}

QCoro::Task<> LiveAvatarNames::load(QStringList avatarIds) {
    const QStringList ids = _ids(avatarIds);
    cloud::CloudDb *db = AppCloud::db();
    if (!db) co_return;
    // Split up because an "in" query accepts only a limited number of values.
    for (qsizetype start = 0; start < ids.size(); start += GroupSize) {
        const QStringList group = ids.mid(start, GroupSize);
        cloud::CloudArray wanted;
        for (const QString &id : group) wanted.push_back(cloud::CloudValue(id));
        try {
            const auto query = db->collection(QStringLiteral("avatars")).where(cloud::FieldPath::documentId(), QStringLiteral("in"), cloud::CloudValue(wanted));
            const cloud::QuerySnapshot found = co_await query.get();
            // Documents that no longer exist are simply absent from the result, so the whole group
            // is cleared before the found ones are stored again. This comes after the wait, so a
            // failed query has cleared nothing.
            for (const QString &id : group) forget(id);
            for (const cloud::DocumentSnapshot &doc : found.docs()) _remember(doc);
        } catch (const std::exception &) {
            // A failing group keeps its names.
        }
    }
}

LiveAvatarNames::Follower::Follower(std::function<void()> onSnapshot) : _onSnapshot(std::move(onSnapshot)) {}

LiveAvatarNames::Follower::~Follower() { *_alive = false; }

QStringList LiveAvatarNames::Follower::followed() const {
    QStringList ids;
    for (const auto &[id, _] : _listeners) ids << id;
    return ids;
}

// Makes the followed set equal to the given ids: listeners for other ids end, those still wanted
// run on undisturbed, and only new ids get a listener. An empty list stops them all.
void LiveAvatarNames::Follower::follow(const QStringList &avatarIds) {
    const QStringList wanted = _ids(avatarIds);
    for (auto it = _listeners.begin(); it != _listeners.end();) {
        if (wanted.contains(it->first)) {
            ++it;
        } else {
            // Must come before the erase below, because it->first lives in the entry that the
            // erase destroys.
            _seen.erase(it->first);
            it = _listeners.erase(it);
        }
    }
    cloud::CloudDb *db = AppCloud::db();
    // The unwanted listeners are already gone at this point; without a database only the adding is
    // left out.
    if (!db) return;
    for (const QString &id : wanted) {
        if (_listeners.count(id)) continue;
        std::weak_ptr<bool> alive = _alive;
        // The name this follower's output last showed: a snapshot that brings it again (the
        // listener's first, for a name already read) changes nothing and is not passed on. An id
        // with no name yet passes every answer on, since that answer is the first word on it.
        // Each follower keeps its own, so every one hears a rename another already put in the table.
        _seen[id] = LiveAvatarNames::name(id);
        auto registration = db->collection(QStringLiteral("avatars")).doc(id).onSnapshot(
            [this, alive, id](const cloud::DocumentSnapshot &doc) {
                // alive is tested first because the second test reads a member, which is possible
                // only while the follower exists. The second test drops an answer for an id that
                // is no longer followed.
                if (alive.expired() || !_listeners.count(id)) return;
                LiveAvatarNames::_remember(doc);
                const std::optional<QString> now = LiveAvatarNames::name(id);
                // With "Fox" last shown, another "Fox" is silent and "Wolf" is passed on. If the
                // document then loses its name, now is empty, same is false and that is passed on
                // too.
                const bool same = now && now == _seen[id];
                _seen[id] = now;
                if (!same && _onSnapshot) _onSnapshot();
            },
            [](const cloud::CloudException &) {});
        _listeners.emplace(id, std::make_unique<platform::Subscription>(std::move(registration)));
    }
}

} // namespace qh
