#pragma once
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include "platform/json.h"

namespace httplib {
class Server;
}

namespace qh::test {

// A stand-in for quarnhold-local-service on loopback: answers /health and the app's /prove
// challenge, runs `rpc` for every POST /rpc (on the server's thread) and, while `hangProxy` is
// set, never answers /media/proxy. Writes the endpoint and token files where the app looks for
// them. Running inside the test, it is a service the app found, never one it started.
class FakeLocalService {
public:
    using Rpc = std::function<Json(const QString &method, const Json &params)>;
    explicit FakeLocalService(Rpc rpc);
    ~FakeLocalService();
    int port() const { return _port; }
    QString token() const { return _token; }
    std::atomic<bool> hangProxy{false};
    std::atomic<int> proxyRequests{0};

private:
    Rpc _rpc;
    std::unique_ptr<httplib::Server> _server;
    std::thread _thread;
    int _port = 0;
    QString _token;
    std::atomic<bool> _stopping{false};
};

} // namespace qh::test
