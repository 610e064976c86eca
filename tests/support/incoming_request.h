#pragma once
#include <QByteArray>
#include <QString>
#include <QUrlQuery>
#include "platform/net/headers.h"

namespace httplib { struct Request; }

namespace qh::platform::net {

// A request as an embedded HTTP server received it, in Qt types: the decoded path, the query
// of the raw target, and the headers the client sent (none of the library's own entries).
struct IncomingRequest {
    QByteArray method;
    QString path;
    QUrlQuery query;
    Headers headers;
    QByteArray body;
};

IncomingRequest incomingRequest(const httplib::Request &request);

} // namespace qh::platform::net
