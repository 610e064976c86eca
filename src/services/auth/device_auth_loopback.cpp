/*
 * Runs the device sign-in against the product server, with one shared helper building each JSON
 * POST. A sign-in goes from start, which yields a device code, to pollUntilAuthorized, which
 * trades that code for tokens; refresh and revoke later need only the refresh token. Nothing is
 * kept between calls, so the caller holds the code and the tokens. Only refresh reports a dead
 * session by throwing.
 */
#include "services/auth/device_auth_loopback.h"

#include <QDebug>
#include <QUrl>

#include "base/config/env_config.h"
#include "platform/json.h"
#include "platform/net/http.h"
#include "platform/time/clock.h"

namespace qh {

namespace {

QCoro::Task<platform::net::Response> postDeviceAuth(const char *path, std::optional<Json> body, std::chrono::seconds timeout) {
    const QUrl url(EnvConfig::serverOrigin() + QLatin1String(path));
    // Always JSON, even without a body: the server refuses these routes in any other type.
    platform::net::Headers headers{{QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json")}};
    // Stays empty when there is no body, as for start.
    QByteArray payload;
    if (body) payload = QByteArray::fromStdString(body->dump());
    auto sent = platform::net::request("POST", url, std::move(headers), std::move(payload), timeout);
    co_return co_await std::move(sent);
}

// Absent, null and non-text values all give none, so a "uid" of 7 reads as no uid. An empty text
// still counts as a value.
std::optional<QString> deviceAuthText(const Json &object, const char *name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

QCoro::Task<std::optional<QString>> DeviceAuthLoopback::start() {
    auto sending = postDeviceAuth("/api/v2/auth/device/start", std::nullopt, std::chrono::seconds(15));
    const platform::net::Response response = co_await std::move(sending);
    // ok() says nothing about the status: an answer of 404 passes here and is turned away by the
    // status check below.
    if (!response.ok()) {
        qDebug().noquote() << "[device-auth] start threw: " + response.errorString;
        co_return std::nullopt;
    }
    qDebug().noquote() << "[device-auth] start -> HTTP " + QString::number(response.status);
    if (response.status != 200) {
        qDebug().noquote() << "[device-auth] start body: " + QString::fromUtf8(response.body);
        co_return std::nullopt;
    }
    // The last argument turns parse exceptions off. Malformed text then gives a discarded value,
    // which is not an object, so one check catches both cases.
    const Json parsed = Json::parse(response.body.toStdString(), nullptr, false);
    if (!parsed.is_object()) {
        qDebug().noquote() << "[device-auth] start threw: the answer is not a JSON object";
        co_return std::nullopt;
    }
    co_return deviceAuthText(parsed, "device_code");
}

// The parameters are taken by value because the coroutine stays suspended across many requests and
// pauses, and must not depend on the caller's own copies.
QCoro::Task<std::optional<DesktopAuthTokens>> DeviceAuthLoopback::pollUntilAuthorized(
    QString deviceCode, std::shared_ptr<platform::CancelSignal> cancel, std::function<void()> onTimedOut) {
    constexpr std::int64_t waitMicros = 240'000'000;
    // The deadline is tested only before a round starts. A request begun at 239 s may still use
    // its full 15 s, and an authorisation it brings back is accepted.
    const std::int64_t deadline = platform::now().micros() + waitMicros;
    while (platform::now().micros() < deadline) {
        // Looked at once a round, before the request. A cancel that arrives while a request is in
        // flight does not discard tokens which that request returns.
        if (platform::isCancelled(cancel)) co_return std::nullopt;
        auto sending = postDeviceAuth("/api/v2/auth/device/poll", Json{{"device_code", deviceCode.toStdString()}},
                                      std::chrono::seconds(15));
        const platform::net::Response response = co_await std::move(sending);
        if (!response.ok()) {
            qDebug().noquote() << "[device-auth] poll threw (transient): " + response.errorString;
        } else if (response.status == 200) {
            const Json parsed = Json::parse(response.body.toStdString(), nullptr, false);
            if (!parsed.is_object()) {
                qDebug().noquote() << "[device-auth] poll threw (transient): the answer is not a JSON object";
            } else {
                const std::optional<QString> status = deviceAuthText(parsed, "status");
                const std::optional<QString> customToken = deviceAuthText(parsed, "custom_token");
                qDebug().noquote() << "[device-auth] poll -> status=" + status.value_or(QStringLiteral("null"))
                                          + " hasToken=" + (customToken ? "true" : "false");
                // Both parts are required: "authorized" without a custom token keeps polling. A
                // missing uid or refresh token does not hold the sign-in back.
                if (status == QLatin1String("authorized") && customToken)
                    co_return DesktopAuthTokens{*customToken, deviceAuthText(parsed, "uid"),
                                                deviceAuthText(parsed, "refresh_token")};
            }
        } else if (response.status == 404) {
            qDebug().noquote() << "[device-auth] poll -> 404 (code expired/unknown): " + QString::fromUtf8(response.body);
            co_return std::nullopt;
        } else {
            qDebug().noquote() << "[device-auth] poll -> HTTP " + QString::number(response.status) + ": "
                                      + QString::fromUtf8(response.body);
        }
        // Each answer or error that does not end the loop comes through here, so a failing server
        // is not asked again without a pause.
        auto pause = platform::sleep(std::chrono::seconds(2));
        co_await std::move(pause);
    }
    // A cancel during the last pause leaves the loop through the deadline, not through the check
    // inside it. Testing again keeps onTimedOut silent for a wait that was cancelled.
    if (!platform::isCancelled(cancel)) {
        qDebug().noquote() << "[device-auth] poll -> timed out";
        if (onTimedOut) onTimedOut();
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> DeviceAuthLoopback::refresh(QString refreshToken) {
    // Declared outside the try so that the status checks can stand outside it too. Inside, the
    // catch-all would swallow SessionRevoked and turn a revoked session into a plain none.
    platform::net::Response response;
    try {
        auto sending = postDeviceAuth("/api/v2/auth/device/refresh", Json{{"refresh_token", refreshToken.toStdString()}},
                                      std::chrono::seconds(15));
        response = co_await std::move(sending);
    } catch (...) {
        co_return std::nullopt;
    }
    if (!response.ok()) co_return std::nullopt;
    if (response.status == 401) throw SessionRevoked();
    if (response.status != 200) co_return std::nullopt;
    // A 200 that is not an object is the server misbehaving, not a dead session: the caller
    // logs it and keeps the token.
    const Json parsed = parseJson(response.body);
    if (!parsed.is_object()) throw std::runtime_error("the refresh answer is not a JSON object");
    co_return deviceAuthText(parsed, "custom_token");
}

// Finishing means only that the attempt is over. The answer is not looked at, so the caller cannot
// tell whether the server accepted it.
QCoro::Task<> DeviceAuthLoopback::revoke(QString refreshToken) {
    try {
        auto sending = postDeviceAuth("/api/v2/auth/device/revoke", Json{{"refresh_token", refreshToken.toStdString()}},
                                      std::chrono::seconds(10));
        co_await std::move(sending);
    } catch (...) {
        // Best effort: the caller drops its copy of the token either way.
    }
}

} // namespace qh
