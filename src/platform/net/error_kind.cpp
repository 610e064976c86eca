/*
 * Reduces a finished reply's Qt error to the small ErrorKind set and gives each kind a fixed
 * lower-case name for messages and debug output. The classification runs in order: no error, then
 * HTTP error statuses, then single Qt codes, then a numeric range for what is left.
 */
#include "platform/net/error_kind.h"

#include <QDebug>
#include <QNetworkReply>

namespace qh::platform::net {

QString toString(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::None: return QStringLiteral("none");
    case ErrorKind::Timeout: return QStringLiteral("timeout");
    case ErrorKind::Connection: return QStringLiteral("connection");
    case ErrorKind::Tls: return QStringLiteral("tls");
    case ErrorKind::Cancelled: return QStringLiteral("cancelled");
    case ErrorKind::Protocol: return QStringLiteral("protocol");
    case ErrorKind::Io: return QStringLiteral("io");
    case ErrorKind::Other: return QStringLiteral("other");
    }
    // Reached only by a value cast from outside the enumerators; with no default label above,
    // compilers can warn when a new kind lacks a name.
    return QStringLiteral("other");
}

QDebug operator<<(QDebug debug, ErrorKind kind) {
    // Puts the caller's quoting back on return, so noquote() affects this one value only.
    QDebugStateSaver saver(debug);
    debug.noquote() << toString(kind);
    return debug;
}

ErrorKind errorKindOf(const QNetworkReply &reply) {
    using E = QNetworkReply::NetworkError;
    const E e = reply.error();
    if (e == E::NoError) return ErrorKind::None;
    const int code = static_cast<int>(e);
    // Qt reports a 404 as code 203 and a 500 as 401, both inside the ranges below; a 400 comes as
    // ProtocolInvalidOperationError, which lies outside them and is named separately. Without a
    // status the same codes fall through to the switch.
    const bool hasStatus = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // 2xx and 4xx of the enum mirror HTTP error statuses: the exchange itself worked.
    if (hasStatus && ((code >= 201 && code <= 299) || (code >= 401 && code <= 499) || e == E::ProtocolInvalidOperationError)) return ErrorKind::None;
    switch (e) {
    case E::TimeoutError: return ErrorKind::Timeout;
    case E::OperationCanceledError: return ErrorKind::Cancelled;
    case E::SslHandshakeFailedError: return ErrorKind::Tls;
    case E::ConnectionRefusedError:
    case E::RemoteHostClosedError:
    case E::HostNotFoundError:
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::BackgroundRequestNotAllowedError:
    case E::UnknownNetworkError:
        return ErrorKind::Connection;
    case E::TooManyRedirectsError:
    case E::InsecureRedirectError:
    case E::ProtocolUnknownError:
    case E::ProtocolInvalidOperationError:
    case E::ProtocolFailure:
        return ErrorKind::Protocol;
    default:
        break;
    }
    if (code >= 101 && code <= 199) return ErrorKind::Connection;  // proxy trouble
    return ErrorKind::Other;
}

} // namespace qh::platform::net
