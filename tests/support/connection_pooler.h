#pragma once
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "claimed_port.h"

// Debian's PgBouncer in front of a cluster of the test's own, on a claimed loopback port, in the
// pool mode given ("session", "transaction"), ended with the object. As root it runs as the
// postgres account (PgBouncer refuses root). Without the program, ok() is false and why() says so:
//
//     ConnectionPooler pool(cluster.port(), "session", 20);
//     if (!pool.ok()) GTEST_SKIP() << pool.why();
class ConnectionPooler {
public:
    ConnectionPooler(int serverPort, const QString &mode, int poolSize);
    ~ConnectionPooler();
    ConnectionPooler(const ConnectionPooler &) = delete;
    ConnectionPooler &operator=(const ConnectionPooler &) = delete;

    bool ok() const { return _why.isEmpty(); }
    const QString &why() const { return _why; }
    // `uri` (a postgresql:// one on 127.0.0.1) with its port replaced by the pooler's.
    QString through(const QString &uri) const;
    // An operator's restart: an immediate shutdown (SIGTERM, which drops every client at once; the
    // safe shutdown of SIGINT waits for clients that never leave), then a start on the same port.
    bool restart();

private:
    bool start();
    void stop();
    QTemporaryDir _root;
    qh::test::ClaimedPort _port;
    int _serverPort = 0;
    bool _asPostgres = false;
    std::unique_ptr<QProcess> _process;
    QString _why;
};
