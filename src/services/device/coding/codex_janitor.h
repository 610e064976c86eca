#pragma once
#include <QFileInfo>
#include <QList>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// What a clean-up did and left alone.
struct CleanupReport {
    int processesKilled = 0;
    qint64 bytesFreed = 0;
    QStringList removed;
    QStringList kept;
    QStringList problems;

    bool didAnything() const { return processesKilled > 0 || bytesFreed > 0 || !removed.isEmpty(); }
    QString freedHuman() const;
    QString summary() const;
    Json toJson() const;
};

// Removes what the coding agent leaves behind: processes started from its install folder, old
// installs, interrupted downloads, sessions no project refers to, temporary files and (when
// asked) large log databases.
class CodexJanitor {
public:
    // The two folders it works in and the thread ids the projects still need; the defaults are
    // this computer's runtime and project registry. `threadIds` gives none when the registry
    // cannot be read.
    struct Places {
        std::function<QString()> root;
        std::function<QString()> home;
        std::function<std::optional<QStringList>()> threadIds;
    };
    static Places installed();

    explicit CodexJanitor(Places places = installed());
    virtual ~CodexJanitor() = default;
    static CodexJanitor &instance();

    // How many leftover process trees were killed.
    virtual QCoro::Task<int> reapOrphans();
    // Throws when one of its folders cannot be listed.
    virtual QCoro::Task<CleanupReport> sweep(bool aggressive = false);
    QCoro::Task<QList<qint64>> findOurProcesses();

    // The ids of the processes whose command line runs from the install root.
    static QList<qint64> _ourProcessesIn(const QString &psOutput, const QString &root);
    // The direct children of `pid` in "pid ppid" lines.
    static QList<qint64> _childrenIn(const QString &psOutput, qint64 pid);

private:
    QCoro::Task<QList<qint64>> _childrenOf(qint64 pid);
    QCoro::Task<bool> _killTree(qint64 pid);
    void _delete(const QFileInfo &item, CleanupReport &report, const QString &label);
    void _pruneOldVersions(CleanupReport &report);
    void _pruneStaging(CleanupReport &report);
    void _pruneUnreferencedSessions(CleanupReport &report);
    void _pruneTmp(CleanupReport &report);
    void _truncateLogDb(CleanupReport &report);

    Places _places;
};

} // namespace qh
