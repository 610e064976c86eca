#pragma once
#include <QByteArray>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/cloud/db/cloud_db.h"
#include "server/cloud/db_stream_service.h"

class QTcpServer;
class QWebSocketServer;

namespace qh::test {

// A document server for the remote backend's tests: the server's own embedded database in a
// folder, the stream service over it on a loopback WebSocket port, and ID tokens minted with
// its key. stop() and start() play a server restart on the same port over the same files.
class StreamServer {
public:
    // restricted: the people's access rules apply; otherwise every signed-in person may read
    // and write everything (one person's conformance runs).
    // documentStore: a postgresql:// URI for the server's documents; empty: SQLite in the folder.
    // tls: served over TLS with this certificate (wss://), as the server program is.
    explicit StreamServer(QString folder, bool restricted = false, QString documentStore = {},
                          std::optional<QSslConfiguration> tls = std::nullopt);
    ~StreamServer();

    platform::cloud::CloudDb &db() { return *_db; }
    server::DbStreamService &service() { return *_service; }
    QUrl url() const;

    QString tokenFor(const QString &uid, std::chrono::seconds lifetime = std::chrono::hours(1)) const;
    // Settings of an app signed in as uid, each connection with a freshly minted token.
    platform::cloud::CloudDbSettings settingsFor(const QString &uid) const;
    // The same with the token an app holds at each connection (empty: nobody signed in).
    platform::cloud::CloudDbSettings settingsWithToken(std::function<QString()> token) const;

    void stop();
    void start();
    // A server started again over empty files (its data lost or replaced), on the same port.
    void startAfresh();
    bool isRunning() const { return bool(_socketServer); }

private:
    QString _folder;
    bool _restricted;
    QString _documentStore;
    std::optional<QSslConfiguration> _tls;
    QByteArray _key;
    quint16 _port = 0;
    std::unique_ptr<platform::cloud::CloudDb> _db;
    std::unique_ptr<server::DbStreamService> _service;
    std::unique_ptr<QTcpServer> _tcp;
    std::unique_ptr<QWebSocketServer> _socketServer;
};

// Spins the event loop until the app's stream has nothing in flight (caught up, every sendable
// write acknowledged) and the server has sent everything; false when that did not come.
bool settleStream(platform::cloud::CloudDb &app);

} // namespace qh::test
