#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "file_modes.h"
#include "platform/sqlite/sqlite.h"
#include "run_task.h"
#include "temp_home.h"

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

// Texts and blobs are stored as they were when bound, whatever their owners do with them
// before the statement runs: change them, drop them, or change the raw buffer they borrowed.
TEST(Sqlite, BoundBytesStayWhatTheyWereWhenBound) {
    Database db(":memory:");
    db.exec("CREATE TABLE t(k INTEGER PRIMARY KEY, v)");
    Statement put = db.prepare("INSERT INTO t VALUES(?, ?)");
    {
        QByteArray owned("owned bytes");
        put.bind(1, 1).bindBlob(2, owned);
        owned[0] = 'X';
    }
    put.run();
    char raw[] = "raw bytes";
    put.bind(1, 2).bindBlob(2, QByteArray::fromRawData(raw, 9));
    raw[0] = 'X';
    put.run();
    put.bind(1, 3).bind(2, QStringLiteral("a text made for the call"));
    put.run();
    put.bind(1, 4).bindBlob(2, QByteArray(256, 'z'));
    put.bindBlob(2, QByteArray("bound again"));  // the later binding is the one stored
    put.run();
    Statement read = db.prepare("SELECT v FROM t ORDER BY k");
    QList<QByteArray> rows;
    while (read.step()) rows.push_back(read.blob(0));
    EXPECT_EQ(rows, (QList<QByteArray>{"owned bytes", "raw bytes", "a text made for the call", "bound again"}));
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

// Inside another transaction one is a part of it: undone alone, or kept for the outer's end.
TEST(Sqlite, ATransactionInsideAnotherIsUndoneAloneOrStoredWithIt) {
    const auto values = [](Database &db) {
        Statement q = db.prepare("SELECT coalesce(group_concat(v), '') FROM (SELECT v FROM t ORDER BY v)");
        return q.step() ? q.text(0) : QString();
    };
    Database db(":memory:");
    db.exec("CREATE TABLE t(v INTEGER)");
    {
        Transaction outer(db);
        db.prepare("INSERT INTO t VALUES(1)").run();
        {
            Transaction refused(db);
            EXPECT_TRUE(refused.nested());
            db.prepare("INSERT INTO t VALUES(2)").run();
        }
        {
            Transaction kept(db);
            db.prepare("INSERT INTO t VALUES(3)").run();
            kept.commit();
        }
        EXPECT_EQ(values(db), "1,3");
        outer.commit();
    }
    EXPECT_EQ(values(db), "1,3");
    {
        Transaction outer(db);
        Transaction inner(db);
        db.prepare("INSERT INTO t VALUES(4)").run();
        inner.commit();
    }
    EXPECT_EQ(values(db), "1,3") << "an inner commit is not stored without the outer one";
    Transaction after(db);
    EXPECT_FALSE(after.nested());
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

namespace {

QString storeIn(const QString &name) {
    const QString dir = qh::test::TempHome::current()->path() + QStringLiteral("/stores");
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

void writeRow(Database &db) {
    db.exec("CREATE TABLE IF NOT EXISTS t(v TEXT)");
    db.prepare("INSERT INTO t VALUES(?)").bind(1, QStringLiteral("the person's")).run();
}

} // namespace

TEST(SqliteOwnerOnly, AStoreAndTheJournalFilesSqliteMakesBesideItAreOwnerOnlyWhateverTheUmask) {
    const qh::test::ScopedUmask open(0);
    struct Case {
        const char *journalMode;
        std::vector<const char *> companions;
    };
    // PERSIST keeps the rollback journal after the commit, so it can be looked at.
    for (const Case &c : {Case{"WAL", {"-wal", "-shm"}}, Case{"PERSIST", {"-journal"}}}) {
        const QString path = storeIn(QStringLiteral("new-%1.sqlite").arg(c.journalMode));
        Database db(path);
        db.exec(QByteArray("PRAGMA journal_mode=").append(c.journalMode).constData());
        writeRow(db);
        EXPECT_EQ(qh::test::modeOf(path), 0600) << c.journalMode;
        for (const char *suffix : c.companions)
            EXPECT_EQ(qh::test::modeOf(path + suffix), 0600) << c.journalMode << suffix;
    }
}

TEST(SqliteOwnerOnly, AnOlderWiderStoreIsNarrowedWhenOpenedAndKeepsItsRows) {
    const QString path = storeIn(QStringLiteral("older.sqlite"));
    Database earlier(path);
    earlier.exec("PRAGMA journal_mode=WAL");
    writeRow(earlier);  // held open, so its WAL files stay
    for (const char *suffix : {"", "-wal", "-shm"}) {
        ASSERT_GE(qh::test::modeOf(path + suffix), 0) << suffix;
        ::chmod(QFile::encodeName(path + suffix).constData(), 0644);
    }

    Database reopened(path);
    for (const char *suffix : {"", "-wal", "-shm"}) EXPECT_EQ(qh::test::modeOf(path + suffix), 0600) << suffix;
    Statement q = reopened.prepare("SELECT v FROM t");
    ASSERT_TRUE(q.step()) << "narrowed in place, not recreated";
    EXPECT_EQ(q.text(0), QStringLiteral("the person's"));
}

TEST(SqliteOwnerOnly, AReadOnlyOpenMakesNothing) {
    const QString path = storeIn(QStringLiteral("absent.sqlite"));
    EXPECT_THROW(Database(path, /*readOnly=*/true), Error);
    EXPECT_FALSE(QFileInfo::exists(path));
}

// The log is folded into the file by the worker, with nothing asked of the committing
// connection, and every commit is still there when the file is opened again.
TEST(Sqlite, AFullLogIsCopiedIntoTheFileOffTheCommittingThread) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("log.sqlite"));
    constexpr int kRows = 60;
    {
        Database db(file);
        db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; CREATE TABLE t(v BLOB)");
        db.checkpointOffThread(4);
        for (int i = 0; i < kRows; ++i) db.prepare("INSERT INTO t VALUES(?)").bindBlob(1, QByteArray(4096, char('a' + i % 26))).run();
        // Far below the automatic checkpoint's 1000 pages: only the worker copies the log.
        EXPECT_TRUE(qh::test::waitUntil([&] { return QFileInfo(file).size() > kRows / 2 * 4096; }))
            << "the file holds " << QFileInfo(file).size() << " bytes";
    }
    Database again(file, true);
    Statement q = again.prepare("SELECT COUNT(*) FROM t");
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.int64(0), kRows);
}

// Under commits that never pause, with another connection reading all the while, a passive pass
// never reaches the log's end: the log still starts afresh once it passes its bound, and every commit
// is kept.
TEST(Sqlite, TheLogStaysNearItsBoundUnderSteadyCommitsAndReads) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("steady.sqlite"));
    const QString wal = file + QStringLiteral("-wal");
    constexpr qint64 kBound = 8 * 1024 * 1024;
    constexpr int kRows = 25'000;  // 100 MB of pages through the log, twelve times the bound
    Database db(file);
    db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; CREATE TABLE t(v BLOB)");
    db.checkpointOffThread(16, kBound);

    std::atomic<bool> writing{true};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        Database other(file, /*readOnly=*/true);
        while (writing) {
            Statement q = other.prepare("SELECT COUNT(*) FROM t");
            if (q.step()) ++reads;
        }
    });
    qint64 peak = 0;
    Statement insert = db.prepare("INSERT INTO t VALUES(?)");
    for (int i = 0; i < kRows; ++i) {
        insert.bindBlob(1, QByteArray(4096, char('a' + i % 26))).run();
        peak = std::max(peak, QFileInfo(wal).size());
    }
    writing = false;
    reader.join();

    EXPECT_GT(reads.load(), 0);
    // Commits go on while a pass copies the log, so it overshoots by what they add meanwhile.
    EXPECT_LT(peak, 4 * kBound) << "the log reached " << peak << " bytes";
    Statement q = db.prepare("SELECT COUNT(*) FROM t");
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.int64(0), kRows);
}
