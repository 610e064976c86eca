#pragma once
#include <QHash>
#include <QList>
#include <functional>
#include <optional>
#include <qcorotask.h>

class QProcess;

namespace qh {

// Stops a tool step's child process together with everything it started. Linux reads the
// parent links from /proc; signals go through kill(2).
class ProcessTree {
public:
    struct Entry {
        qint64 parent = 0;
        // Start time in clock ticks since boot: tells a reused process id apart.
        quint64 started = 0;
    };
    // Every process of the machine, by id.
    using Table = QHash<qint64, Entry>;
    // Gives the table, or none when it could not be read.
    using Lister = std::function<QCoro::Task<std::optional<Table>>()>;

    // Most processes one stop will signal; a bound in case the table is odd.
    static constexpr int kMaxMembers = 4096;

    // Signals the process's tree, then kills the process through its own handle. The id is
    // taken only while the process runs. Never fails.
    static QCoro::Task<> killProcessTree(QProcess *process, Lister lister = {});

    // Stops (SIGSTOP) the process and all its descendants, lists again to catch late children,
    // then kills (SIGKILL) them all. Ids of 1 or less, this process, its ancestors and init are
    // never signalled. Never fails; with an unreadable listing at least `pid` is killed.
    static QCoro::Task<> killPosixTree(qint64 pid, Lister lister = {});

    // The machine's processes, read from /proc on a worker; none on failure. The tree stop
    // gives each listing at most 3 s.
    static QCoro::Task<std::optional<Table>> posixChildren();

    // Reads one /proc/<pid>/stat line; none when it is not one.
    static std::optional<Entry> parseStat(const QByteArray &line);

    // Grows `members` (in order of discovery) by every process whose parent is a member,
    // pass after pass until one adds nothing. Ids in `never` are left out with their subtrees.
    static void grow(QList<qint64> &members, const Table &table, const QList<qint64> &never);

    // This process, its ancestors and init: never part of a tree that is stopped.
    static QList<qint64> protectedIds(const Table &table);
};

} // namespace qh
