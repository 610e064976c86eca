#pragma once
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "claimed_port.h"

// A PostgreSQL cluster of the test's own (Debian's PostgreSQL 15 programs), made in a temporary
// folder on a claimed loopback port and ended with the object: unlike the cluster the run shares,
// it can be restarted, stopped and frozen under the programs that use it. As root the cluster
// runs as the postgres account (PostgreSQL refuses root). A cluster whose test process was killed
// before it could end it is stopped by the next one made. Without the programs, ok() is false
// and why() says so:
//
//     PrivatePostgresCluster cluster;
//     if (!cluster.ok()) GTEST_SKIP() << cluster.why();
class PrivatePostgresCluster {
public:
    PrivatePostgresCluster();
    // A streaming standby of `primary` (pg_basebackup of it, following its WAL), started.
    struct StandbyOf {
        const PrivatePostgresCluster &primary;
    };
    explicit PrivatePostgresCluster(StandbyOf standby);
    ~PrivatePostgresCluster();
    PrivatePostgresCluster(const PrivatePostgresCluster &) = delete;
    PrivatePostgresCluster &operator=(const PrivatePostgresCluster &) = delete;

    bool ok() const { return _why.isEmpty(); }
    const QString &why() const { return _why; }
    // A postgresql:// URI of the cluster's own database, as its superuser.
    QString uri() const;
    int port() const { return _port.number(); }

    // pg_ctl's restart, stop and start, each waited for; false (with why()) when pg_ctl failed.
    bool restart();
    bool stop();
    bool start();
    // SIGSTOP, then SIGCONT, of the postmaster and every process it started, as an administrator
    // (or a stalled machine) would freeze the whole server.
    bool freeze();
    void thaw();
    int postmasterPid() const;
    // A standby made primary (pg_ctl promote), waited for until it takes writes.
    bool promote();
    // Commits wait until a standby has them, so a failover loses none that was acknowledged.
    bool commitOnStandbyToo();

private:
    bool prepareFolder();
    bool configure(const QString &extra);
    bool pgCtl(const QStringList &arguments);
    bool run(const QString &program, const QStringList &arguments);
    QString _bin;
    QTemporaryDir _root;
    QString _data;
    qh::test::ClaimedPort _port;
    bool _asPostgres = false;
    bool _running = false;
    bool _frozen = false;
    QString _why;
};
