#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "platform/net/response.h"

namespace qh {

// The request plumbing of the typed server APIs: JSON over the headers of
// ApiClient::getAuthHeaders, with the status left to the caller.
class ApiRequest {
public:
    using Response = platform::net::Response;

    ApiRequest() = delete;

    // base + path, strictly parsed; throws ApiError when it does not parse.
    static QUrl url(const QString &base, const QString &path);
    // Sends and waits; nullopt timeout waits as long as the transfer takes. Throws ApiError on
    // transport failure and platform::TimeoutError when the limit passes first (the request
    // then finishes on its own and its answer is dropped).
    static QCoro::Task<Response> send(QByteArray method, QUrl url, std::optional<Json> body,
                                      std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // The body's "detail" when it is a JSON object holding that text, else prefix + status.
    static QString errorText(const Response &response, const QString &prefix);
    // The body as a JSON object; throws ApiError for anything else.
    static Json decodeObject(const QByteArray &body);
    // One path segment encoded as a URI component ("a b/c" → "a%20b%2Fc").
    static QString pathSegment(const QString &text);
    static bool isSuccess(int status) { return status >= 200 && status < 300; }
    static QString text(const std::exception &e) { return QString::fromUtf8(e.what()); }
};

} // namespace qh
