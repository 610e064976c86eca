#include "services/device/coding/codex_shim.h"

#include <httplib.h>
#include <openssl/rand.h>
#include <QByteArray>
#include <thread>
#include "platform/net/server_sockets.h"

namespace qh {

namespace {

QString codexShimToken() {
    QByteArray bytes(24, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), int(bytes.size()));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

struct CodexShim::Server {
    httplib::Server http;
    std::thread thread;
    std::atomic<bool> listenReturned{false};
    int port = 0;
};

CodexShim::CodexShim() = default;

CodexShim::~CodexShim() { stop(); }

int CodexShim::start() {
    if (_server) return _server->port;
    auto server = std::make_unique<Server>();
    server->http.Post(R"(/v1/.*)", [this](const httplib::Request &req, httplib::Response &res) {
        const int status = _admission(QString::fromStdString(req.get_header_value("Authorization")));
        if (status == 402) {
            res.status = 402;
            res.set_content(R"({"error":{"message":"This coding job has used its credits."}})", "application/json");
            return;
        }
        if (status != 0) {
            res.status = status;
            res.set_content(R"({"error":{"message":"Unauthorized"}})", "application/json");
            return;
        }
        res.status = 501;
        res.set_content(R"({"error":{"message":"The model bridge is not connected yet."}})", "application/json");
    });
    server->port = server->http.bind_to_any_port("127.0.0.1");
    if (server->port <= 0) return 0;
    Server *raw = server.get();
    server->thread = std::thread([raw] {
        raw->http.listen_after_bind();
        raw->listenReturned = true;
    });
    {
        std::lock_guard lock(_mutex);
        _token = codexShimToken();
    }
    _server = std::move(server);
    return _server->port;
}

std::optional<QString> CodexShim::token() const {
    std::lock_guard lock(_mutex);
    return _token;
}

std::shared_ptr<CodexBudget> CodexShim::openBudget() {
    auto budget = std::make_shared<CodexBudget>();
    std::lock_guard lock(_mutex);
    _open = budget;
    return budget;
}

double CodexShim::spent() const {
    std::lock_guard lock(_mutex);
    return _open ? _open->spent() : 0;
}

std::shared_ptr<CodexBudget> CodexShim::openedBudget() const {
    std::lock_guard lock(_mutex);
    return _open;
}

void CodexShim::closeBudget(const std::shared_ptr<CodexBudget> &budget) {
    if (!budget) return;
    budget->_closed = true;
    std::lock_guard lock(_mutex);
    if (_open == budget) _open.reset();
}

int CodexShim::_admission(const QString &authorization) const {
    std::lock_guard lock(_mutex);
    if (!_token || authorization != QStringLiteral("Bearer ") + *_token) return 401;
    if (_open && _open->refuses()) return 402;
    return 0;
}

void CodexShim::stop() {
    if (_server) {
        while (_server->thread.joinable() && !_server->listenReturned && !_server->http.is_running())
            std::this_thread::yield();
        platform::net::shutdownConnections(_server->port);
        _server->http.stop();
        if (_server->thread.joinable()) _server->thread.join();
        _server.reset();
    }
    std::lock_guard lock(_mutex);
    _token.reset();
    _open.reset();
}

} // namespace qh
