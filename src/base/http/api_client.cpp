/*
 * Builds and sends the product server's REST requests and hands back the raw response. A JSON verb
 * goes through send(), which encodes the body, and then sendBytes(), which gathers the headers,
 * checks the address and runs the request under a time limit; postBytes() joins at sendBytes()
 * with its body ready. Nothing is kept between calls: origin, signed-in person and token are
 * looked up anew for each request.
 */
#include "base/http/api_client.h"

#include <QLoggingCategory>
#include <QUrl>
#include <cmath>

#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "platform/async/with_timeout.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/net/http.h"

Q_LOGGING_CATEGORY(lcApiClient, "ApiClient")

namespace qh {

namespace {

// nlohmann writes NaN and infinities as null; the server must never get a silently changed value.
bool hasNonFiniteNumber(const Json &value) {
    // Integers, strings, booleans and null cannot hold NaN or an infinity, so floats are the one
    // leaf type tested.
    if (value.is_number_float()) return !std::isfinite(value.get<double>());
    if (value.is_structured()) {
        // Iterating a JSON object visits its values, so in {"a": [1, NaN]} the NaN is found
        // through the inner array. The first hit ends the search.
        for (const auto &element : value)
            if (hasNonFiniteNumber(element)) return true;
    }
    return false;
}

} // namespace

QString ApiClient::baseUrl() { return EnvConfig::serverOrigin(); }

QCoro::Task<ApiClient::Headers> ApiClient::getAuthHeaders(QString contentType) {
    Headers headers{{QByteArrayLiteral("Content-Type"), contentType.toUtf8()}};
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    // Having no auth service or nobody signed in is not an error: the request goes out without a
    // bearer header.
    if (!auth || !auth->currentUser()) co_return headers;
    try {
        const QString token = co_await auth->getIdToken(false);
        if (!token.isNull()) headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()});
    } catch (const std::exception &e) {
        qCDebug(lcApiClient).noquote() << "⚠️ ApiClient: Failed to get Firebase ID token:" << e.what();
    }
    co_return headers;
}

QByteArray ApiClient::encodeBody(const Json &body) {
    if (hasNonFiniteNumber(body))
        throw ApiClientError(ApiClientError::Kind::Encoding, QStringLiteral("Converting object to an encodable object failed: NaN or Infinity"));
    try {
        // dump() throws on strings that are not valid UTF-8; the catch turns that into the same
        // error kind as a non-finite number.
        return QByteArray::fromStdString(body.dump());
    } catch (const Json::exception &e) {
        throw ApiClientError(ApiClientError::Kind::Encoding, QString::fromUtf8(e.what()));
    }
}

QUrl ApiClient::address(const QString &path) {
    const QString text = baseUrl() + path;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw ApiClientError(ApiClientError::Kind::Format, QStringLiteral("Invalid URI: ") + url.errorString());
    return url;
}

void ApiClient::mergeHeaders(Headers &headers, const Headers &extra) {
    for (const auto &[name, value] : extra) {
        // The search runs anew for each extra header, because append() may invalidate iterators.
        // It also means that a name given twice in extra ends with its last value.
        auto it = std::find_if(headers.begin(), headers.end(),
                               [&name = name](const platform::net::Header &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
        if (it != headers.end())
            it->second = value;
        else
            headers.append({name, value});
    }
}

// nullopt sends an empty payload, whereas a Json holding null sends the four characters "null";
// GET and DELETE pass nullopt.
QCoro::Task<ApiClient::Response> ApiClient::send(QByteArray method, QString path, std::optional<Json> body,
                                                 Headers extraHeaders, std::chrono::milliseconds timeout) {
    // Inside the coroutine, so an encoding failure reaches the caller when it awaits.
    QByteArray payload = body ? encodeBody(*body) : QByteArray();
    auto sending = sendBytes(std::move(method), std::move(path), std::move(payload), QStringLiteral("application/json"),
                             std::move(extraHeaders), timeout);
    Response response = co_await std::move(sending);
    co_return response;
}

QCoro::Task<ApiClient::Response> ApiClient::sendBytes(QByteArray method, QString path, QByteArray payload, QString contentType,
                                                      Headers extraHeaders, std::chrono::milliseconds timeout) {
    // The wait for a token lies outside the time limit: with a 30 s limit, a token that takes 5 s
    // can stretch the call to 35 s. A malformed path is also reported after this wait.
    Headers headers = co_await getAuthHeaders(std::move(contentType));
    // Merged last, so a caller's own Authorization or Content-Type replaces the one set above.
    mergeHeaders(headers, extraHeaders);
    const QUrl url = address(path);

    // No limit on the request itself: on a time-out it runs on and its answer is dropped.
    Response response = co_await platform::withTimeout(
        platform::net::request(std::move(method), url, std::move(headers), payload), timeout);
    if (!response.ok()) throw ApiClientError(ApiClientError::Kind::Transport, response.errorString);
    co_return response;
}

// Not a coroutine itself: it passes on the task of send(), as the other verbs do. A missing
// timeout takes the verb's default.
QCoro::Task<ApiClient::Response> ApiClient::get(QString path, Headers extraHeaders, Timeout timeout) {
    return send(QByteArrayLiteral("GET"), std::move(path), std::nullopt, std::move(extraHeaders), timeout.value_or(GetTimeout));
}

QCoro::Task<ApiClient::Response> ApiClient::post(QString path, Json body, Headers extraHeaders, Timeout timeout) {
    return send(QByteArrayLiteral("POST"), std::move(path), std::move(body), std::move(extraHeaders), timeout.value_or(PostTimeout));
}

QCoro::Task<ApiClient::Response> ApiClient::put(QString path, Json body, Timeout timeout) {
    return send(QByteArrayLiteral("PUT"), std::move(path), std::move(body), {}, timeout.value_or(PutTimeout));
}

QCoro::Task<ApiClient::Response> ApiClient::del(QString path, Timeout timeout) {
    return send(QByteArrayLiteral("DELETE"), std::move(path), std::nullopt, {}, timeout.value_or(DeleteTimeout));
}

// Callers cannot change the limit or add headers here.
QCoro::Task<ApiClient::Response> ApiClient::patch(QString path, Json body) {
    return send(QByteArrayLiteral("PATCH"), std::move(path), std::move(body), {}, PatchTimeout);
}

// The bytes skip encodeBody() and go out as they are, with no check that they match contentType.
QCoro::Task<ApiClient::Response> ApiClient::postBytes(QString path, QByteArray body, QByteArray contentType, Timeout timeout) {
    return sendBytes(QByteArrayLiteral("POST"), std::move(path), std::move(body), QString::fromLatin1(contentType), {},
                     timeout.value_or(PostTimeout));
}

} // namespace qh
