/*
 * Translates between QVariant values and CBOR bytes for calls and answers. The encoders build a
 * small array, convert the payload with toCbor and serialise it; the decoders run parseEnvelope
 * first, then check the array's length and element types before converting the payload with
 * toVariant. Malformed input comes back as nullopt, not as an exception.
 */
#include "platform/channels/method_codec.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>

namespace qh::platform::channels {

namespace {

// These numbers are the first element of an answer on the wire, so the encoders and decodeReply
// must agree on them.
enum : qint64 { kSuccess = 0, kError = 1, kNotImplemented = 2 };

// One whole CBOR item and nothing after it; anything else is a corrupt envelope.
std::optional<QCborArray> parseEnvelope(const QByteArray &bytes) {
    // The empty message sent for a dropped Reply is turned away here.
    if (bytes.isEmpty()) return std::nullopt;
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(bytes, &error);
    // The offset check catches trailing bytes: 0x80 0x00 holds an empty array that ends at offset
    // 1, but the size is 2, so it is refused.
    if (error.error != QCborError::NoError || error.offset != bytes.size() || !value.isArray())
        return std::nullopt;
    return value.toArray();
}

QString keyText(const QCborValue &key) {
    if (key.isString()) return key.toString();
    // Integer 7 becomes "7", so a map holding both 7 and the text "7" ends up with one entry, the
    // one inserted later.
    if (key.isInteger()) return QString::number(key.toInteger());
    return key.toDiagnosticNotation(QCborValue::Compact);
}

} // namespace

QCborValue MethodCodec::toCbor(const QVariant &value) {
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr) return QCborValue(nullptr);
    switch (value.typeId()) {
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QCborArray array;
        // Items go through toCbor again, so nulls and containers nested at any depth follow the
        // same rules as the outer value.
        for (const QVariant &item : value.toList()) array.append(toCbor(item));
        return array;
    }
    case QMetaType::QVariantMap: {
        QCborMap map;
        const QVariantMap m = value.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it) map.insert(it.key(), toCbor(it.value()));
        return map;
    }
    case QMetaType::QVariantHash: {
        QCborMap map;
        const QVariantHash h = value.toHash();
        // A hash has no fixed order, so equal hashes may give different bytes. The receiver gets a
        // QVariantMap, sorted by key.
        for (auto it = h.cbegin(); it != h.cend(); ++it) map.insert(it.key(), toCbor(it.value()));
        return map;
    }
    default:
        return QCborValue::fromVariant(value);
    }
}

QVariant MethodCodec::toVariant(const QCborValue &value) {
    switch (value.type()) {
    case QCborValue::Null:
    case QCborValue::Undefined:
    case QCborValue::Invalid:
        // An invalid QVariant, where the library's own conversion would give a valid one holding
        // nullptr for a CBOR null.
        return {};
    case QCborValue::Integer:
        return QVariant(qlonglong(value.toInteger()));
    case QCborValue::Double:
        return QVariant(value.toDouble());
    case QCborValue::Array: {
        QVariantList list;
        const QCborArray array = value.toArray();
        list.reserve(array.size());
        for (const QCborValue &item : array) list.append(toVariant(item));
        return list;
    }
    case QCborValue::Map: {
        QVariantMap map;
        const QCborMap m = value.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it) map.insert(keyText(it.key()), toVariant(it.value()));
        return map;
    }
    default:
        return value.toVariant();
    }
}

QByteArray MethodCodec::encodeMethodCall(const QString &method, const QVariant &arguments) {
    // The arguments take their place even when absent: "status" without arguments is sent as
    // ["status", null], because decodeMethodCall insists on two elements.
    return QCborValue(QCborArray{method, toCbor(arguments)}).toCbor();
}

std::optional<MethodCodec::MethodCall> MethodCodec::decodeMethodCall(const QByteArray &bytes) {
    const auto array = parseEnvelope(bytes);
    if (!array || array->size() != 2 || !array->at(0).isString()) return std::nullopt;
    return MethodCall{array->at(0).toString(), toVariant(array->at(1))};
}

QByteArray MethodCodec::encodeSuccess(const QVariant &value) {
    return QCborValue(QCborArray{kSuccess, toCbor(value)}).toCbor();
}

QByteArray MethodCodec::encodeError(const QString &code, const QString &message, const QVariant &details) {
    return QCborValue(QCborArray{kError, code, message, toCbor(details)}).toCbor();
}

QByteArray MethodCodec::encodeNotImplemented() {
    return QCborValue(QCborArray{kNotImplemented}).toCbor();
}

std::optional<MethodCodec::Reply> MethodCodec::decodeReply(const QByteArray &bytes) {
    const auto array = parseEnvelope(bytes);
    if (!array || array->isEmpty() || !array->at(0).isInteger()) return std::nullopt;
    Reply reply;
    // The kind fixes the exact length: [0, 5] is a success, but [0] and [0, 5, 6] are refused.
    switch (array->at(0).toInteger()) {
    case kSuccess:
        if (array->size() != 2) return std::nullopt;
        reply.kind = ReplyKind::Success;
        reply.value = toVariant(array->at(1));
        return reply;
    case kError:
        // The code and message must be text, while the details may be any value, null included.
        if (array->size() != 4 || !array->at(1).isString() || !array->at(2).isString()) return std::nullopt;
        reply.kind = ReplyKind::Error;
        reply.code = array->at(1).toString();
        reply.message = array->at(2).toString();
        reply.details = toVariant(array->at(3));
        return reply;
    case kNotImplemented:
        if (array->size() != 1) return std::nullopt;
        reply.kind = ReplyKind::NotImplemented;
        return reply;
    default:
        // An unknown kind, such as [3], counts as malformed, not as not implemented.
        return std::nullopt;
    }
}

} // namespace qh::platform::channels
