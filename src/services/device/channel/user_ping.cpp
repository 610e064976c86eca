#include "services/device/channel/user_ping.h"

#include <QUrl>

#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/net/http.h"
#include "services/device/dispatcher/agents_seen.h"

namespace qh {

QString UserPing::_clip(const QString &text, int limit) {
    if (text.size() <= limit) return text;
    QString cut = text.left(limit - 1);
    while (!cut.isEmpty() && cut.back().isSpace()) cut.chop(1);
    return cut + QChar(0x2026);
}

QCoro::Task<Json> UserPing::send(QString title, QString body, QString route, Extras extras) {
    const QString t = title.trimmed();
    const QString b = body.trimmed();
    if (t.isEmpty() || b.isEmpty()) co_return Json{{"ok", false}, {"error", "A notification needs both a title and a body."}};
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) co_return Json{{"ok", false}, {"error", "Not signed in, so there is no phone to reach."}};

    Json payload = Json::object();
    payload["title"] = _clip(t, 80).toStdString();
    payload["body"] = _clip(b, 240).toStdString();
    if (!route.trimmed().isEmpty()) payload["route"] = route.trimmed().toStdString();
    std::optional<QString> agentId = extras.agentId;
    if (!agentId)
        if (const auto agents = AgentsSeen::registered()) agentId = agents->primaryId();
    payload["agentId"] = agentId ? Json(agentId->toStdString()) : Json();
    if (!extras.options.isEmpty()) {
        Json options = Json::array();
        for (const QString &o : extras.options.mid(0, 3)) options.push_back(o.toStdString());
        payload["options"] = options;
    }
    if (extras.loopId && !extras.loopId->isEmpty()) payload["loop_id"] = extras.loopId->toStdString();
    if (extras.conversationId && !extras.conversationId->trimmed().isEmpty())
        payload["conversationId"] = extras.conversationId->trimmed().toStdString();
    if (extras.ask) payload["ask"] = true;
    if (extras.replyLabel && !extras.replyLabel->trimmed().isEmpty())
        payload["reply_label"] = extras.replyLabel->trimmed().toStdString();
    if (extras.deviceApprovalId && !extras.deviceApprovalId->trimmed().isEmpty())
        payload["device_approval_id"] = extras.deviceApprovalId->trimmed().toStdString();

    QString error;
    try {
        auto tokening = auth->getIdToken();
        const QString token = co_await std::move(tokening);
        const QUrl url(EnvConfig::serverOrigin() + QStringLiteral("/api/v1/notifications/agent-ping"));
        platform::net::Headers headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token.toUtf8()}};
        auto sending = platform::net::request("POST", url, headers, QByteArray::fromStdString(payload.dump()),
                                              std::chrono::seconds(15));
        const platform::net::Response response = co_await std::move(sending);
        if (!response.ok()) {
            error = response.errorString;
        } else if (response.status != 200) {
            co_return Json{{"ok", false},
                           {"error", "The server refused the notification (" + std::to_string(response.status) + ")."}};
        } else {
            const Json answer = Json::parse(response.body.toStdString(), nullptr, /*allow_exceptions=*/false);
            if (!answer.is_object()) {
                error = QStringLiteral("the answer was not a JSON object");
            } else {
                const bool delivered = answer.value("delivered", Json()) == Json(true);
                Json result{{"ok", true}, {"delivered", delivered}};
                if (!delivered)
                    result["note"] = "Sent, but no device was reachable — their phone may be off or signed out. Tell "
                                     "them here instead; do not send it again.";
                co_return result;
            }
        }
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    co_return Json{{"ok", false}, {"error", "Could not send it: " + error.toStdString()}};
}

} // namespace qh
