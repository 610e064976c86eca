/*
 * Keeps the avatar list, its count and the current avatar id in one registry-held instance, and
 * signals when the list or the id is set anew.
 */
#include "services/avatars/current_avatar_service.h"

#include <algorithm>
#include "platform/registry/registry.h"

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
    // Names compare in lower case and equal ones keep their incoming order: "bob", "Anna", "Bob"
    // becomes "Anna", "bob", "Bob".
    std::stable_sort(avatars.begin(), avatars.end(), [](const AvatarOption &a, const AvatarOption &b) {
        return a.name.toLower() < b.name.toLower();
    });
    _avatars = std::move(avatars);
    _knownCount = static_cast<int>(_avatars->size());
    emit avatarsChanged();
}

void CurrentAvatarService::setKnownAvatarCount(std::optional<int> count) { _knownCount = count; }

void CurrentAvatarService::setCurrentAvatarId(std::optional<QString> id) {
    // Blank text counts as no avatar, so "  " and none end up the same.
    if (id) {
        *id = id->trimmed();
        if (id->isEmpty()) id.reset();
    }
    // While nothing is stored yet the comparison is skipped, so a call then emits even for none.
    if (_currentId && *_currentId == id) return;
    _currentId = std::move(id);
    emit currentAvatarIdChanged();
}

} // namespace qh
