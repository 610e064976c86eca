#pragma once
#include <QByteArray>
#include <QString>
#include "platform/net/error_kind.h"
#include "platform/net/headers.h"

namespace qh::platform::net {

// What came back. A transport failure sets error (status may still be set when the head
// arrived before the failure); an HTTP error status is a normal answer with error None.
struct Response {
    int status = 0;
    Headers headers;
    QByteArray body;
    ErrorKind error = ErrorKind::None;
    QString errorString;

    // The exchange completed (any status).
    bool ok() const { return error == ErrorKind::None; }
    // Completed with a 2xx status.
    bool isSuccess() const { return ok() && status >= 200 && status < 300; }
    QByteArray header(QByteArrayView name) const { return headerValue(headers, name); }
};

} // namespace qh::platform::net
