#pragma once
#include <QMap>
#include <QString>
#include <optional>
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh::platform::cloud {

// What a caller may set when putting an object. Without a content type, it is taken from
// the object's extension.
struct SettableMetadata {
    std::optional<QString> contentType;
    std::optional<QString> cacheControl;
    QMap<QString, QString> customMetadata;

    Json toJson() const;
    static SettableMetadata fromJson(const Json &json);
};

// An object's metadata as the storage service reports it.
struct StorageMetadata {
    QString bucket;
    QString fullPath;
    QString name;
    qint64 size = 0;
    QString contentType;
    std::optional<QString> cacheControl;
    QMap<QString, QString> customMetadata;
    QString md5Hash;  // base64, as the service reports it
    Timestamp timeCreated;
    Timestamp updated;
    std::int64_t generation = 0;

    // The form a server sends it in (times in microseconds).
    Json toJson() const;
    static StorageMetadata fromJson(const Json &json);
};

} // namespace qh::platform::cloud
