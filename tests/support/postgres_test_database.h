#pragma once
#include <QString>

// A throw-away database on the PostgreSQL cluster the test run was given, dropped (with its
// connections) when the object goes. The cluster is the one QH_TEST_POSTGRES names (a
// postgresql:// URI), else the one the PG* variables name (pg_virtualenv sets them; scripts/test
// starts one where PostgreSQL is installed). Without either, or when it does not answer, why()
// says so and the test skips:
//
//     PostgresTestDatabase db;
//     if (!db.ok()) GTEST_SKIP() << db.why();
class PostgresTestDatabase {
public:
    PostgresTestDatabase();
    // The same on the cluster at `clusterUri` (a cluster of the test's own).
    explicit PostgresTestDatabase(const QString &clusterUri);
    ~PostgresTestDatabase();
    PostgresTestDatabase(const PostgresTestDatabase &) = delete;
    PostgresTestDatabase &operator=(const PostgresTestDatabase &) = delete;

    bool ok() const { return _why.isEmpty(); }
    const QString &why() const { return _why; }
    // A postgresql:// URI of the new, empty database (what the PG* variables give is left to them).
    const QString &uri() const { return _uri; }
    const QString &name() const { return _name; }

    // The cluster's URI, or empty with why set.
    static QString clusterUri(QString *why);

    // A fresh schema of one database the test program shares (made at first use, dropped at
    // exit), as a URI whose connections see only that schema: cheaper than a database per test
    // where a suite makes many. Empty, with why set, when there is no cluster.
    static QString freshSchemaUri(QString *why);

private:
    void create();
    QString _admin;
    QString _name;
    QString _uri;
    QString _why;
};

// Every write of a stored document whose path is LIKE `pathPattern` fails with `sqlState`
// ("53100", disk full) inside its commit, until lifted or gone: a commit broken off where a full
// disk or a dying process would end it, on the database at `uri` (a store's documents).
class RefusedDocumentWrites {
public:
    RefusedDocumentWrites(const QString &uri, const QString &pathPattern, const QString &sqlState = QStringLiteral("53100"));
    ~RefusedDocumentWrites();
    RefusedDocumentWrites(const RefusedDocumentWrites &) = delete;
    RefusedDocumentWrites &operator=(const RefusedDocumentWrites &) = delete;
    void lift();

private:
    QString _uri;
    QString _name;
};
