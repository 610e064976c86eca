/*
 * Sends HTTP requests for the cloud services and turns failures into CloudException. postJson()
 * builds a request and passes it to send(), which fills in missing timeouts and throws what
 * errorOf() makes of an unsuccessful response; only then is the answer parsed.
 */
#include "platform/cloud/remote_call.h"

#include "platform/net/http.h"

namespace qh::platform::cloud {

namespace {
constexpr std::chrono::seconds kRemoteCallTimeout{30};
constexpr std::chrono::seconds kRemoteCallConnectTimeout{10};
} // namespace

QUrl RemoteCall::url(const QUrl &origin, const QString &path) {
    QUrl u = origin;
    u.setPath(path);
    return u;
}

CloudException RemoteCall::errorOf(CloudService service, const net::Response &response) {
    // Without a usable response there is no status or body to read, so the transport error alone
    // picks the message.
    if (!response.ok()) {
        const QString why = response.error == net::ErrorKind::Tls
            ? QStringLiteral("The server's certificate is not the one this computer trusts.")
            : QStringLiteral("The server could not be reached.");
        return CloudException(service, QStringLiteral("network-request-failed"), why);
    }
    const Json body = parseJson(response.body);
    // The type is checked first because get<std::string>() throws on another JSON type. Code and
    // detail fall back separately: a 403 with neither gives PermissionDenied and "The server
    // answered 403."
    QString code = body.is_object() && body.contains("code") && body["code"].is_string()
        ? fromStd(body["code"].get<std::string>()) : QString();
    QString detail = body.is_object() && body.contains("detail") && body["detail"].is_string()
        ? fromStd(body["detail"].get<std::string>()) : QString();
    if (code.isEmpty()) code = response.status == 401 ? QStringLiteral("unauthenticated")
                               : response.status == 403 ? codes::PermissionDenied
                               : response.status == 404 ? codes::NotFound : codes::Unknown;
    if (detail.isEmpty()) detail = QStringLiteral("The server answered %1.").arg(response.status);
    return CloudException(service, code, detail);
}

QCoro::Task<net::Response> RemoteCall::send(CloudService service, net::Request request) {
    // Zero counts as not set, so a caller's own timeout is kept and a request can't ask for none
    // by passing zero.
    if (request.timeout.count() == 0) request.timeout = kRemoteCallTimeout;
    if (request.connectTimeout.count() == 0) request.connectTimeout = kRemoteCallConnectTimeout;
    net::Response response = co_await net::request(std::move(request));
    if (!response.isSuccess()) throw errorOf(service, response);
    co_return response;
}

QCoro::Task<Json> RemoteCall::postJson(CloudService service, QUrl url, Json body, QString bearer) {
    net::Headers headers{{"Content-Type", "application/json"}};
    if (!bearer.isEmpty()) headers.append({"Authorization", "Bearer " + bearer.toUtf8()});
    net::Response response = co_await send(service, net::Request::of("POST", std::move(url), std::move(headers),
                                                                      dumpJson(body)));
    Json answer = parseJson(response.body);
    // Callers can rely on an object: an array, a bare value or unreadable text fails here even
    // after a successful status.
    if (!answer.is_object()) throw CloudException(service, codes::Internal, QStringLiteral("The server's answer is not readable."));
    co_return answer;
}

} // namespace qh::platform::cloud
