#include "services/avatar/live_avatar_names.h"

#include <QList>

#include "app/cloud/app_cloud.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/registry/process_instance.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {

// The signed-in person's; dropped at sign-out.
struct AvatarNameCache {
    QHash<QString, QString> names;
    QList<QString> order;  // oldest first
};

AvatarNameCache &cache() { return *platform::personState<AvatarNameCache>(); }

std::optional<QString> nameIn(const cloud::DocumentSnapshot &doc) {
    if (!doc.exists()) return std::nullopt;
    const cloud::CloudValue *value = doc.data().find(QStringLiteral("name"));
    if (!value || value->type() != cloud::CloudValue::Type::String) return std::nullopt;
    return value->toString();
}

} // namespace

bool LiveAvatarNames::isFollowable(const QString &avatarId) { return !avatarId.isEmpty() && !avatarId.contains(u'/'); }

std::optional<QString> LiveAvatarNames::name(const QString &avatarId) {
    const auto it = cache().names.constFind(avatarId);
    if (it == cache().names.constEnd()) return std::nullopt;
    return *it;
}

void LiveAvatarNames::remember(const QString &avatarId, const QString &name) {
    AvatarNameCache &c = cache();
    if (c.names.contains(avatarId)) c.order.removeOne(avatarId);
    c.names.insert(avatarId, name);
    c.order.append(avatarId);
    while (c.order.size() > CacheLimit) c.names.remove(c.order.takeFirst());
}

void LiveAvatarNames::forget(const QString &avatarId) {
    if (cache().names.remove(avatarId)) cache().order.removeOne(avatarId);
}

QCoro::Task<> LiveAvatarNames::load(QStringList avatarIds) {
    QStringList ids;
    for (const QString &id : avatarIds)
        if (isFollowable(id) && !ids.contains(id)) ids << id;
    cloud::CloudDb *db = AppCloud::db();
    if (!db) co_return;
    for (qsizetype start = 0; start < ids.size(); start += GroupSize) {
        const QStringList group = ids.mid(start, GroupSize);
        for (const QString &id : group) forget(id);
        try {
            for (const QString &id : group) {
                const cloud::DocumentSnapshot doc = co_await db->collection(QStringLiteral("avatars")).doc(id).get();
                if (const auto n = nameIn(doc)) remember(id, *n);
            }
        } catch (const std::exception &) {
            // A failing group is skipped.
        }
    }
}

LiveAvatarNames::Follower::Follower(std::function<void()> onChange) : _onChange(std::move(onChange)) {}

LiveAvatarNames::Follower::~Follower() { *_alive = false; }

QStringList LiveAvatarNames::Follower::followed() const {
    QStringList ids;
    for (const auto &[id, _] : _listeners) ids << id;
    return ids;
}

void LiveAvatarNames::Follower::follow(const QStringList &avatarIds) {
    QStringList wanted;
    for (const QString &id : avatarIds)
        if (isFollowable(id)) wanted << id;
    for (auto it = _listeners.begin(); it != _listeners.end();) {
        if (wanted.contains(it->first)) ++it;
        else it = _listeners.erase(it);
    }
    cloud::CloudDb *db = AppCloud::db();
    if (!db) return;
    for (const QString &id : wanted) {
        if (_listeners.count(id)) continue;
        std::weak_ptr<bool> alive = _alive;
        auto registration = db->collection(QStringLiteral("avatars")).doc(id).onSnapshot(
            [this, alive, id](const cloud::DocumentSnapshot &doc) {
                if (alive.expired()) return;
                const auto n = nameIn(doc);
                if (!n || LiveAvatarNames::name(id) == n) return;
                LiveAvatarNames::remember(id, *n);
                if (_onChange) _onChange();
            });
        _listeners.emplace(id, std::make_unique<cloud::ListenerRegistration>(std::move(registration)));
    }
}

} // namespace qh
