#pragma once
#include <QString>

class QDebug;
class QNetworkReply;

namespace qh::platform::net {

// Why a request or stream ended without a complete HTTP answer. An HTTP error status is
// not one of these: it arrives as a status with ErrorKind::None.
enum class ErrorKind {
    None,
    Timeout,     // our own time limit (or the stack's) ran out
    Connection,  // refused, reset, closed early, host not found, network down
    Tls,         // the TLS handshake failed
    Cancelled,   // the caller's cancel token fired, or someone aborted the reply
    Protocol,    // malformed answer, unknown scheme, redirect trouble
    Io,          // writing the local file failed (downloads)
    Other,
};

QString toString(ErrorKind kind);
QDebug operator<<(QDebug debug, ErrorKind kind);

// Classifies a finished reply. HTTP error statuses with a status code count as None.
ErrorKind errorKindOf(const QNetworkReply &reply);

} // namespace qh::platform::net
