#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <unistd.h>

#include "platform/async/fire_and_forget.h"
#include "platform/async/sleep_for.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/agent/loop/process_tree.h"
#include "services/agent/runs/run_context.h"
#include "services/agent/tools/step_cancel_token.h"
#include "services/agent/tools/tool_cancel.h"

using namespace qh;
using namespace std::chrono_literals;
using qh::test::runTask;
using qh::test::waitUntil;

namespace {

// True once the process is gone or only a zombie waiting to be reaped.
bool gone(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) == "Z";
}

// Three levels of shells under one QProcess, each printing the ids it starts. level3 starts
// one more sleeper once the file "late" exists.
class Tree {
public:
    Tree() {
        write("level1.sh", "sleep 300 & echo $!\n/bin/sh level2.sh &\nwait\n");
        write("level2.sh", "echo $$\n/bin/sh level3.sh &\nwait\n");
        write("level3.sh", "echo $$\nsleep 300 & echo $!\n"
                           "while [ ! -e late ]; do sleep 0.02; done\nsleep 300 & echo $!\nwait\n");
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("level1.sh")});
    }
    ~Tree() {
        process.kill();
        process.waitForFinished(2000);
        for (qint64 pid : ids) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    // Waits until n ids were printed besides the root's.
    bool printed(int n) {
        return waitUntil([&] { return readIds() >= n; });
    }
    qsizetype readIds() {
        while (process.canReadLine()) ids.append(process.readLine().trimmed().toLongLong());
        return ids.size();
    }
    void startLate() { write("late", ""); }

    QTemporaryDir dir;
    QProcess process;
    QList<qint64> ids;

private:
    void write(const char *name, const QByteArray &text) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
};

// Waiting for events may already have reaped the child, and waitForFinished answers false then.
bool hasEnded(QProcess &process) {
    return process.state() == QProcess::NotRunning || process.waitForFinished(5000);
}

TEST(ProcessTree, StopsEveryLevelOfARealTree) {
    Tree tree;
    ASSERT_TRUE(tree.process.waitForStarted());
    ASSERT_TRUE(tree.printed(4));  // sleeper, level2, level3, its sleeper
    const qint64 root = tree.process.processId();
    for (qint64 pid : tree.ids) ASSERT_FALSE(gone(pid));

    runTask(ProcessTree::killProcessTree(&tree.process));

    EXPECT_TRUE(hasEnded(tree.process));
    EXPECT_TRUE(gone(root));
    for (qint64 pid : tree.ids) EXPECT_TRUE(waitUntil([&] { return gone(pid); }, 5s)) << pid;
}

TEST(ProcessTree, SecondListingCatchesAChildStartedAfterTheFirst) {
    Tree tree;
    ASSERT_TRUE(tree.process.waitForStarted());
    ASSERT_TRUE(tree.printed(4));
    int listings = 0;
    // The first listing is read before level3 starts its late sleeper, and handed back after.
    ProcessTree::Lister lister = [&]() -> QCoro::Task<std::optional<ProcessTree::Table>> {
        std::optional<ProcessTree::Table> table = co_await ProcessTree::posixChildren();
        if (++listings == 1) {
            tree.startLate();
            for (int i = 0; i < 500 && tree.readIds() < 5; ++i) co_await platform::sleepFor(10ms);
        }
        co_return table;
    };

    runTask(ProcessTree::killProcessTree(&tree.process, lister));

    ASSERT_EQ(tree.ids.size(), 5);
    EXPECT_EQ(listings, 2);
    for (qint64 pid : tree.ids) EXPECT_TRUE(waitUntil([&] { return gone(pid); }, 5s)) << pid;
}

// A shell step as the tools write it: not started once stopped; started, then a stop handler
// that takes the whole tree down without waiting.
TEST(ProcessTree, AStoppedShellStepTakesItsWholeTreeDown) {
    auto stoppedEarly = StepCancelToken::create();
    stoppedEarly->cancel();
    EXPECT_TRUE(stepStopped(RunContext().withToolCancel(stoppedEarly)));

    auto token = StepCancelToken::create();
    const RunContext context = RunContext().withToolCancel(token);
    ASSERT_FALSE(stepStopped(context));
    Tree tree;
    ASSERT_TRUE(tree.process.waitForStarted());
    ASSERT_TRUE(tree.printed(4));
    int stops = 0;
    auto dispose = onStepStop(context, [&] {
        if (stops++) return;
        platform::fireAndForget(ProcessTree::killProcessTree(&tree.process), "[shell]");
    });
    EXPECT_EQ(token->honourCount(), 1);  // a stop now is honoured: no "may still finish"

    token->cancel();
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(waitUntil([&] { return tree.process.state() == QProcess::NotRunning; }));
    for (qint64 pid : tree.ids) EXPECT_TRUE(waitUntil([&] { return gone(pid); }, 5s)) << pid;
    dispose.cancel();
    dispose.cancel();
    EXPECT_EQ(token->honourCount(), 0);
}

TEST(ProcessTree, AHangingListingStillKillsTheProcessAfterThreeSeconds) {
    platform::ScopedManualClock clock;
    QProcess process;
    process.start(QStringLiteral("/bin/sleep"), {QStringLiteral("300")});
    ASSERT_TRUE(process.waitForStarted());
    const qint64 pid = process.processId();
    ProcessTree::Lister hangs = []() -> QCoro::Task<std::optional<ProcessTree::Table>> {
        co_await platform::sleepFor(std::chrono::hours(1));
        co_return std::nullopt;
    };
    bool finished = false;
    auto body = [&]() -> QCoro::Task<> {
        co_await ProcessTree::killPosixTree(pid, hangs);
        finished = true;
    };
    auto stopping = body();
    qh::test::drainEvents();
    clock->advance(2900ms);
    EXPECT_FALSE(finished);
    EXPECT_FALSE(gone(pid));
    clock->advance(100ms);
    EXPECT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_TRUE(hasEnded(process));
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
}

TEST(ProcessTree, RefusesIdsThatWouldTakeInOtherProcesses) {
    int listings = 0;
    ProcessTree::Lister counting = [&]() -> QCoro::Task<std::optional<ProcessTree::Table>> {
        ++listings;
        co_return std::nullopt;
    };
    for (qint64 pid : {qint64(-5), qint64(0), qint64(1), qint64(::getpid())}) {
        runTask(ProcessTree::killPosixTree(pid, counting));
    }
    EXPECT_EQ(listings, 0);

    // A process that is not running has id 0: nothing is listed or signalled.
    QProcess idle;
    runTask(ProcessTree::killProcessTree(&idle, counting));
    QProcess ended;
    ended.start(QStringLiteral("/bin/true"));
    ASSERT_TRUE(ended.waitForFinished(5000));
    runTask(ProcessTree::killProcessTree(&ended, counting));
    EXPECT_EQ(listings, 0);

    // The parent of this process, as a listing shows it, is refused before anything is
    // signalled: the stop would otherwise list a second time. The id is one no process has.
    const qint64 self = ::getpid();
    const qint64 unused = 4'000'000 + self % 1000;
    const ProcessTree::Table table{{self, {unused, 7}}, {unused, {1, 7}}, {1, {0, 1}}};
    ProcessTree::Lister fake = [&]() -> QCoro::Task<std::optional<ProcessTree::Table>> {
        ++listings;
        co_return table;
    };
    runTask(ProcessTree::killPosixTree(unused, fake));
    EXPECT_EQ(listings, 1);
}

TEST(ProcessTree, GrowingFindsDescendantsInAnyOrderAndSkipsProtectedOnes) {
    // 5 is a grandchild listed before its parent 12; 20 is unrelated; 30 is protected.
    const ProcessTree::Table table{{5, {12, 0}}, {12, {10, 0}}, {20, {2, 0}}, {30, {10, 0}}, {31, {30, 0}},
                                   {10, {1, 0}}};
    QList<qint64> members{10};
    ProcessTree::grow(members, table, {30});
    EXPECT_EQ(members, (QList<qint64>{10, 12, 5}));

    // Whatever the table says, init is never a member.
    const ProcessTree::Table odd{{1, {10, 0}}, {2, {1, 0}}};
    QList<qint64> fromTen{10};
    ProcessTree::grow(fromTen, odd, {});
    EXPECT_EQ(fromTen, QList<qint64>{10});
}

TEST(ProcessTree, ProtectedIdsAreThisProcessItsAncestorsAndInit) {
    const qint64 self = ::getpid();
    const ProcessTree::Table table{{self, {50, 0}}, {50, {40, 0}}, {40, {1, 0}}, {1, {0, 0}}};
    const QList<qint64> ids = ProcessTree::protectedIds(table);
    for (qint64 pid : {qint64(1), self, qint64(50), qint64(40)}) EXPECT_TRUE(ids.contains(pid)) << pid;
    EXPECT_FALSE(ids.contains(0));
}

TEST(ProcessTree, ReadsStatLines) {
    auto e = ProcessTree::parseStat("123 (we (ird) name) S 45 123 123 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 98765 "
                                    "1000 10 18446744073709551615\n");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->parent, 45);
    EXPECT_EQ(e->started, 98765u);
    EXPECT_FALSE(ProcessTree::parseStat("123 (short) S 45 1 2"));
    EXPECT_FALSE(ProcessTree::parseStat("garbage"));
}

} // namespace
