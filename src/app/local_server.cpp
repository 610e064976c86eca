#include "app/local_server.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>
#include <memory>
#include <stdexcept>

#include "base/config/env_config.h"
#include "base/config/server_choice.h"
#include "core/quarnhold_paths.h"
#include "features/auth/server_certificate_prompt.h"
#include "features/auth/server_certificate_watch.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/cloud_project.h"
#include "platform/net/server_trust.h"
#include "server/device/device_channel_server.h"
#include "server/product_server.h"

namespace qh {

namespace {

// The server started here, owned by the object that started it: a child's end comes with its
// owner's, which for the app's start-up is the engine's, before the application's. An exit that
// never emits aboutToQuit (a return from main, a benchmark's end) stops it all the same.
class RunningServer : public QObject {
public:
    RunningServer(std::unique_ptr<server::ProductServer> server, QObject &owner)
        : QObject(&owner), _server(std::move(server)) {}
    ~RunningServer() override {
        _server->stop();
        _server.reset();
        EnvConfig::resetOrigins();
        EnvConfig::overrideDeviceChannelUrl(std::nullopt);
    }
    server::ProductServer *server() const { return _server.get(); }

private:
    std::unique_ptr<server::ProductServer> _server;
};

// Only to find it: the owner holds it.
QPointer<RunningServer> &runningServer() {
    static QPointer<RunningServer> running;
    return running;
}

uint portFrom(const char *variable) {
    bool ok = true;
    const QString text = qEnvironmentVariable(variable).trimmed();
    const uint port = text.isEmpty() ? 0 : text.toUInt(&ok);
    if (!ok || port > 65535) throw std::runtime_error(std::string(variable) + " is not a port number");
    return port;
}

} // namespace

platform::cloud::CloudProject::Options LocalServer::cloudOptions() {
    platform::cloud::CloudProject::Options options;
    options.storage.port = int(portFrom(StoragePortVariable));
    // Certificates the person accepted are trusted before the first request to their server.
    platform::net::ServerTrust().installKept();
    if (const std::optional<QUrl> origin = ServerChoice::current()) options.serverOrigin = *origin;
    return options;
}

void LocalServer::startUnlessConfigured(QObject &owner) {
    if (const std::optional<QUrl> named = ServerChoice::current()) {
        const QString origin = ServerChoice::originText(*named);
        EnvConfig::overrideOrigins(origin, origin);
        qInfo().noquote() << "[server] using" << origin;
        // A certificate other than the one kept is refused by every connection: the person hears
        // why, at start and as soon as a connection is refused while the app runs.
        if (named->scheme() == QLatin1String("https")) {
            QCoreApplication *app = QCoreApplication::instance();
            if (app && !app->findChild<ServerCertificateWatch *>(QString(), Qt::FindDirectChildrenOnly)) new ServerCertificateWatch(*named, app);
            else if (!app) platform::fireAndForget(ServerCertificatePrompt::check(*named), QStringLiteral("[server-trust] check"));
        }
        return;
    }
    if (runningServer()) return;
    const uint port = portFrom(PortVariable);

    server::ProductServer::Options options;
    options.port = quint16(port);
    options.dataDirectory = QuarnholdPaths::serverDataDirectory();
    options.cloud = &platform::cloud::CloudProject::initializeApp(cloudOptions());
    auto started = std::make_unique<server::ProductServer>(options);
    if (!started->start()) throw std::runtime_error("the local server did not start: " + started->errorString().toStdString());
    EnvConfig::overrideOrigins(started->origin(), started->origin());
    EnvConfig::overrideDeviceChannelUrl(started->deviceChannel().url().toString());
    auto *running = new RunningServer(std::move(started), owner);
    runningServer() = running;
    // A quit stops it while the event loop still runs.
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, running, &LocalServer::stop);
}

void LocalServer::stop() { delete runningServer().data(); }

server::ProductServer *LocalServer::running() {
    const RunningServer *running = runningServer();
    return running ? running->server() : nullptr;
}

} // namespace qh
