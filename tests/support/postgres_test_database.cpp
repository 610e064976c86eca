/*
 * Makes throw-away databases and schemas for tests on a PostgreSQL cluster that is already
 * running, and makes chosen document writes fail. Both PostgresTestDatabase constructors lead to
 * create(), which leaves either a usable database or a reason in _why, so ok() has to be asked
 * before uri() is used. freshSchemaUri() hands out schemas of one such object shared by the whole
 * program. RefusedDocumentWrites needs only a database's URI; its constructor lets a pg::Error
 * through, where the other class turns it into text.
 */
#include "postgres_test_database.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include "platform/postgres/postgres.h"

namespace pg = qh::platform::postgres;

namespace {

QString withDatabase(const QString &uri, const QString &name) {
    // A query parameter overrides whatever database the URI or PGDATABASE names.
    return uri + (uri.contains(QLatin1Char('?')) ? QLatin1String("&") : QLatin1String("?")) + QLatin1String("dbname=") + name;
}

} // namespace

QString PostgresTestDatabase::clusterUri(QString *why) {
    const QString given = qEnvironmentVariable("QH_TEST_POSTGRES");
    if (!given.isEmpty()) return given;
    if (qEnvironmentVariableIsEmpty("PGHOST") && qEnvironmentVariableIsEmpty("PGPORT")) {
        if (why)
            *why = QStringLiteral("no PostgreSQL cluster for the tests: neither QH_TEST_POSTGRES nor PGHOST/PGPORT is set "
                                  "(scripts/test starts a throw-away one with pg_virtualenv where postgresql-15 is installed)");
        return {};
    }
    return QStringLiteral("postgresql://");
}

PostgresTestDatabase::PostgresTestDatabase() {
    _admin = clusterUri(&_why);
    if (!_admin.isEmpty()) create();
}

PostgresTestDatabase::PostgresTestDatabase(const QString &clusterUri) : _admin(clusterUri) { create(); }

void PostgresTestDatabase::create() {
    // The process id and 48 random bits keep apart the test programs that share a cluster.
    _name = QStringLiteral("qh_test_%1_%2")
                .arg(QCoreApplication::applicationPid())
                .arg(QRandomGenerator::global()->generate64() & 0xffffffffffffULL, 0, 36);
    try {
        pg::Connection admin(_admin);
        admin.exec(("CREATE DATABASE " + admin.quoteIdentifier(_name)).constData());
        _uri = withDatabase(_admin, _name);
    } catch (const pg::Error &e) {
        _why = QStringLiteral("the PostgreSQL cluster for the tests did not answer: ") + QString::fromUtf8(e.what());
        // An empty name tells the destructor that there is nothing to drop.
        _name.clear();
    }
}

PostgresTestDatabase::~PostgresTestDatabase() {
    if (_name.isEmpty()) return;
    try {
        pg::Connection admin(_admin);
        // Sent over the cluster's URI, since PostgreSQL does not drop the database a connection is
        // in. FORCE ends the connections a test left open, which would otherwise make the drop
        // fail.
        admin.exec(("DROP DATABASE IF EXISTS " + admin.quoteIdentifier(_name) + " WITH (FORCE)").constData());
    } catch (const pg::Error &e) {
        qWarning("[test] could not drop %s: %s", qPrintable(_name), e.what());
    }
}

QString PostgresTestDatabase::freshSchemaUri(QString *why) {
    // Built once: when it fails, later calls give the same reason without trying the cluster
    // again.
    static PostgresTestDatabase shared;
    static int made = 0;
    if (!shared.ok()) {
        if (why) *why = shared.why();
        return {};
    }
    const QString schema = QStringLiteral("t%1").arg(++made);
    try {
        pg::Connection conn(shared.uri());
        conn.exec(("CREATE SCHEMA " + conn.quoteIdentifier(schema)).constData());
    } catch (const pg::Error &e) {
        if (why) *why = QStringLiteral("cannot make a schema for the test: ") + QString::fromUtf8(e.what());
        return {};
    }
    // libpq reads options=-csearch_path=<schema> (percent-encoded) as that session setting.
    return shared.uri() + QStringLiteral("&options=-csearch_path%3D") + schema;
}

RefusedDocumentWrites::RefusedDocumentWrites(const QString &uri, const QString &pathPattern, const QString &sqlState)
    : _uri(uri), _name(QStringLiteral("qh_refuse_%1").arg(QRandomGenerator::global()->generate() & 0xffffff, 0, 36)) {
    pg::Connection conn(_uri);
    // The pattern and code are the test's own: quoted as literals all the same.
    const auto literal = [](QString text) { return QStringLiteral("'") + text.replace(u'\'', QStringLiteral("''")) + u'\''; };
    // One arg() call fills in all three values in a single pass, so a %1 inside the LIKE pattern
    // is not taken for a placeholder. RETURN NEW lets the rows that do not match be written.
    const QString sql = QStringLiteral(
                            "CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN"
                            " IF NEW.path LIKE %2 THEN RAISE EXCEPTION 'refused by the test' USING ERRCODE = %3; END IF;"
                            " RETURN NEW; END $f$;"
                            "CREATE TRIGGER %1 BEFORE INSERT OR UPDATE ON docs FOR EACH ROW EXECUTE FUNCTION %1()")
                            .arg(_name, literal(pathPattern), literal(sqlState));
    conn.exec(sql.toUtf8().constData());
}

RefusedDocumentWrites::~RefusedDocumentWrites() {
    try {
        lift();
    } catch (const pg::Error &e) {
        qWarning("[test] could not lift %s: %s", qPrintable(_name), e.what());
    }
}

void RefusedDocumentWrites::lift() {
    if (_name.isEmpty()) return;
    pg::Connection conn(_uri);
    // The trigger goes first, because the function cannot be dropped while the trigger depends on
    // it.
    conn.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1 ON docs; DROP FUNCTION IF EXISTS %1()").arg(_name).toUtf8().constData());
    // Reached only when the drop succeeded: after a lift() that threw, the destructor tries once
    // more.
    _name.clear();
}
