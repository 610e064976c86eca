#pragma once
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

class QCborValue;

namespace qh::platform::channels {

// The standard method codec: calls and answers as CBOR bytes, so each side decodes its own
// copy of every value.
//
// Values: null, bool, integers (qint64), doubles, strings, byte arrays, lists and maps, and
// whatever else QCborValue carries (dates, URLs, UUIDs). Integers and doubles stay apart
// (2 and 2.0 arrive as qlonglong and double). Null arrives as an invalid QVariant; both
// QVariant() and QVariant::fromValue(nullptr) are sent as null. Lists arrive as QVariantList
// and maps as QVariantMap (a key that is not text is turned into its text form).
//
// Wire forms: a call is the array [method, arguments]; an answer is [0, value] (success),
// [1, code, message, details] (error) or [2] (not implemented).
class MethodCodec {
public:
    struct MethodCall {
        QString method;
        QVariant arguments;
    };

    enum class ReplyKind { Success, Error, NotImplemented };
    struct Reply {
        ReplyKind kind = ReplyKind::Success;
        QVariant value;        // Success
        QString code;          // Error
        QString message;       // Error
        QVariant details;      // Error
    };

    static QByteArray encodeMethodCall(const QString &method, const QVariant &arguments);
    // nullopt when the bytes are not a well-formed call.
    static std::optional<MethodCall> decodeMethodCall(const QByteArray &bytes);

    static QByteArray encodeSuccess(const QVariant &value);
    static QByteArray encodeError(const QString &code, const QString &message, const QVariant &details);
    static QByteArray encodeNotImplemented();
    // nullopt when the bytes are not a well-formed answer.
    static std::optional<Reply> decodeReply(const QByteArray &bytes);

    static QCborValue toCbor(const QVariant &value);
    static QVariant toVariant(const QCborValue &value);
};

} // namespace qh::platform::channels
