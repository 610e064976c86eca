#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "app/firestore_store_bound.h"
#include "app/startup_log.h"
#include "temp_home.h"

using namespace qh;
using Kind = qh::FirestoreStoreBound::Outcome::Kind;

namespace {

QString base() { return qh::test::TempHome::current()->path() + "/base"; }

// A sparse file: its length counts, its blocks are not written.
void makeFile(const QString &path, qint64 size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(size));
}

class EnvGuard {
public:
    EnvGuard() : _local(qgetenv("LOCALAPPDATA")), _home(qgetenv("HOME")), _hadLocal(qEnvironmentVariableIsSet("LOCALAPPDATA")) {}
    ~EnvGuard() {
        if (_hadLocal) qputenv("LOCALAPPDATA", _local);
        else qunsetenv("LOCALAPPDATA");
        qputenv("HOME", _home);
    }

private:
    QByteArray _local, _home;
    bool _hadLocal;
};

TEST(FirestoreStoreBound, KeepsAStoreOfExactlyTheCeilingAndClearsOneByteMore) {
    makeFile(base() + "/firestore/a/main.db", FirestoreStoreBound::Ceiling - 100);
    makeFile(base() + "/firestore/b/log", 100);
    FirestoreStoreBound::Outcome kept = FirestoreStoreBound::check(base());
    EXPECT_EQ(kept.kind, Kind::Kept);
    EXPECT_EQ(kept.bytes, FirestoreStoreBound::Ceiling);
    EXPECT_EQ(kept.note, "firestore store 600 MB — under the 600 MB ceiling, kept");
    EXPECT_TRUE(QDir(base() + "/firestore").exists());

    makeFile(base() + "/firestore/b/extra", 1);
    FirestoreStoreBound::Outcome cleared = FirestoreStoreBound::check(base());
    EXPECT_EQ(cleared.kind, Kind::Cleared);
    EXPECT_EQ(cleared.note, "firestore store exceeded 600 MB (600+ MB) — CLEARED; it is a cache and the SDK LRU does not "
                            "collect it on this platform");
    EXPECT_FALSE(QDir(base() + "/firestore").exists());
}

TEST(FirestoreStoreBound, StopsAtTheFirstSumOverTheCeilingAndFollowsNoLinks) {
    // A link to a large file elsewhere is not part of the store.
    makeFile(base() + "/elsewhere/huge", 5000);
    makeFile(base() + "/firestore/small", 10);
    ASSERT_TRUE(QFile::link(base() + "/elsewhere/huge", base() + "/firestore/link"));
    EXPECT_EQ(FirestoreStoreBound::check(base(), 1000).kind, Kind::Kept);
    EXPECT_TRUE(QFile::exists(base() + "/elsewhere/huge"));

    makeFile(base() + "/firestore/x/big", 3 * 1048576);
    makeFile(base() + "/firestore/y/big", 3 * 1048576);
    const FirestoreStoreBound::Outcome out = FirestoreStoreBound::check(base(), 1048576);
    EXPECT_EQ(out.kind, Kind::Cleared);
    EXPECT_LT(out.bytes, 6 * 1048576) << "the walk stops at the first sum above the ceiling";
    EXPECT_TRUE(QFile::exists(base() + "/elsewhere/huge")) << "the deletion does not follow the link";
}

TEST(FirestoreStoreBound, DoesNothingWithoutABaseFolderOrAStore) {
    EXPECT_EQ(FirestoreStoreBound::check(QString()).kind, Kind::Skipped);
    EXPECT_EQ(FirestoreStoreBound::check(base()).kind, Kind::Skipped);
    EXPECT_TRUE(FirestoreStoreBound::check(base()).note.isEmpty());
}

TEST(StartupLog, AppendsTimestampedLinesInTheLogFolder) {
    EnvGuard env;
    qputenv("XDG_STATE_HOME", (base() + "/state").toUtf8());
    EXPECT_EQ(StartupLog::path(), base() + "/state/Quarnhold/startup.log");
    StartupLog::note("first");
    StartupLog::note("second");
    QFile log(StartupLog::path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith("  first")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("  second"));
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?  first$)").match(lines[0]).hasMatch())
        << lines[0].toStdString();

    qunsetenv("LOCALAPPDATA");
    EXPECT_EQ(StartupLog::baseFolder(), QString::fromLocal8Bit(qgetenv("HOME")));
    qunsetenv("HOME");
    EXPECT_EQ(FirestoreStoreBound::check(StartupLog::baseFolder()).kind, Kind::Skipped);
}

TEST(StartupLog, ALineThatCannotBeWrittenIsDropped) {
    EnvGuard env;
    makeFile(base() + "/state/Quarnhold", 1);  // a file where the folder should be
    qputenv("XDG_STATE_HOME", (base() + "/state").toUtf8());
    StartupLog::note("lost");
    EXPECT_FALSE(QFile::exists(StartupLog::path()));
}

} // namespace
