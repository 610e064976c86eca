/*
 * Serves a database folder to apps over a real WebSocket on loopback. A connection passes from the
 * TCP listener to the WebSocket server for its handshake, and then to the stream service, which
 * works on the database's core. Folder, key and port outlast stop(), so an app can come back to
 * the same address with the token it had. settleStream() is the app's side: it waits until a
 * client database has caught up.
 */
#include "stream_server.h"

#include "platform/cloud/db/document_store_choice.h"

#include <QDir>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/auth/jwt.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/db_core.h"
#include "platform/time/clock.h"
#include "run_task.h"

namespace qh::test {

using namespace platform::cloud;

StreamServer::StreamServer(QString folder, bool restricted, QString documentStore, std::optional<QSslConfiguration> tls)
    : _folder(std::move(folder)), _restricted(restricted), _documentStore(std::move(documentStore)), _tls(std::move(tls)), _key(QByteArray("stream-test-key-").repeated(2)) {
    start();
}

StreamServer::~StreamServer() { stop(); }

// Does nothing while the server runs. The document store is chosen before the database is made.
void StreamServer::start() {
    if (_socketServer) return;
    DocumentStoreChoice::choosePostgres(_folder, _documentStore);
    _db = std::make_unique<CloudDb>(_folder);
    detail::DbCore &core = AdminAccess::core(*_db);
    core.ensureOpen();
    // The key is copied into the check. A token that fails verification gives no person, and a
    // missing exp counts as 0.
    auto verify = [key = _key](const QString &token) -> std::optional<server::DbStreamService::Person> {
        try {
            const Json claims = CloudAuth::verifyIdToken(token, key);
            return server::DbStreamService::Person{QString::fromStdString(claims.value("user_id", std::string())),
                                                    claims.value("exp", std::int64_t(0))};
        } catch (const CloudException &) {
            return std::nullopt;
        }
    };
    // The restricted rules read documents through a reference to the core, so the service that
    // holds them must go before the database.
    server::AccessRules rules = _restricted ? server::AccessRules([&core](const QString &path) { return core.adminRead(path); }, nullptr)
                                            : server::AccessRules::unrestricted();
    _service = std::make_unique<server::DbStreamService>(core, verify, std::move(rules));
    // Non-secure also under TLS: the listener has already done the encryption when a socket gets
    // here.
    _socketServer = std::make_unique<QWebSocketServer>(QStringLiteral("stream-test"), QWebSocketServer::NonSecureMode);
    QObject::connect(_socketServer.get(), &QWebSocketServer::newConnection, _socketServer.get(), [this] {
        while (QWebSocket *socket = _socketServer->nextPendingConnection()) {
            // As the product server does: the connection under the WebSocket is its child.
            for (QAbstractSocket *c : _tcp->findChildren<QAbstractSocket *>(Qt::FindDirectChildrenOnly))
                if (c->peerPort() == socket->peerPort() && c->localPort() == socket->localPort()) {
                    c->setParent(socket);
                    break;
                }
            _service->accept(socket);
        }
    });
    // Its own TCP listener, as the product server has: each connection's socket sends at once.
    if (_tls) {
        auto ssl = std::make_unique<QSslServer>();
        ssl->setSslConfiguration(*_tls);
        _tcp = std::move(ssl);
    } else {
        _tcp = std::make_unique<QTcpServer>();
    }
    // The first successful listen settles the port and later starts ask for that same one, so
    // url() stays good across a restart.
    if (!_tcp->listen(QHostAddress::LocalHost, _port)) qFatal("the stream test server cannot listen");
    _port = _tcp->serverPort();
    // For TLS, once its handshake is done.
    QObject::connect(_tcp.get(), &QTcpServer::pendingConnectionAvailable, _tcp.get(), [this] {
        while (QTcpSocket *socket = _tcp->nextPendingConnection()) {
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            _socketServer->handleConnection(socket);
        }
    });
}

// Takes things down from the outside in: the listener first, so that no new connection arrives,
// and the service before the database whose core it uses. A second call does nothing.
void StreamServer::stop() {
    if (!_socketServer) return;
    _tcp->close();
    _tcp.reset();
    _socketServer->close();
    _socketServer.reset();
    _service.reset();
    _db.reset();
}

// Stops first, so the folder is not removed under an open database. Port and key stay, so apps
// find the new database at the old address and their tokens still verify.
void StreamServer::startAfresh() {
    stop();
    QDir(_folder).removeRecursively();
    start();
}

QUrl StreamServer::url() const {
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/cloud/v1/db").arg(_tls ? QStringLiteral("wss") : QStringLiteral("ws")).arg(_port));
}

// Times come from the platform clock, so a manual clock decides when the token runs out. With now
// at 1000 and a lifetime of 3600 seconds, exp is 4600.
QString StreamServer::tokenFor(const QString &uid, std::chrono::seconds lifetime) const {
    const std::int64_t now = platform::Clock::current().now().seconds();
    const Json claims = {{"user_id", uid.toStdString()}, {"sub", uid.toStdString()}, {"auth_time", now},
                         {"iat", now}, {"exp", now + lifetime.count()}};
    return Jwt::sign(claims, _key);
}

CloudDbSettings StreamServer::settingsFor(const QString &uid) const {
    CloudDbSettings settings;
    RemoteDbSettings remote;
    remote.streamUrl = url();
    // Signs a new token at each call, dated at that moment. It holds this server by pointer, so
    // the server must outlive the use of these settings.
    remote.idToken = [this, uid]() -> QCoro::Task<QString> { co_return tokenFor(uid); };
    settings.remote = remote;
    return settings;
}

CloudDbSettings StreamServer::settingsWithToken(std::function<QString()> token) const {
    CloudDbSettings settings;
    RemoteDbSettings remote;
    remote.streamUrl = url();
    // The caller's function is asked anew each time, so a test can change its answer between
    // connections.
    remote.idToken = [token]() -> QCoro::Task<QString> { co_return token(); };
    settings.remote = remote;
    return settings;
}

// Waits in real time, up to 5 seconds for the stream to settle and 5 more for the barrier; false
// means one of them ran out. A database that is not remote has only its events delivered. Offline
// the barrier is skipped, so true then says nothing about the server's latest changes.
bool settleStream(CloudDb &app) {
    detail::DbCore &core = AdminAccess::core(app);
    for (int i = 0; i < 10; ++i) drainEvents();
    if (!core.isRemote()) return true;
    bool ok = waitUntil([&] { return core.remoteSettled(); }, std::chrono::seconds(5));
    if (ok && core.isOnline()) {
        // A barrier: every change the server made so far has reached this cache.
        auto barrier = core.syncBarrier();
        // Settled is checked again along with the barrier, as changes that came in meanwhile can
        // leave new work.
        ok = waitUntil([&] { return barrier->isDone() && core.remoteSettled(); }, std::chrono::seconds(5));
    }
    for (int i = 0; i < 10; ++i) drainEvents();
    return ok;
}

} // namespace qh::test
