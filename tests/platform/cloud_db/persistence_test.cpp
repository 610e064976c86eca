#include <QProcess>
#include <QProcessEnvironment>

#include "cloud_db_fixture.h"
#include "platform/sqlite/sqlite.h"

namespace qh::test {
namespace {

const char *const kChildDirVar = "QH_CLOUDDB_CHILD_DIR";

class CloudPersistence : public CloudDbTest {};

TEST_P(CloudPersistence, DataAndQueuedWritesSurviveAReopen) {
    const CloudMap doc{{"i", 3}, {"d", 3.0}, {"at", Timestamp::fromMicros(1'780'000'000'000'007)}, {"z", 1}, {"a", 2}};
    run(db->doc("keep/1").set(doc));
    admin->goOffline();
    auto queued = db->doc("keep/2").set({{"queued", true}});
    settle();
    EXPECT_EQ(admin->pendingBatches(), 1);

    reopen();  // the awaited write is cancelled, but stays queued on disk
    EXPECT_EQ(codeOf(std::move(queued)), codes::Cancelled);
    const DocumentSnapshot back = run(db->doc("keep/1").get());
    EXPECT_EQ(back.data(), doc);
    EXPECT_EQ(back.data().keys(), doc.keys());
    run(db->waitForPendingWrites());
    EXPECT_EQ(admin->read("keep/2"), (CloudMap{{"queued", true}})) << "sent after the reopen";
}

// "N changes waiting" counts what the person changed, not the writes: an entry of a day and
// then its analysis (the same element written again) are one change, as are two renames of one
// thing; another entry of the day and another document are more. It follows the queue out.
TEST_P(CloudPersistence, UnsentChangesCountWhatThePersonChangedNotTheWrites) {
    std::vector<int> told;
    auto watching = db->onUnsentChanged([&](int n) { told.push_back(n); });
    admin->goOffline();
    settle();
    const auto entry = [](const char *id, const char *title) { return CloudValue(CloudMap{{"id", id}, {"title", title}}); };
    const SetOptions merge{true};
    auto written = db->doc("days/d1").set({{"entries", CloudValue::arrayUnion({entry("e1", "Analysing")})}}, merge);
    auto analysed = db->batch()
                        .set(db->doc("days/d1"), {{"entries", CloudValue::arrayRemove({entry("e1", "Analysing")})}}, merge)
                        .set(db->doc("days/d1"), {{"entries", CloudValue::arrayUnion({entry("e1", "Rain")})}}, merge)
                        .commit();
    settle();
    EXPECT_EQ(db->unsentWriteCount(), 1) << "one entry, written then analysed";
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), 1);

    auto second = db->doc("days/d1").set({{"entries", CloudValue::arrayUnion({entry("e2", "Heron")})}}, merge);
    auto named = db->doc("threads/t1").set({{"name", "Walk"}});
    auto renamed = db->doc("threads/t1").set({{"name", "Walks"}});
    settle();
    EXPECT_EQ(db->unsentWriteCount(), 3);
    EXPECT_EQ(told.back(), 3);

    admin->goOnline();
    run(db->waitForPendingWrites());
    settle();
    EXPECT_EQ(db->unsentWriteCount(), 0);
    EXPECT_EQ(told.back(), 0);
}

// Runs only inside the child process started by the next test: commits writes, queues one
// more while offline, says so, and waits to be killed.
TEST_P(CloudPersistence, ChildCommitsWritesThenWaitsToBeKilled) {
    const QString dir = qEnvironmentVariable(kChildDirVar);
    if (dir.isEmpty() || remote()) GTEST_SKIP() << "runs as the child of KilledProcessLosesNoCommittedWrite";
    CloudDb child(dir);
    CloudAdmin childAdmin(child);
    for (int i = 0; i < 50; ++i) run(child.doc(QStringLiteral("k/%1").arg(i)).set({{"i", i}}));
    childAdmin.goOffline();
    auto pending = child.doc("k/offline").set({{"late", true}});
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    // Ends by itself should the parent never kill it.
    for (int i = 0; i < 120; ++i) QThread::msleep(500);
    std::_Exit(1);
}

TEST_P(CloudPersistence, KilledProcessLosesNoCommittedWrite) {
    if (remote()) GTEST_SKIP() << "the embedded store's own files; the remote queue's restart is RemoteStream's";
    const QString dir = TempHome::current()->path() + QStringLiteral("/child-db");
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildDirVar, dir);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=Backends/CloudPersistence.ChildCommitsWritesThenWaitsToBeKilled/Embedded")});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray out;
    while (!out.contains("ready") && child.state() == QProcess::Running)
        if (child.waitForReadyRead(30'000)) out += child.readAllStandardOutput();
    ASSERT_TRUE(out.contains("ready")) << out.toStdString() << child.readAllStandardError().toStdString();
    child.kill();  // SIGKILL: no destructors, no checkpoint
    child.waitForFinished();

    CloudDb reopened(dir);
    CloudAdmin reopenedAdmin(reopened);
    const auto docs = reopenedAdmin.dump("k");
    EXPECT_EQ(docs.size(), 50u);
    run(reopened.waitForPendingWrites());
    EXPECT_EQ(reopenedAdmin.read("k/offline"), (CloudMap{{"late", true}})) << "the queued write survived the kill";
}

TEST_P(CloudPersistence, ClearPersistenceForgetsOnlyTheCache) {
    admin->set("u/seen", {{"v", 1}});
    run(db->doc("u/seen").get());
    admin->goOffline();
    auto unsent = db->doc("u/unsent").set({{"v", 1}});
    EXPECT_TRUE(run(db->doc("u/seen").get(Source::Cache)).exists());

    db->terminate();
    db->clearPersistence();
    EXPECT_EQ(codeOf(std::move(unsent)), codes::Cancelled);
    // The next use reopens by itself.
    EXPECT_EQ(codeOf(db->doc("u/seen").get(Source::Cache)), codes::Unavailable) << "the seen mark is gone";
    admin->goOnline();
    EXPECT_EQ(run(db->doc("u/seen").get()).data(), (CloudMap{{"v", 1}})) << "the server's data stays";
    run(db->waitForPendingWrites());
    EXPECT_FALSE(admin->read("u/unsent")) << "unsent writes are part of the local cache";
}

TEST_P(CloudPersistence, CacheBoundsNeverTouchTheServerData) {
    db.reset();
    admin.reset();
    CloudDbSettings small;
    small.cacheSizeBytes = 400;
    db = std::make_unique<CloudDb>(folder(), small);
    admin = std::make_unique<CloudAdmin>(*db);
    for (int i = 0; i < 10; ++i) admin->set(QStringLiteral("c/%1").arg(i), {{"text", QString(60, QChar('a' + i))}});
    auto reg = db->doc("c/0").onSnapshot([](const DocumentSnapshot &) {});
    for (int i = 0; i < 10; ++i) run(db->doc(QStringLiteral("c/%1").arg(i)).get());
    settle();
    EXPECT_TRUE(admin->isCached("c/0")) << "a listened document stays cached";
    EXPECT_TRUE(admin->isCached("c/9")) << "the most recent read stays";
    EXPECT_FALSE(admin->isCached("c/1")) << "the oldest unused mark goes first";
    EXPECT_EQ(admin->dump("c").size(), 10u);

    // At start-up a cache file over its bound is deleted before opening; the server file is not.
    reg.cancel();
    db.reset();
    admin.reset();
    small.startupCacheLimitBytes = 1;
    db = std::make_unique<CloudDb>(folder(), small);
    admin = std::make_unique<CloudAdmin>(*db);
    EXPECT_EQ(admin->dump("c").size(), 10u);
    EXPECT_FALSE(admin->isCached("c/9"));
}

// Marks are read from the cache file as they are asked for after a reopen: what was seen stays
// readable offline, the totals carry over, and the cache bound still drops the oldest marks
// the file holds.
TEST_P(CloudPersistence, SeenMarksAfterReopenAreReadAsAsked) {
    if (remote()) GTEST_SKIP() << "seen marks bound what an embedded cache holds; a remote cache holds what the server sent";
    for (int i = 0; i < 6; ++i) admin->set(QStringLiteral("m/%1").arg(i), {{"text", QString(60, QChar('a' + i))}});
    for (int i = 0; i < 4; ++i) run(db->doc(QStringLiteral("m/%1").arg(i)).get());
    const std::int64_t bytes = admin->cacheBytes();
    ASSERT_GT(bytes, 0);

    reopen();
    admin->goOffline();
    EXPECT_TRUE(run(db->doc("m/2").get(Source::Cache)).exists());
    EXPECT_EQ(admin->cacheBytes(), bytes);
    EXPECT_EQ(codeOf(db->doc("m/4").get(Source::Cache)), codes::Unavailable);
    EXPECT_EQ(run(db->collection("m").orderBy("text").limit(10).get(Source::Cache)).size(), 4u);
    admin->goOnline();
    run(db->doc("m/2").get());  // known already: counted once
    EXPECT_EQ(admin->cacheBytes(), bytes);

    // A cache written before the totals were kept counts them at opening.
    db.reset();
    admin.reset();
    {
        platform::sqlite::Database file(folder() + QStringLiteral("/cache.sqlite"));
        file.exec("DROP TABLE seen_totals;");
    }
    CloudDbSettings small;
    small.cacheSizeBytes = bytes;  // room for the four marks, not for a fifth
    db = std::make_unique<CloudDb>(folder(), small);
    admin = std::make_unique<CloudAdmin>(*db);
    run(db->doc("m/3").get());  // opens the store
    EXPECT_EQ(admin->cacheBytes(), bytes);
    run(db->doc("m/5").get());
    settle();
    EXPECT_TRUE(admin->isCached("m/5"));
    EXPECT_FALSE(admin->isCached("m/0")) << "the oldest mark from the file goes first";
    EXPECT_TRUE(admin->isCached("m/3"));
    EXPECT_LE(admin->cacheBytes(), bytes);
}

} // namespace
QH_CLOUD_BACKENDS(CloudPersistence);

} // namespace qh::test
