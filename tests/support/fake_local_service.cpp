/*
 * Runs an HTTP server on a thread of its own for as long as the object lives. The constructor sets
 * up the routes, binds a port and starts the thread before it writes the endpoint and token files,
 * so whoever reads them finds a port already bound. The handlers share the token, the port and the
 * atomic flags with the test's thread.
 */
#include "fake_local_service.h"

#include <QFile>
#include <httplib.h>
#include "core/quarnhold_paths.h"
#include "platform/json_fields.h"
#include "services/local/local_service.h"

namespace qh::test {

FakeLocalService::FakeLocalService(Rpc rpc)
    : _rpc(std::move(rpc)), _server(std::make_unique<httplib::Server>()), _token(QString(64, QLatin1Char('k'))) {
    _server->Get("/health", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(R"({"service":"quarnhold-local-service"})", "application/json");
    });
    // It holds the token, so it answers the app's challenge as the real service does.
    _server->Post("/prove", [this](const httplib::Request &req, httplib::Response &res) {
        const QByteArray nonce = json::string(parseJson(std::string_view(req.body)), "nonce").toLatin1();
        const Json proof{{"proof", LocalService::proofFor(_token, _port, nonce).toStdString()}};
        res.set_content(dumpJson(proof).toStdString(), "application/json");
    });
    _server->Post("/rpc", [this](const httplib::Request &req, httplib::Response &res) {
        if (req.get_header_value("x-quarnhold-auth") != _token.toStdString()) {
            res.status = 401;
            res.set_content(R"({"ok":false,"error":{"code":"UNAUTHORIZED"}})", "application/json");
            return;
        }
        const Json body = parseJson(std::string_view(req.body));
        // A missing method reaches the callback as an empty string, missing params as an empty
        // object.
        const Json reply = _rpc(fromStd(body.value("method", "")), body.value("params", Json::object()));
        res.set_content(dumpJson(reply).toStdString(), "application/json");
    });
    _server->Get("/media/proxy", [this](const httplib::Request &, httplib::Response &res) {
        // Counted before the wait, so a test can see that a request arrived while it still hangs.
        ++proxyRequests;
        while (hangProxy.load() && !_stopping.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        res.status = 202;
    });
    // One request per connection, so stopping does not wait out a kept-alive client.
    _server->set_keep_alive_max_count(1);
    // Binding apart from listening makes the chosen port known before the thread starts; the
    // /prove answer and the endpoint file both need it.
    _port = _server->bind_to_any_port("127.0.0.1");
    _thread = std::thread([this] { _server->listen_after_bind(); });
    const Json endpoint{{"port", _port}, {"host", "127.0.0.1"}};
    QFile e(QuarnholdPaths::localServiceEndpoint());
    if (e.open(QIODevice::WriteOnly)) e.write(dumpJson(endpoint));
    QFile t(QuarnholdPaths::localServiceDir() + QStringLiteral("/token"));
    if (t.open(QIODevice::WriteOnly)) t.write(_token.toUtf8());
}

FakeLocalService::~FakeLocalService() {
    // Raised first: a /media/proxy handler still waiting would otherwise keep its worker busy, and
    // the join below would not return.
    _stopping = true;
    _server->stop();
    if (_thread.joinable()) _thread.join();
}

} // namespace qh::test
