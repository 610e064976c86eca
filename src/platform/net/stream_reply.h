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

} // namespace qh::platform::net
