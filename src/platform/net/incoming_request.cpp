/*
 * Copies an httplib request into the Qt-typed IncomingRequest, so the result does not depend on
 * the original's lifetime.
 */
#include "platform/net/incoming_request.h"

#include <httplib.h>

namespace qh::platform::net {

IncomingRequest incomingRequest(const httplib::Request &req) {
    IncomingRequest r;
    r.method = QByteArray::fromStdString(req.method);
    r.path = QString::fromUtf8(req.path);
    // For "/a?x=1" the query is "x=1"; without a '?' it stays empty.
    const auto q = req.target.find('?');
    if (q != std::string::npos) r.query = QUrlQuery(QString::fromUtf8(req.target.substr(q + 1)));
    // The four skipped names are connection details httplib adds itself, not fields the client
    // sent.
    for (const auto &[name, value] : req.headers)
        if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT")
            r.headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
    r.body = QByteArray::fromStdString(req.body);
    return r;
}

} // namespace qh::platform::net
