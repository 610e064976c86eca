#pragma once
#include <QString>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <qcorotask.h>
#include "platform/json.h"
#include "platform/net/headers.h"
#include "platform/net/response.h"

namespace qh {

// Why a request of ApiClient failed before a response came back. A time-out is not one of
// these: it fails with platform::TimeoutError.
class ApiClientError : public std::runtime_error {
public:
    enum class Kind {
        Format,     // the address does not parse; nothing was sent
        Encoding,   // the body cannot be written as JSON; nothing was sent
        Transport,  // no network, refused, reset, TLS, …
    };
    ApiClientError(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString()), _kind(kind) {}
    Kind kind() const { return _kind; }

private:
    Kind _kind;
};

// The one REST client of the product server: base address + path, JSON body, the signed-in
// person's ID token as a bearer header, a time-out per verb, and the raw response. It never
// retries, never decodes a body and never judges a status: the caller does.
class ApiClient {
public:
    using Headers = platform::net::Headers;
    using Response = platform::net::Response;
    using Timeout = std::optional<std::chrono::milliseconds>;

    static constexpr std::chrono::seconds GetTimeout{30};
    static constexpr std::chrono::seconds PostTimeout{60};
    static constexpr std::chrono::seconds PutTimeout{30};
    static constexpr std::chrono::seconds DeleteTimeout{30};
    static constexpr std::chrono::seconds PatchTimeout{60};

    ApiClient() = delete;

    // The product server's origin (https, no path, no trailing slash): EnvConfig's, which
    // tests point at the fake server.
    static QString baseUrl();

    // "Content-Type" first, then "Authorization: Bearer <ID token>" when someone is signed in
    // and a token could be had. A token failure is logged and leaves the header out.
    static QCoro::Task<Headers> getAuthHeaders(QString contentType = QStringLiteral("application/json"));

    // Each verb gives the response whatever its status. It fails with ApiClientError (format,
    // encoding, transport) or platform::TimeoutError; a timed-out request is left to finish
    // on its own and its answer is dropped. The time-out starts once the request is sent.
    static QCoro::Task<Response> get(QString path, Headers extraHeaders = {}, Timeout timeout = {});
    static QCoro::Task<Response> post(QString path, Json body, Headers extraHeaders = {}, Timeout timeout = {});
    static QCoro::Task<Response> put(QString path, Json body, Timeout timeout = {});
    // DELETE (a C++ keyword, hence the name).
    static QCoro::Task<Response> del(QString path, Timeout timeout = {});
    static QCoro::Task<Response> patch(QString path, Json body);
    // POST of a body already written (a multipart form, bytes of a file) under its own type.
    static QCoro::Task<Response> postBytes(QString path, QByteArray body, QByteArray contentType, Timeout timeout = {});

    // JSON text of a request body; throws ApiClientError(Encoding) for text that is not UTF-8
    // and for numbers JSON cannot hold (NaN, infinities).
    static QByteArray encodeBody(const Json &body);
    // base + path, strictly parsed; throws ApiClientError(Format).
    static QUrl address(const QString &path);
    // Adds extra headers to a header map: a name already there (any case) is replaced in place.
    static void mergeHeaders(Headers &headers, const Headers &extra);

private:
    static QCoro::Task<Response> send(QByteArray method, QString path, std::optional<Json> body, Headers extraHeaders,
                                      std::chrono::milliseconds timeout);
    static QCoro::Task<Response> sendBytes(QByteArray method, QString path, QByteArray payload, QString contentType,
                                           Headers extraHeaders, std::chrono::milliseconds timeout);
};

} // namespace qh
