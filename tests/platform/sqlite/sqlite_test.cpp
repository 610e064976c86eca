#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/sqlite/sqlite.h"

using namespace qh::platform::sqlite;

TEST(Sqlite, BoundValuesRoundTripWithoutChangingTheStatement) {
    Database db(":memory:");
    db.exec("CREATE TABLE t(k TEXT PRIMARY KEY, v)");
    const QString hostile = QStringLiteral("x'); DROP TABLE t; --");
    db.prepare("INSERT INTO t VALUES(?, ?)").bindAll(hostile, std::int64_t(1) << 40).run();
    db.prepare("INSERT INTO t VALUES(?, ?)").bindAll(QStringLiteral("blob"), 0.5).run();
    db.prepare("INSERT INTO t(k, v) VALUES('empty', ?)").bindBlob(1, QByteArray()).run();

    Statement q = db.prepare("SELECT v, typeof(v) FROM t WHERE k = ?");
    q.bind(1, hostile);
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.int64(0), std::int64_t(1) << 40);
    q.bind(1, QStringLiteral("empty"));  // rebinding resets the statement
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.text(1), "blob") << "an empty blob must not turn into NULL";
}

TEST(Sqlite, TransactionRollsBackUnlessCommitted) {
    Database db(":memory:");
    db.exec("CREATE TABLE t(v INTEGER)");
    {
        Transaction tx(db);
        db.prepare("INSERT INTO t VALUES(1)").run();
    }
    {
        Transaction tx(db);
        db.prepare("INSERT INTO t VALUES(2)").run();
        tx.commit();
    }
    Statement q = db.prepare("SELECT group_concat(v) FROM t");
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.text(0), "2");
}

TEST(Sqlite, ErrorsCarryCodesAndCorruptFilesAreRecognised) {
    Database db(":memory:");
    EXPECT_THROW(db.prepare("SELEC nonsense"), Error);

    QTemporaryDir dir;
    const QString path = dir.filePath("bad.db");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(8192, 'z'));
    f.close();
    Database bad(path);
    try {
        bad.exec("SELECT * FROM sqlite_master");
        FAIL() << "a garbage file read as a database";
    } catch (const Error &e) {
        EXPECT_TRUE(e.isCorrupt());
    }
}
