#include "services/auth/device_auth_loopback.h"

#include <QUrl>

#include "app/config/env_config.h"
#include "platform/json.h"
#include "platform/net/http.h"

namespace qh {

QCoro::Task<std::optional<QString>> DeviceAuthLoopback::refresh(QString refreshToken) {
    platform::net::Response response;
    try {
        const Json body{{"refresh_token", refreshToken.toStdString()}};
        const QUrl url(EnvConfig::serverOrigin() + QStringLiteral("/api/v2/auth/device/refresh"));
        platform::net::Headers headers{{QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json")}};
        QByteArray payload = QByteArray::fromStdString(body.dump());
        auto sent = platform::net::request("POST", url, std::move(headers), std::move(payload), std::chrono::seconds(15));
        response = co_await std::move(sent);
    } catch (...) {
        co_return std::nullopt;
    }
    if (!response.ok()) co_return std::nullopt;
    if (response.status == 401) throw SessionRevoked();
    if (response.status != 200) co_return std::nullopt;
    const Json parsed = parseJson(response.body);
    if (!parsed.is_object()) co_return std::nullopt;
    const auto it = parsed.find("custom_token");
    if (it == parsed.end() || !it->is_string()) co_return std::nullopt;
    co_return QString::fromStdString(it->get<std::string>());
}

} // namespace qh
