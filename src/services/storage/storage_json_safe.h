#pragma once
#include <QVariant>
#include "platform/json.h"

namespace qh::platform::cloud {
class CloudValue;
class CloudMap;
} // namespace qh::platform::cloud

namespace qh {

// Values of the cloud, of Qt and of JSON in a form that is safe to write out as JSON.
class StorageJsonSafe {
public:
    StorageJsonSafe() = delete;

    // Levels below this depth become null.
    static constexpr int MaxDepth = 40;

    // Timestamps → epoch milliseconds, references → path, geo points → {"latitude","longitude"},
    // dates → UTC ISO-8601, maps → text keys, sets and lists → lists, anything else → its text.
    static Json toJsonSafeValue(const platform::cloud::CloudValue &value, int depth = 0);
    static Json toJsonSafeValue(const QVariant &value, int depth = 0);
    static Json toJsonSafeValue(const Json &value, int depth = 0);

    static Json toJsonSafeMap(const platform::cloud::CloudMap &map);
    static Json toJsonSafeMap(const QVariantMap &map);
    static Json toJsonSafeMap(const Json &map);
};

} // namespace qh
