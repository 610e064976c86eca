#pragma once
#include <QVariant>
#include <concepts>
#include <type_traits>

#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/json.h"

namespace qh {

namespace sanitize_detail {
platform::cloud::CloudValue fromVariant(const QVariant &value);
platform::cloud::CloudValue fromCloud(const platform::cloud::CloudValue &value);
platform::cloud::CloudValue fromJson(const Json &value);
// The result of a toJson conversion: maps and lists are sanitised, anything else is null.
platform::cloud::CloudValue fromConversion(const QVariant &converted);

template <typename T>
concept HasToJson = requires(const T &t) { t.toJson(); };
} // namespace sanitize_detail

// Makes a value storable in the cloud database: null, text, booleans, integers and the
// database's own types (timestamps, date-times, geo points, sentinels, references, bytes)
// pass; NaN and infinities become null; maps keep only their text keys, in order; lists are
// sanitised element by element (null stays in place); an object with a toJson conversion is
// converted when that gives a map or a list; anything else becomes null.
platform::cloud::CloudValue sanitizeForFirestore(const QVariant &value);

template <typename T>
platform::cloud::CloudValue sanitizeForFirestore(const T &value) {
    if constexpr (std::same_as<T, platform::cloud::CloudValue>) {
        return sanitize_detail::fromCloud(value);
    } else if constexpr (std::same_as<T, platform::cloud::CloudMap>) {
        return sanitize_detail::fromCloud(platform::cloud::CloudValue(value));
    } else if constexpr (std::same_as<T, Json>) {
        return sanitize_detail::fromJson(value);
    } else if constexpr (sanitize_detail::HasToJson<T>) {
        try {
            auto converted = value.toJson();
            if constexpr (std::same_as<decltype(converted), Json>)
                return (converted.is_object() || converted.is_array()) ? sanitize_detail::fromJson(converted)
                                                                       : platform::cloud::CloudValue();
            else
                return sanitize_detail::fromConversion(QVariant::fromValue(converted));
        } catch (...) {
            return {};
        }
    } else if constexpr (std::is_convertible_v<T, QVariant>) {
        return sanitize_detail::fromVariant(QVariant(value));
    } else {
        return sanitize_detail::fromVariant(QVariant::fromValue(value));
    }
}

// The sanitised map, or an empty map when the value does not sanitise to a map.
template <typename T>
platform::cloud::CloudMap sanitizeMapForFirestore(const T &value) {
    const platform::cloud::CloudValue out = sanitizeForFirestore(value);
    return out.isMap() ? out.toMap() : platform::cloud::CloudMap();
}

} // namespace qh
