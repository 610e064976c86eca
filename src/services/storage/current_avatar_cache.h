#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// The signed-in person's current avatar (its map and its name) cached in the preference store
// under keys that carry the uid.
class CurrentAvatarCache {
public:
    CurrentAvatarCache() = delete;

    static QCoro::Task<> cacheCurrentAvatarMap(Json avatar, QString uid);
    static QCoro::Task<> cacheCurrentAvatarName(QString name, std::optional<QString> forUid = std::nullopt);
    static QCoro::Task<std::optional<Json>> getCachedCurrentAvatarMap();
    static QCoro::Task<std::optional<QString>> getCachedCurrentAvatarName();
    // The cached name, else the one the user document or its avatar document holds.
    static QCoro::Task<std::optional<QString>> _getCurrentAvatarName();
    static QCoro::Task<> clearCurrentAvatarCache(QString uid);
};

} // namespace qh
