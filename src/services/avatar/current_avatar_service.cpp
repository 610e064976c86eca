#include "services/avatar/current_avatar_service.h"

#include <algorithm>
#include "platform/registry/registry.h"
#include "platform/log/output.h"
#include "app/cloud/app_cloud.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"

namespace qh {

CurrentAvatarService::CurrentAvatarService(QObject *parent) : QObject(parent) {}
CurrentAvatarService::~CurrentAvatarService() = default;

CurrentAvatarService &CurrentAvatarService::instance() {
    auto &registry = platform::Registry::instance();
    if (auto found = registry.tryFind<CurrentAvatarService>()) return *found;
    return *registry.put(std::make_shared<CurrentAvatarService>(), {.permanent = true});
}

QCoro::Task<bool> CurrentAvatarService::switchTo(AvatarOption option) {
    // Without the cloud side a switch can only fail, exactly as a signed-out one does.
    Q_UNUSED(option);
    co_return false;
}

void CurrentAvatarService::setAvatars(QList<AvatarOption> avatars) {
    std::stable_sort(avatars.begin(), avatars.end(), [](const AvatarOption &a, const AvatarOption &b) {
        return a.name.toLower() < b.name.toLower();
    });
    _avatars = std::move(avatars);
    _knownCount = static_cast<int>(_avatars->size());
    emit avatarsChanged();
}

void CurrentAvatarService::setKnownAvatarCount(std::optional<int> count) { _knownCount = count; }

void CurrentAvatarService::setCurrentAvatarId(std::optional<QString> id) {
    if (id) {
        *id = id->trimmed();
        if (id->isEmpty()) id.reset();
    }
    if (_currentId && *_currentId == id) return;
    _currentId = std::move(id);
    emit currentAvatarIdChanged();
}

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::DocumentSnapshot;
using platform::cloud::QuerySnapshot;
using platform::cloud::SetOptions;

bool CurrentAvatarService::hasPointer(const CloudMap &data) {
    const CloudValue *current = data.find(QStringLiteral("currentAvatar"));
    if (!current) return false;
    if (current->isMap()) {
        const CloudValue *id = current->toMap().find(QStringLiteral("id"));
        return id && !id->isNull() && !id->toString().trimmed().isEmpty();
    }
    return current->type() == CloudValue::Type::String && !current->toString().trimmed().isEmpty();
}

QCoro::Task<bool> CurrentAvatarService::hasAvatarHealingPointer(QString uid, std::optional<CloudMap> data) {
    if (data && hasPointer(*data)) co_return true;
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!db) throw std::runtime_error("the cloud database is not open");

    const auto own = db->collection(QStringLiteral("users/%1/avatars").arg(uid)).limit(12);
    QuerySnapshot avatars = co_await own.get();
    if (avatars.empty()) {
        try {
            const auto shared = db->collection(QStringLiteral("avatars")).where(QStringLiteral("userId"), QStringLiteral("=="), CloudValue(uid)).limit(12);
            avatars = co_await shared.get();
        } catch (...) {
            // Counts as none.
        }
    }
    if (avatars.empty()) co_return false;

    const DocumentSnapshot &picked = avatars.docs().front();
    try {
        const auto userRef = db->doc(QStringLiteral("users/%1").arg(uid));
        const DocumentSnapshot now = co_await userRef.get();
        if (!now.exists() || !hasPointer(now.data())) {
            CloudMap pointer{{QStringLiteral("id"), CloudValue(picked.id())}};
            if (const CloudValue *name = picked.data().find(QStringLiteral("name"))) pointer.insert(QStringLiteral("name"), *name);
            if (const CloudValue *image = picked.data().find(QStringLiteral("imageUrl"))) pointer.insert(QStringLiteral("imageUrl"), *image);
            CloudMap write{{QStringLiteral("currentAvatar"), CloudValue(pointer)}};
            co_await userRef.set(std::move(write), SetOptions{true});
        }
        platform::log::print("[AVATAR] healed drifted currentAvatar for " + uid + " -> " + picked.id());
    } catch (const std::exception &e) {
        platform::log::print("[AVATAR] heal write failed (still an existing user): " + QString::fromUtf8(e.what()));
    }
    co_return true;
}

} // namespace qh
