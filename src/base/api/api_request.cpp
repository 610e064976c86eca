/*
 * Builds strict URLs, sends requests with the auth headers and turns answers into JSON objects or
 * error texts. A caller builds the URL first, awaits send, checks the status itself and only then
 * decodes the body. Transport and format failures share one exception type, ApiError, while a
 * time-out passes through unchanged.
 */
#include "base/api/api_request.h"

#include "base/api/api_error.h"
#include "base/http/api_client.h"
#include "platform/async/with_timeout.h"
#include "platform/net/http.h"

namespace qh {

QUrl ApiRequest::url(const QString &base, const QString &path) {
    const QUrl url(base + path, QUrl::StrictMode);
    // The host check catches an empty base: "/journal" alone parses as a relative URL but names no
    // server.
    if (!url.isValid() || url.host().isEmpty()) throw ApiError(QStringLiteral("Invalid URI: ") + base + path);
    return url;
}

QCoro::Task<ApiRequest::Response> ApiRequest::send(QByteArray method, QUrl url, std::optional<Json> body,
                                                   std::optional<std::chrono::milliseconds> timeout) {
    // Awaited before the limit starts, so time spent obtaining headers does not count towards the
    // timeout.
    auto headers = co_await ApiClient::getAuthHeaders();
    const QByteArray payload = body ? ApiClient::encodeBody(*body) : QByteArray();
    Response response;
    if (timeout)
        response = co_await platform::withTimeout(platform::net::request(std::move(method), url, std::move(headers), payload), *timeout);
    else
        response = co_await platform::net::request(std::move(method), url, std::move(headers), payload);
    if (!response.ok()) throw ApiError(response.errorString);
    co_return response;
}

// A "detail" that is not text, such as a list sent with status 422, falls back to the prefix: "API
// Error: 422".
QString ApiRequest::errorText(const Response &response, const QString &prefix) {
    const Json body = parseJson(response.body);
    if (body.is_object()) {
        const auto detail = body.find("detail");
        if (detail != body.end() && detail->is_string()) return QString::fromStdString(detail->get<std::string>());
    }
    return prefix + QString::number(response.status);
}

Json ApiRequest::decodeObject(const QByteArray &body) {
    Json json;
    try {
        json = parseJsonOrThrow(body);
    } catch (const Json::exception &e) {
        throw ApiError(QStringLiteral("FormatException: ") + QString::fromUtf8(e.what()));
    }
    if (!json.is_object()) throw ApiError(QStringLiteral("FormatException: the response is not a JSON object"));
    return json;
}

QString ApiRequest::pathSegment(const QString &text) {
    // These five marks stay literal besides letters, digits and "-._~"; a slash becomes "%2F", so
    // the text cannot add a path segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!'()*")));
}

} // namespace qh
