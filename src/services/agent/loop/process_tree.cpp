#include "services/agent/loop/process_tree.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <qcorofuture.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/async/with_timeout.h"

namespace qh {

namespace {

using namespace std::chrono_literals;

std::optional<ProcessTree::Table> readProcTable() {
    QDir proc(QStringLiteral("/proc"));
    if (!proc.exists()) return std::nullopt;
    ProcessTree::Table table;
    const QStringList names = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        bool isId = false;
        const qint64 pid = name.toLongLong(&isId);
        if (!isId || pid <= 0) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may end between the listing and the read: skip it.
        if (!stat.open(QIODevice::ReadOnly)) continue;
        if (auto entry = ProcessTree::parseStat(stat.readAll())) table.insert(pid, *entry);
    }
    if (table.isEmpty()) return std::nullopt;
    return table;
}

QCoro::Task<std::optional<ProcessTree::Table>> awaitTable(QFuture<std::optional<ProcessTree::Table>> future) {
    co_return co_await future;
}

QCoro::Task<std::optional<ProcessTree::Table>> listSafely(ProcessTree::Lister lister) {
    try {
        co_return co_await lister();
    } catch (...) {
        co_return std::nullopt;
    }
}

// A listing that takes longer than 3 s counts as failed.
QCoro::Task<std::optional<ProcessTree::Table>> listWithin(const ProcessTree::Lister &lister) {
    auto listing = listSafely(lister);
    std::optional<ProcessTree::Table> none;
    co_return co_await platform::withTimeoutOr(std::move(listing), 3s, std::move(none));
}

void signalAll(const QList<qint64> &members, int sig) {
    for (qint64 pid : members) {
        if (pid <= 1) continue;
        ::kill(static_cast<pid_t>(pid), sig);  // failures (already gone, not ours) are ignored
    }
}

} // namespace

std::optional<ProcessTree::Entry> ProcessTree::parseStat(const QByteArray &line) {
    // "pid (comm) state ppid ... starttime ...": comm may hold blanks and parentheses, so the
    // fields are counted from the last ')'.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    // fields[0] is the state, fields[1] the parent, fields[19] the start time.
    if (fields.size() < 20) return std::nullopt;
    bool parentOk = false, startOk = false;
    Entry entry;
    entry.parent = fields[1].toLongLong(&parentOk);
    entry.started = fields[19].toULongLong(&startOk);
    if (!parentOk || !startOk) return std::nullopt;
    return entry;
}

QList<qint64> ProcessTree::protectedIds(const Table &table) {
    QList<qint64> ids{1, static_cast<qint64>(::getpid())};
    qint64 at = ::getpid();
    QSet<qint64> seen;
    while (table.contains(at) && !seen.contains(at)) {
        seen.insert(at);
        at = table.value(at).parent;
        if (at <= 0) break;
        ids.append(at);
    }
    return ids;
}

void ProcessTree::grow(QList<qint64> &members, const Table &table, const QList<qint64> &never) {
    QSet<qint64> inSet(members.cbegin(), members.cend());
    const QSet<qint64> barred(never.cbegin(), never.cend());
    QList<qint64> ids = table.keys();
    std::sort(ids.begin(), ids.end());
    bool added = true;
    while (added && members.size() < kMaxMembers) {
        added = false;
        for (qint64 pid : ids) {
            if (inSet.contains(pid) || barred.contains(pid) || pid <= 1) continue;
            if (!inSet.contains(table.value(pid).parent)) continue;
            inSet.insert(pid);
            members.append(pid);
            added = true;
            if (members.size() >= kMaxMembers) break;
        }
    }
}

QCoro::Task<std::optional<ProcessTree::Table>> ProcessTree::posixChildren() {
    QFuture<std::optional<Table>> reading = QtConcurrent::run(readProcTable);
    co_return co_await awaitTable(std::move(reading));
}

QCoro::Task<> ProcessTree::killPosixTree(qint64 pid, Lister lister) {
    // An id of 0 or 1 would take in every process of the machine.
    if (pid <= 1 || pid == ::getpid() || pid == ::getppid()) {
        qDebug().noquote() << "[agent] refused to stop process" << pid;
        co_return;
    }
    if (!lister) lister = &ProcessTree::posixChildren;

    QList<qint64> members{pid};
    std::optional<Table> first = co_await listWithin(lister);
    if (first) {
        const QList<qint64> never = protectedIds(*first);
        if (never.contains(pid)) {
            qDebug().noquote() << "[agent] refused to stop process" << pid << "(this app or its parent)";
            co_return;
        }
        // Gone already: its id may belong to someone else by now.
        if (!first->contains(pid)) co_return;
        grow(members, *first, never);
        signalAll(members, SIGSTOP);

        std::optional<Table> second = co_await listWithin(lister);
        if (second) {
            // An id whose start time changed was freed and reused: not ours any more.
            members.removeIf([&](qint64 id) {
                const auto was = first->constFind(id);
                const auto now = second->constFind(id);
                return was != first->cend() && now != second->cend() && was->started != now->started;
            });
            grow(members, *second, protectedIds(*second));
        }
    }
    signalAll(members, SIGKILL);
}

QCoro::Task<> ProcessTree::killProcessTree(QProcess *process, Lister lister) {
    QPointer<QProcess> guard(process);
    // processId() is 0 unless the process runs, and 0 must never reach the tree stop.
    const qint64 pid = (process && process->state() == QProcess::Running) ? process->processId() : 0;
    if (pid > 1) co_await killPosixTree(pid, std::move(lister));
    if (guard && guard->state() != QProcess::NotRunning) guard->kill();
}

} // namespace qh
