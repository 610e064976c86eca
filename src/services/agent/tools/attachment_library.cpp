#include "services/agent/tools/attachment_library.h"

#include <QSet>
#include <QUrl>

#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json.h"
#include "platform/net/http.h"
#include "platform/registry/process_instance.h"

namespace qh {

namespace {

// The paths registered, or being registered, during the signed-in person's session; dropped
// at sign-out (the next person's uploads have paths of their own).
struct RegisteredAttachmentPaths {
    QSet<QString> paths;
};

std::shared_ptr<RegisteredAttachmentPaths> registeredPaths() {
    return platform::personState<RegisteredAttachmentPaths>();
}

// Registration is best effort and silent: nothing is logged or shown. A refusal or a failure
// forgets the path so that a later upload of it is registered again.
QCoro::Task<> sendRegistration(QString path, QByteArray body, std::shared_ptr<RegisteredAttachmentPaths> done) {
    bool accepted = false;
    try {
        platform::cloud::CloudAuth *auth = AppCloud::auth();
        if (!auth || !auth->currentUser()) co_return;
        const QString token = co_await auth->getIdToken(false);
        platform::net::Request request = platform::net::Request::of(
            "POST", QUrl(EnvConfig::websiteOrigin() + QStringLiteral("/api/studio/attachment-registered")),
            {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token.toUtf8()}}, std::move(body));
        request.timeout = AttachmentLibrary::Timeout;
        const auto response = co_await platform::net::request(std::move(request));
        accepted = response.ok() && response.status < 300;
    } catch (...) {
    }
    if (!accepted) done->paths.remove(path);
}

} // namespace

QByteArray AttachmentLibrary::registrationBody(qint64 bytes, const QString &kind, const QString &contentType,
                                               const QString &name, const QString &storagePath, const QString &url) {
    Json body = Json::object();
    body["path"] = storagePath.trimmed().toStdString();
    body["url"] = url.trimmed().toStdString();
    body["kind"] = kind.toStdString();
    if (!name.isEmpty()) body["name"] = name.toStdString();
    if (bytes > 0) body["bytes"] = bytes;
    if (!contentType.isEmpty()) body["mime"] = contentType.toStdString();
    body["surface"] = "chat";
    return dumpJson(body);
}

void AttachmentLibrary::registerUpload(qint64 bytes, const QString &kind, const QString &contentType,
                                       const QString &name, const QString &storagePath, const QString &url) {
    const QString path = storagePath.trimmed();
    if (path.isEmpty() || url.trimmed().isEmpty()) return;
    auto done = registeredPaths();
    if (done->paths.contains(path)) return;
    done->paths.insert(path);
    platform::fireAndForget(sendRegistration(path, registrationBody(bytes, kind, contentType, name, path, url), done),
                            QStringLiteral("[attachments] register"));
}

bool AttachmentLibrary::isRegistered(const QString &storagePath) { return registeredPaths()->paths.contains(storagePath.trimmed()); }

} // namespace qh
