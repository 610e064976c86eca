#pragma once
#include <QNetworkReply>
#include "platform/net/reply_guard.h"
#include "platform/net/request.h"
#include "platform/net/response.h"

namespace qh::platform::net {

// Shared steps of the request helpers.
namespace reply_io {

// Starts the request on the calling thread's access manager.
QNetworkReply *send(const Request &request);

// True when send() answers the request through this computer's own local socket, which has
// no connection to wait for.
bool reachesThisComputer(const Request &request);

// Arms the request's limits on its reply's guard.
void armLimits(ReplyGuard &guard, const Request &request);

// Status, headers and error of a reply (no body); the guard's reason wins over the reply's own.
Response headOf(const QNetworkReply &reply, const ReplyGuard *guard = nullptr);

// True once the final response head is in: a status that is not a redirect being followed.
bool headReady(const QNetworkReply &reply);

Response cancelledBeforeSend();

} // namespace reply_io
} // namespace qh::platform::net
