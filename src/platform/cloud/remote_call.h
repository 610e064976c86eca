#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <qcorotask.h>
#include "platform/cloud/cloud_error.h"
#include "platform/json.h"
#include "platform/net/request.h"
#include "platform/net/response.h"

namespace qh::platform::cloud {

// One call of the cloud layer to a server's /cloud/v1/… routes. A refusal comes back as
// {"code": …, "detail": …} and is raised as CloudException(service, code, detail); a call that
// never reached the server raises "network-request-failed".
class RemoteCall {
public:
    RemoteCall() = delete;

    static QUrl url(const QUrl &origin, const QString &path);
    // Posts body as JSON (with the bearer token when given) and gives the answer's JSON object.
    static QCoro::Task<Json> postJson(CloudService service, QUrl url, Json body, QString bearer = {});
    // Sends the request as it is; a 2xx answer is given back, anything else raised.
    static QCoro::Task<net::Response> send(CloudService service, net::Request request);
    static CloudException errorOf(CloudService service, const net::Response &response);
};

} // namespace qh::platform::cloud
