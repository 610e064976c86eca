/*
 * Checks how leftovers of the coding agent are cleaned up: the wording of the report, the sweep
 * over install and home folders, the recognition of the agent's processes and the killing of a
 * real process. The sweep tests build a folder tree with chosen sizes and ages, run the janitor
 * once or twice and compare both its report and the files that are left. The janitor gets its
 * places as functions, so a test can change what they return after the fixture is built. A last
 * test covers the project registry, whose file must survive being unreadable.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <unistd.h>
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/device/coding/codex_janitor.h"
#include "services/device/coding/project_registry.h"

using namespace qh;
using test::runTask;

namespace {

TEST(CleanupReport, TextsAndJson) {
    CleanupReport none;
    EXPECT_EQ(none.summary(), "Nothing to clean up.");
    EXPECT_EQ(dumpJson(none.toJson()), R"({"processes_killed":0,"freed":"0 MB","bytes_freed":0})");
    // Sizes count in steps of 1024: 3500000 / 1048576 is 3.34, shown as 3.3 MB, while 20971520 is
    // exactly 20 MB and loses its decimal. From 2147483648 bytes, 2 GB, the text has two decimals.
    // The number of removed items appears when no bytes were freed; otherwise the size stands for
    // them, even if 300 bytes round to 0.0 MB.
    const struct {
        int processes;
        qint64 bytes;
        int removed;
        const char *summary;
    } cases[] = {{2, 3500000, 1, "stopped 2 leftover processes and freed 3.3 MB."},
                 {1, 0, 0, "stopped 1 leftover process."},
                 {0, 0, 2, "removed 2 items."},
                 {0, 20971520, 1, "freed 20 MB."},
                 {0, 2147483648, 1, "freed 2.00 GB."},
                 {0, 300, 1, "freed 0.0 MB."}};
    for (const auto &c : cases) {
        CleanupReport r;
        r.processesKilled = c.processes;
        r.bytesFreed = c.bytes;
        for (int i = 0; i < c.removed; ++i) r.removed << QStringLiteral("x");
        EXPECT_EQ(r.summary(), c.summary);
    }
}

// A janitor over a temporary folder. The order of the members matters: root and home are built
// from dir, and the janitor's functions read root, home and threads through this at the moment
// they are called.
class CodexJanitorTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString root = dir.filePath("codex-cli");
    QString home = dir.filePath("codex");
    // An empty optional stands for a project list that could not be read, which differs from a
    // list without threads: in the first case the sweep must not judge any session.
    std::optional<QStringList> threads = QStringList{QStringLiteral("thr-keep")};
    CodexJanitor janitor{CodexJanitor::Places{[this] { return root; }, [this] { return home; }, [this] { return threads; }}};

    // Creates a file of the given size with its parent folders. The fatal assertions in here leave
    // this helper but not the test that called it.
    void file(const QString &path, qint64 size, int daysOld = 0) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
        f.close();
        // The age is set after the content has been flushed by close, since a later write would
        // renew the modification time. ReadWrite reopens the file without truncating it, which
        // WriteOnly would do.
        if (daysOld > 0) {
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-daysOld), QFileDevice::FileModificationTime));
        }
    }
    bool exists(const QString &path) const { return QFileInfo::exists(path); }
};

TEST_F(CodexJanitorTest, SweepKeepsThePinnedVersionAndWhatProjectsNeed) {
    // Most of these files stand for one rule each: the version in use, an older version, an
    // interrupted download, a folder that is not a version, an old session with a kept thread, an
    // old one without, a recent one, a file that is not a session, a temporary file and the logs.
    file(root + "/0.147.0/bin/codex", 10);
    file(root + "/0.146.2/bin/codex", 100);
    file(root + "/.staging-123/pkg.tgz", 50);
    file(root + "/notes/readme", 1);
    file(home + "/sessions/2026/01/rollout-a-thr-keep.jsonl", 5, 30);
    file(home + "/sessions/2026/01/rollout-b-other.jsonl", 7, 30);
    file(home + "/sessions/2026/02/rollout-c-new.jsonl", 9, 2);
    file(home + "/sessions/notes.txt", 9, 30);
    file(home + "/tmp/scratch/a", 3);
    file(home + "/logs_1.sqlite", 5);
    file(home + "/logs_1.sqlite-wal", 4);

    const CleanupReport r = runTask(janitor.sweep());
    // The count of resumable sessions covers the file whose name holds "thr-keep". The two-day-old
    // session stays because of its age and is not reported.
    EXPECT_EQ(r.kept, (QStringList{"0.147.0 (in use)", "1 resumable session"}));
    EXPECT_EQ(r.removed, (QStringList{"old install 0.146.2", "interrupted download", "session rollout-b-other.jsonl",
                                      "temp file scratch"}));
    // Old install 100, staging 50, session 7 and scratch 3 make 160 bytes; files that stay add
    // nothing.
    EXPECT_EQ(r.bytesFreed, 100 + 50 + 7 + 3);
    EXPECT_TRUE(r.problems.isEmpty());
    EXPECT_EQ(r.processesKilled, 0);
    for (const char *kept : {"/0.147.0/bin/codex", "/notes/readme"}) EXPECT_TRUE(exists(root + kept)) << kept;
    for (const char *kept : {"/sessions/2026/01/rollout-a-thr-keep.jsonl", "/sessions/2026/02/rollout-c-new.jsonl",
                             "/sessions/notes.txt", "/logs_1.sqlite-wal", "/tmp"})
        EXPECT_TRUE(exists(home + kept)) << kept;
    EXPECT_FALSE(exists(home + "/tmp/scratch"));
}

TEST_F(CodexJanitorTest, AnUnreadableProjectListLeavesSessionsAlone) {
    threads.reset();
    // At 30 days and without a known thread, this is the kind of file that the sweep above
    // removes, so the unread list alone saves it.
    file(home + "/sessions/rollout-old.jsonl", 7, 30);
    const CleanupReport r = runTask(janitor.sweep());
    EXPECT_EQ(r.problems, QStringList{"could not read the project list, so sessions were left alone"});
    EXPECT_TRUE(exists(home + "/sessions/rollout-old.jsonl"));
}

TEST_F(CodexJanitorTest, AnAggressiveSweepRemovesALogDatabaseOnlyWithItsCompanions) {
    // The first database comes to 8 MB and 32 KB with its companions and still counts as small,
    // while the second, with 9 MB of its own, goes together with its log. Both companions of the
    // first must stay although they are files of the same family.
    file(home + "/logs_1.sqlite", 5 * 1048576);
    file(home + "/logs_1.sqlite-wal", 3 * 1048576);
    file(home + "/logs_1.sqlite-shm", 32768);
    file(home + "/logs_2.sqlite", 9 * 1048576);
    file(home + "/logs_2.sqlite-wal", 100);
    file(home + "/logs_3.sqlite-shm", 10);  // its database is already gone
    // As large as logs_2.sqlite, which is removed: the name, with no number after the underscore,
    // is what keeps it.
    file(home + "/logs_x.sqlite", 9 * 1048576);

    const CleanupReport r = runTask(janitor.sweep(true));
    EXPECT_EQ(r.kept, QStringList{"logs_1.sqlite (small)"});
    EXPECT_EQ(r.removed, (QStringList{"log database logs_2.sqlite", "log database logs_2.sqlite-wal", "log database logs_3.sqlite-shm"}));
    // A kept database keeps its write-ahead log: deleting it could lose committed pages.
    for (const char *kept : {"/logs_1.sqlite", "/logs_1.sqlite-wal", "/logs_1.sqlite-shm", "/logs_x.sqlite"})
        EXPECT_TRUE(exists(home + kept)) << kept;
    EXPECT_TRUE(runTask(janitor.sweep(false)).kept.isEmpty()) << "a plain sweep never looks at the logs";
}

TEST_F(CodexJanitorTest, AFileThatCannotBeRemovedIsAProblemAndFreesNothing) {
    if (geteuid() == 0) GTEST_SKIP() << "root removes files from a read-only folder";
    file(home + "/tmp/locked/inner", 10);
    // Deleting a file needs write permission on the folder that holds it, so inner cannot be
    // removed and locked never becomes empty.
    QFile::setPermissions(home + "/tmp/locked", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const CleanupReport r = runTask(janitor.sweep());
    // Given back before the checks, so that the temporary folder can be deleted even if one of
    // them fails.
    QFile::setPermissions(home + "/tmp/locked", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(r.problems, QStringList{"temp file locked could not be removed (in use)"});
    EXPECT_EQ(r.bytesFreed, 0);
}

TEST(CodexJanitorProcesses, OurProcessesAreThoseRunFromTheInstallRoot) {
    // Process 101 matches although its path differs in case, and 102 because the script that node
    // runs lies below the root. Process 103 merely mentions the root, 104 has nothing to do with
    // it, and lines without a numeric id are passed over.
    const QString ps = QStringLiteral(
        "  101 /Home/P/.quarnhold/codex-cli/0.147.0/bin/codex app-server\n"
        "  102 node /home/p/.QUARNHOLD/codex-cli/0.146.0/bin/codex.js\n"
        "  103 grep /home/p/.quarnhold/codex-cli\n"
        "  104 /usr/bin/bash\n"
        "bad line\n"
        "  x /home/p/.quarnhold/codex-cli/z\n\n");
    EXPECT_EQ(CodexJanitor::_ourProcessesIn(ps, QStringLiteral("/home/p/.quarnhold/codex-cli")), (QList<qint64>{101, 102}));
    // The columns are process and parent. 6 and 7 have parent 5; the line "5 5" is left out, since
    // a process listed as its own child would send a walk down the tree in circles. A word as id
    // or a missing parent drops the line.
    EXPECT_EQ(CodexJanitor::_childrenIn(QStringLiteral(" 5 1\n 6   5\n7 5\n5 5\n x 5\n8\n"), 5), (QList<qint64>{6, 7}));
}

TEST_F(CodexJanitorTest, ReapingKillsATreeStartedFromTheInstallRoot) {
    // A shell copied into the root, with a child: the command line starts with the root.
    QDir().mkpath(root + "/bin");
    ASSERT_TRUE(QFile::copy("/bin/sh", root + "/bin/sh"));
    QProcess tree;
    // The background job and wait keep the shell itself alive as the parent; given a single
    // command, many shells replace themselves with it.
    tree.start(root + "/bin/sh", {"-c", "sleep 30 & wait"});
    ASSERT_TRUE(tree.waitForStarted());
    ASSERT_TRUE(test::waitUntil([&] { return runTask(janitor.findOurProcesses()).contains(tree.processId()); }));
    // One, though two processes run: the command line of sleep does not contain the root, so it is
    // not counted as ours.
    EXPECT_EQ(runTask(janitor.reapOrphans()), 1);
    EXPECT_TRUE(tree.waitForFinished(5000));
    // QProcess reports CrashExit for a process ended by a signal; a shell that finished by itself
    // would give NormalExit.
    EXPECT_EQ(tree.exitStatus(), QProcess::CrashExit);
}

TEST(ProjectRegistryFile, AnUnreadableFileIsKeptAsideBeforeTheFirstSave) {
    QTemporaryDir dir;
    const QString path = dir.filePath("code-projects.json");
    // The first entry is well formed and the second has a number as its name. One mistyped entry
    // makes the whole file unreadable, so not even the first project is listed.
    const QByteArray mistyped = R"({"projects":[{"name":"a","path":"/a","codexThreadId":"t1"},{"name":7,"path":"/b"}]})";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(mistyped);
    f.close();
    ProjectRegistry registry(path);
    EXPECT_TRUE(registry.all().isEmpty());
    EXPECT_FALSE(registry.readable());
    // This saves a list without the old entries. Had the file not been copied aside first, the
    // thread id "t1" would be lost here.
    registry.remember(dir.filePath("c"));
    QFile aside(path + ".bad");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), mistyped);
    // A fresh registry reads from disk and finds just the project remembered above, so the saved
    // file is valid again.
    EXPECT_EQ(ProjectRegistry(path).all().size(), 1);
}

} // namespace
