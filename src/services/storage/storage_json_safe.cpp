#include "services/storage/storage_json_safe.h"
#include <QAssociativeIterable>
#include <QDateTime>
#include <QSequentialIterable>
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/text/text_forms.h"

namespace qh {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

Json StorageJsonSafe::toJsonSafeValue(const CloudValue &value, int depth) {
    if (depth > MaxDepth) return nullptr;
    switch (value.type()) {
    case CloudValue::Type::Null: return nullptr;
    case CloudValue::Type::Bool: return value.toBool();
    case CloudValue::Type::Integer: return value.toInt();
    case CloudValue::Type::Double: return value.toDouble();
    case CloudValue::Type::String: return value.toString().toStdString();
    case CloudValue::Type::Timestamp: {
        const platform::Timestamp t = value.toTimestamp();
        return t.seconds() * 1000 + t.nanoseconds() / 1'000'000;
    }
    case CloudValue::Type::Reference: return value.referencePath().toStdString();
    case CloudValue::Type::GeoPoint: {
        const auto point = value.toGeoPoint();
        return Json{{"latitude", point.latitude}, {"longitude", point.longitude}};
    }
    case CloudValue::Type::Map: {
        Json out = Json::object();
        for (const auto &[key, field] : value.toMap()) out[key.toStdString()] = toJsonSafeValue(field, depth + 1);
        return out;
    }
    case CloudValue::Type::Array: {
        Json out = Json::array();
        for (const CloudValue &element : value.toArray()) out.push_back(toJsonSafeValue(element, depth + 1));
        return out;
    }
    case CloudValue::Type::Bytes:
    case CloudValue::Type::Sentinel: break;
    }
    return value.debugString().toStdString();
}

Json StorageJsonSafe::toJsonSafeValue(const QVariant &value, int depth) {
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
        Json out = Json::object();
        for (auto it = map.begin(); it != map.end(); ++it)
            out[it.key().toString().toStdString()] = toJsonSafeValue(it.value(), depth + 1);
        return out;
    }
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
    return out.is_object() ? out : Json::object();
}

} // namespace qh
