#include "base/utils/cloud_sanitize.h"

#include <QAssociativeIterable>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaMethod>
#include <QSequentialIterable>
#include <cmath>
#include <limits>

#include "platform/time/timestamp.h"

namespace qh {

using platform::Timestamp;
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::GeoPoint;

namespace sanitize_detail {

namespace {

CloudValue finiteOrNull(double d) { return std::isfinite(d) ? CloudValue(d) : CloudValue(); }

bool isMapOrList(const QVariant &v) {
    const QMetaType t = v.metaType();
    if (t == QMetaType::fromType<Json>()) {
        const Json &j = *static_cast<const Json *>(v.constData());
        return j.is_object() || j.is_array();
    }
    if (t == QMetaType::fromType<CloudValue>()) {
        const CloudValue &c = *static_cast<const CloudValue *>(v.constData());
        return c.isMap() || c.isArray();
    }
    if (t == QMetaType::fromType<CloudMap>() || t == QMetaType::fromType<QJsonObject>()
        || t == QMetaType::fromType<QJsonArray>())
        return true;
    if (t == QMetaType::fromType<QJsonValue>()) {
        const auto &j = *static_cast<const QJsonValue *>(v.constData());
        return j.isObject() || j.isArray();
    }
    if (t == QMetaType::fromType<QString>() || t == QMetaType::fromType<QByteArray>()) return false;
    return v.canConvert<QVariantMap>() || v.canConvert<QVariantList>() || v.canConvert<QAssociativeIterable>()
        || v.canConvert<QSequentialIterable>();
}

// Calls a no-argument invokable toJson() of a QObject or a gadget; an invalid QVariant when
// there is none or the call fails.
QVariant invokeToJson(const QVariant &v) {
    const QMetaType t = v.metaType();
    const QMetaObject *meta = t.metaObject();
    QObject *object = nullptr;
    if (t.flags().testFlag(QMetaType::PointerToQObject)) {
        object = *static_cast<QObject *const *>(v.constData());
        if (!object) return {};
        meta = object->metaObject();
    } else if (!t.flags().testFlag(QMetaType::IsGadget)) {
        return {};
    }
    if (!meta) return {};
    const int index = meta->indexOfMethod("toJson()");
    if (index < 0) return {};
    const QMetaMethod method = meta->method(index);
    QVariant result(method.returnMetaType());
    if (!result.isValid()) return {};
    const QGenericReturnArgument ret(method.typeName(), result.data());
    const bool ok = object ? method.invoke(object, Qt::DirectConnection, ret)
                           : method.invokeOnGadget(const_cast<void *>(v.constData()), ret);
    return ok ? result : QVariant();
}

} // namespace

CloudValue fromCloud(const CloudValue &value) {
    switch (value.type()) {
    case CloudValue::Type::Double:
        return finiteOrNull(value.toDouble());
    case CloudValue::Type::Array: {
        CloudArray out;
        out.reserve(value.toArray().size());
        for (const CloudValue &element : value.toArray()) out.push_back(fromCloud(element));
        return CloudValue(std::move(out));
    }
    case CloudValue::Type::Map: {
        CloudMap out;
        for (const auto &[key, element] : value.toMap()) out.insert(key, fromCloud(element));
        return CloudValue(std::move(out));
    }
    default:
        return value;
    }
}

CloudValue fromJson(const Json &value) {
    switch (value.type()) {
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        const auto u = value.get<std::uint64_t>();
        return u <= std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? CloudValue(std::int64_t(u)) : CloudValue();
    }
    case Json::value_t::number_float:
        return finiteOrNull(value.get<double>());
    case Json::value_t::string:
        return QString::fromStdString(value.get<std::string>());
    case Json::value_t::binary: {
        const auto &bin = value.get_binary();
        return QByteArray(reinterpret_cast<const char *>(bin.data()), qsizetype(bin.size()));
    }
    case Json::value_t::array: {
        CloudArray out;
        for (const Json &element : value) out.push_back(fromJson(element));
        return CloudValue(std::move(out));
    }
    case Json::value_t::object: {
        CloudMap out;
        for (auto it = value.begin(); it != value.end(); ++it) out.insert(QString::fromStdString(it.key()), fromJson(it.value()));
        return CloudValue(std::move(out));
    }
    default:
        return {};
    }
}

CloudValue fromConversion(const QVariant &converted) {
    if (!converted.isValid() || !isMapOrList(converted)) return {};
    return fromVariant(converted);
}

CloudValue fromVariant(const QVariant &value) {
    if (!value.isValid()) return {};
    const QMetaType type = value.metaType();
    switch (type.id()) {
    case QMetaType::Nullptr:
    case QMetaType::Void:
        return {};
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return value.toLongLong();
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        return u <= qulonglong(std::numeric_limits<qint64>::max()) ? CloudValue(qint64(u)) : CloudValue();
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return finiteOrNull(value.toDouble());
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QChar:
        return QString(value.toChar());
    case QMetaType::QByteArray:
        return value.toByteArray();
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        return dt.isValid() ? CloudValue(Timestamp::fromDateTime(dt)) : CloudValue();
    }
    case QMetaType::QVariantMap: {
        CloudMap out;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) out.insert(it.key(), fromVariant(it.value()));
        return CloudValue(std::move(out));
    }
    case QMetaType::QVariantHash: {
        CloudMap out;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it) out.insert(it.key(), fromVariant(it.value()));
        return CloudValue(std::move(out));
    }
    case QMetaType::QVariantList: {
        CloudArray out;
        for (const QVariant &element : value.toList()) out.push_back(fromVariant(element));
        return CloudValue(std::move(out));
    }
    case QMetaType::QStringList: {
        CloudArray out;
        for (const QString &element : value.toStringList()) out.push_back(element);
        return CloudValue(std::move(out));
    }
    case QMetaType::QJsonValue:
        return fromVariant(value.toJsonValue().toVariant());
    case QMetaType::QJsonObject:
        return fromVariant(value.toJsonObject().toVariantMap());
    case QMetaType::QJsonArray:
        return fromVariant(value.toJsonArray().toVariantList());
    case QMetaType::QJsonDocument:
        return fromVariant(value.toJsonDocument().toVariant());
    default:
        break;
    }

    if (type == QMetaType::fromType<CloudValue>()) return fromCloud(*static_cast<const CloudValue *>(value.constData()));
    if (type == QMetaType::fromType<CloudMap>())
        return fromCloud(CloudValue(*static_cast<const CloudMap *>(value.constData())));
    if (type == QMetaType::fromType<Json>()) return fromJson(*static_cast<const Json *>(value.constData()));
    if (type == QMetaType::fromType<Timestamp>()) return *static_cast<const Timestamp *>(value.constData());
    if (type == QMetaType::fromType<GeoPoint>()) return *static_cast<const GeoPoint *>(value.constData());

    // An object that converts itself: QObjects and gadgets with an invokable toJson().
    if (type.flags().testAnyFlags(QMetaType::PointerToQObject | QMetaType::IsGadget))
        return fromConversion(invokeToJson(value));

    // Other containers: maps keep only their text keys, in iteration order.
    if (value.canConvert<QAssociativeIterable>()) {
        CloudMap out;
        const QAssociativeIterable iterable = value.value<QAssociativeIterable>();
        for (auto it = iterable.begin(); it != iterable.end(); ++it) {
            const QVariant key = it.key();
            if (key.metaType() != QMetaType::fromType<QString>()) continue;
            out.insert(key.toString(), fromVariant(it.value()));
        }
        return CloudValue(std::move(out));
    }
    if (value.canConvert<QSequentialIterable>()) {
        CloudArray out;
        for (const QVariant &element : value.value<QSequentialIterable>()) out.push_back(fromVariant(element));
        return CloudValue(std::move(out));
    }
    return {};
}

} // namespace sanitize_detail

CloudValue sanitizeForFirestore(const QVariant &value) { return sanitize_detail::fromVariant(value); }

} // namespace qh
