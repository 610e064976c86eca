#include "services/device/channel/desktop_link.h"

#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json_fields.h"

namespace qh {

DesktopStatus DesktopStatus::fromJson(const Json &body) {
    DesktopStatus s;
    s.online = json::isTrue(body, "online");
    const Json *device = json::member(body, "device");
    s.device = device && !device->is_null() ? json::text(device).trimmed() : QString();
    if (const Json *services = json::array(json::member(body, "services")))
        for (const Json &e : *services)
            if (QString t = json::text(&e).trimmed(); !t.isEmpty()) s.services << t;
    return s;
}

DesktopLink &DesktopLink::instance() {
    static DesktopLink link;
    return link;
}

namespace {
QString desktopLinkUid() {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    return auth && auth->currentUser() ? auth->currentUser()->uid : QString();
}
} // namespace

std::optional<DesktopStatus> DesktopLink::last() const {
    if (!_last || _lastUid != desktopLinkUid()) return std::nullopt;
    return _last;
}

QCoro::Task<DesktopStatus> DesktopLink::status() {
    if (const std::optional<DesktopStatus> cached = last(); cached && platform::now().micros() - _storedAt.micros() < Fresh.count()) {
        DesktopStatus answer = *cached;
        co_return answer;
    }
    QCoro::Task<DesktopStatus> fetching = _flight.run([this] { return fetch(); });
    DesktopStatus answer = co_await std::move(fetching);
    co_return answer;
}

QCoro::Task<DesktopStatus> DesktopLink::fetch() {
    const QString uid = desktopLinkUid();
    if (uid.isEmpty()) co_return DesktopStatus::offline();
    DesktopStatus answer;
    try {
        QCoro::Task<ApiClient::Response> asking = ApiClient::get(QStringLiteral("/api/agent/device-services"), {}, Limit);
        const ApiClient::Response response = co_await std::move(asking);
        Json body;
        if (response.ok() && response.status == 200) body = parseJson(response.body);
        if (body.is_object()) answer = DesktopStatus::fromJson(body);
    } catch (...) {
        answer = DesktopStatus::offline();
    }
    // Kept for the person it was asked for: the next person never sees this computer's name.
    _last = answer;
    _lastUid = uid;
    _storedAt = platform::now();
    co_return answer;
}

} // namespace qh
