#pragma once
#include <QList>
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// Last-shown data of a screen, per signed-in person, so the screen can paint its first frame
// before its own load returns. Kept in the default key-value box under "snap:…"; no expiry.
class SnapCache {
public:
    SnapCache() = delete;

    static void write(const QString &key, const Json &data);
    static void writeList(const QString &key, const QList<Json> &items);
    // The stored "data" map, whatever its age.
    static std::optional<Json> read(const QString &key);
    // The stored "items" that are maps.
    static std::optional<QList<Json>> readList(const QString &key);
    static void remove(const QString &key);

    // "snap:" + uid (or "anon") + ":" + key.
    static QString _fullKey(const QString &key);
};

} // namespace qh
