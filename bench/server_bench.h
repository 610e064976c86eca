#pragma once
// What the benches of the product server share: waiting on a task from plain code, a loopback
// endpoint on threads of its own, and a signed-in person with the server started for them.
#include <httplib.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <qcorotask.h>
#include "platform/cloud/auth/auth_backend.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/keychain/memory_secret_store.h"
#include "server/product_server.h"

namespace qh::bench {

template <typename T>
T wait(QCoro::Task<T> task) {
    std::optional<T> result;
    auto run = [&]() -> QCoro::Task<> { result.emplace(co_await std::move(task)); };
    auto running = run();
    while (!result) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return std::move(*result);
}

// An HTTP endpoint on 127.0.0.1 whose routes the bench adds before it listens.
class LoopbackEndpoint {
public:
    explicit LoopbackEndpoint(const std::function<void(httplib::Server &)> &routes) {
        routes(_http);
        _http.set_tcp_nodelay(true);
        _port = _http.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _http.listen_after_bind(); });
        while (!_http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackEndpoint() {
        _http.stop();
        _thread.join();
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(_port); }

private:
    httplib::Server _http;
    std::thread _thread;
    int _port = 0;
};

// The person "bench-person" signed in, and the product server started on a temporary home.
struct SignedInServer {
    QTemporaryDir home;
    platform::keychain::MemorySecretStore keychain;
    std::unique_ptr<server::ProductServer> server;
    QByteArray token;

    // After the application object exists; false when the server did not start.
    bool start(server::HttpLimits limits = {}) {
        platform::keychain::SecretStore::setCurrent(&keychain);
        auto &cloud = platform::cloud::CloudProject::initializeApp();
        platform::cloud::CloudUser user;
        user.uid = QStringLiteral("bench-person");
        cloud.authBackend().saveUser(user);
        wait(cloud.auth().signInWithCustomToken(cloud.authBackend().createCustomToken(user.uid)));
        token = wait(cloud.auth().getIdToken()).toUtf8();
        _limits = limits;
        server = std::make_unique<server::ProductServer>(server::ProductServer::Options{0, home.path() + "/server", &cloud, limits});
        return server->start();
    }
    // Stopped and started again on the same folder, as at the app's next start.
    bool restartServer() {
        server.reset();
        server = std::make_unique<server::ProductServer>(
            server::ProductServer::Options{0, home.path() + "/server", platform::cloud::CloudProject::instance(), _limits, {}});
        return server->start();
    }
    void stop() {
        server.reset();
        platform::cloud::CloudProject::shutdown();
        platform::keychain::SecretStore::setCurrent(nullptr);
    }
    // Points the home folders at the temporary home, before the application object is made.
    void useHome() const {
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            qputenv(name, home.path().toUtf8());
    }

private:
    server::HttpLimits _limits;
};

} // namespace qh::bench
