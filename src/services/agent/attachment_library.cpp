#include "services/agent/attachment_library.h"

#include <QDebug>
#include <QSet>
#include <QUrl>

#include "app/cloud/app_cloud.h"
#include "app/config/env_config.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json.h"
#include "platform/net/http.h"
#include "platform/registry/process_instance.h"

namespace qh {

namespace {

// The paths sent during the signed-in person's session; dropped at sign-out.
struct RegisteredAttachmentPaths {
    QSet<QString> paths;
};

QSet<QString> &registered() { return platform::personState<RegisteredAttachmentPaths>()->paths; }

QCoro::Task<> send(QString path, QByteArray body) {
    bool accepted = false;
    try {
        platform::cloud::CloudAuth *auth = AppCloud::auth();
        if (auth && auth->currentUser()) {
            const QString token = co_await auth->getIdToken(false);
            platform::net::Request request = platform::net::Request::of(
                "POST", QUrl(EnvConfig::websiteOrigin() + QStringLiteral("/api/studio/attachment-registered")),
                {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token.toUtf8()}}, std::move(body));
            request.timeout = AttachmentLibrary::Timeout;
            const auto response = co_await platform::net::request(std::move(request));
            accepted = response.ok() && response.status <= 299;
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "AttachmentLibrary: register failed:" << e.what();
    }
    if (!accepted) registered().remove(path);
}

} // namespace

void AttachmentLibrary::registerUpload(qint64 bytes, const QString &kind, const QString &contentType,
                                           const QString &name, const QString &storagePath, const QString &url) {
    const QString path = storagePath.trimmed();
    if (path.isEmpty() || url.isEmpty() || registered().contains(path)) return;
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) return;
    registered().insert(path);
    Json body = Json::object();
    body["path"] = path.toStdString();
    body["url"] = url.toStdString();
    body["kind"] = kind.toStdString();
    if (!name.isEmpty()) body["name"] = name.toStdString();
    if (bytes > 0) body["bytes"] = bytes;
    if (!contentType.isEmpty()) body["mime"] = contentType.toStdString();
    body["surface"] = "chat";
    platform::fireAndForget(send(path, QByteArray::fromStdString(body.dump())), QStringLiteral("[attachments] register"));
}

bool AttachmentLibrary::isRegistered(const QString &storagePath) { return registered().contains(storagePath.trimmed()); }

} // namespace qh
