#pragma once
#include <QNetworkReply>
#include <memory>
#include "platform/net/response.h"

namespace qh::platform::net {

// Aborts a reply still in flight and deletes it from the event loop.
struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const {
        if (reply->isRunning()) reply->abort();
        reply->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// A response whose head has arrived and whose body is still coming: read it from reply
// (a LineStream, or plain reads). Dropping it aborts the transfer.
struct StreamReply {
    Response head;   // status, headers and error; body stays empty
    ReplyPtr reply;  // set whenever a status arrived
};

// Whether a finished reply is known to have brought its whole body (bodyBytes of it): the
// length its head declared, or a chunked body's closing chunk as seen by a reader that checks
// for it. Qt 6.4's reader over plain HTTP now and then finishes a chunked body that the server
// cut off (closed before the last chunk) without an error, so a chunked body it read is not
// known whole; this layer's loopback reader, and Qt over TLS, fail such a body. A body that
// ends at the close has no end to check.
bool bodyKnownWhole(const QNetworkReply &reply, qint64 bodyBytes);

} // namespace qh::platform::net
