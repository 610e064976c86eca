#pragma once
#include <qcorotask.h>
#include "platform/net/request.h"
#include "platform/net/response.h"
#include "platform/net/stream_reply.h"

namespace qh::platform::net {

// Sends the request on the calling thread's access manager and collects the whole body.
// Never throws for HTTP or network failures: they come back in Response::error. The time
// limit runs on the platform Clock and aborts the reply when it fires.
QCoro::Task<Response> request(Request request);

QCoro::Task<Response> request(QByteArray method, QUrl url, Headers headers = {}, QByteArray body = {},
                              std::chrono::microseconds timeout = {}, std::shared_ptr<CancelSignal> cancel = {});

QCoro::Task<Response> get(QUrl url, std::chrono::microseconds timeout = {}, Headers headers = {});

// Sends the request and returns once the response head is in (status and headers), leaving
// the body to be read from StreamReply::reply. The time limit and the cancel token cover the
// wait for the head only; afterwards the reader owns the transfer (abort or drop the reply).
QCoro::Task<StreamReply> openStream(Request request);

} // namespace qh::platform::net
