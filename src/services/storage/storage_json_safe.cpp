/*
 * Turns a cloud value, a QVariant or a JSON value into plain JSON by walking down through its maps
 * and lists. The QVariant walk hands a wrapped cloud or JSON value to the matching overload at the
 * same depth, so one limit holds for a tree of mixed kinds. The map forms start the same walk at
 * depth 0.
 */
#include "services/storage/storage_json_safe.h"
#include <QAssociativeIterable>
#include <QDateTime>
#include <QSequentialIterable>
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/text/text_forms.h"

namespace qh {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

Json StorageJsonSafe::toJsonSafeValue(const CloudValue &value, int depth) {
    // The cloud converter takes a limit of its own, so the levels already used are taken off: a
    // value met at depth 3 is given 37 of the 40.
    return platform::cloud::toJson(value, {.timestamp = platform::cloud::epochMillis, .plain = true,
                                           .maxDepth = MaxDepth - depth});
}

Json StorageJsonSafe::toJsonSafeValue(const QVariant &value, int depth) {
    // Depth 40 is still converted and depth 41 becomes null, which also ends the recursion.
    if (depth > MaxDepth || !value.isValid() || value.isNull()) return nullptr;
    switch (value.typeId()) {
    case QMetaType::QString: return value.toString().toStdString();
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::UShort: return value.toLongLong();
    // Kept apart from the signed cases, as a value above 9223372036854775807 does not fit a long
    // long.
    case QMetaType::ULongLong: return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float: return value.toDouble();
    case QMetaType::QDateTime:
        return platform::text::isoUtc(platform::Timestamp::fromDateTime(value.toDateTime())).toStdString();
    default: break;
    }
    if (value.metaType() == QMetaType::fromType<CloudValue>()) return toJsonSafeValue(value.value<CloudValue>(), depth);
    if (value.metaType() == QMetaType::fromType<Json>()) return toJsonSafeValue(value.value<Json>(), depth);
    // Maps of any key type before lists: a map is iterable too.
    if (value.canConvert<QAssociativeIterable>()) {
        const QAssociativeIterable map = value.value<QAssociativeIterable>();
        // Starting from an object makes an empty map {} and not null. Keys that give the same text
        // share one field, and the later value stays.
        Json out = Json::object();
        for (auto it = map.begin(); it != map.end(); ++it)
            out[it.key().toString().toStdString()] = toJsonSafeValue(it.value(), depth + 1);
        return out;
    }
    // A QByteArray is kept out of this branch and ends as one text below, not as a list of its
    // bytes.
    if (value.canConvert<QSequentialIterable>() && value.typeId() != QMetaType::QByteArray) {
        Json out = Json::array();
        for (const QVariant &element : value.value<QSequentialIterable>())
            out.push_back(toJsonSafeValue(element, depth + 1));
        return out;
    }
    return value.toString().toStdString();
}

Json StorageJsonSafe::toJsonSafeValue(const Json &value, int depth) {
    if (depth > MaxDepth) return nullptr;
    if (value.is_object()) {
        Json out = Json::object();
        for (const auto &[key, field] : value.items()) out[key] = toJsonSafeValue(field, depth + 1);
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json &element : value) out.push_back(toJsonSafeValue(element, depth + 1));
        return out;
    }
    return value;
}

Json StorageJsonSafe::toJsonSafeMap(const CloudMap &map) { return toJsonSafeValue(CloudValue(map), 0); }

Json StorageJsonSafe::toJsonSafeMap(const QVariantMap &map) { return toJsonSafeValue(QVariant(map), 0); }

Json StorageJsonSafe::toJsonSafeMap(const Json &map) {
    Json out = toJsonSafeValue(map, 0);
    // A list, scalar or null gives {}, so callers can rely on an object.
    return out.is_object() ? out : Json::object();
}

} // namespace qh
