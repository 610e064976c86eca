#include "services/device/coding/codex_janitor.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <csignal>
#include <stdexcept>
#include <sys/types.h>
#include "platform/time/clock.h"
#include "services/device/coding/codex_runtime.h"
#include "services/device/coding/project_registry.h"
#include "services/device/coding/tool_run.h"

namespace qh {

QString CleanupReport::freedHuman() const {
    if (bytesFreed <= 0) return QStringLiteral("0 MB");
    const double mb = double(bytesFreed) / 1048576.0;
    if (mb >= 1024) return QString::number(mb / 1024, 'f', 2) + QStringLiteral(" GB");
    if (mb < 10) return QString::number(mb, 'f', 1) + QStringLiteral(" MB");
    return QString::number(mb, 'f', 0) + QStringLiteral(" MB");
}

QString CleanupReport::summary() const {
    if (!didAnything()) return QStringLiteral("Nothing to clean up.");
    QStringList parts;
    if (processesKilled > 0)
        parts << QStringLiteral("stopped %1 leftover process%2")
                     .arg(processesKilled)
                     .arg(processesKilled == 1 ? QString() : QStringLiteral("es"));
    if (bytesFreed > 0) parts << QStringLiteral("freed ") + freedHuman();
    if (!removed.isEmpty() && bytesFreed == 0)
        parts << QStringLiteral("removed %1 item%2").arg(removed.size()).arg(removed.size() == 1 ? QString() : QStringLiteral("s"));
    return parts.join(QStringLiteral(" and ")) + QLatin1Char('.');
}

Json CleanupReport::toJson() const {
    Json out{{"processes_killed", processesKilled}, {"freed", toStd(freedHuman())}, {"bytes_freed", bytesFreed}};
    const auto listOf = [](const QStringList &texts) {
        Json list = Json::array();
        for (const QString &text : texts) list.push_back(toStd(text));
        return list;
    };
    if (!removed.isEmpty()) out["removed"] = listOf(removed);
    if (!kept.isEmpty()) out["kept"] = listOf(kept);
    if (!problems.isEmpty()) out["problems"] = listOf(problems);
    return out;
}

CodexJanitor::Places CodexJanitor::installed() {
    Places places;
    places.root = [] { return CodexRuntime::instance().rootFolder(); };
    places.home = [] { return CodexRuntime::instance().codexHome(); };
    places.threadIds = []() -> std::optional<QStringList> {
        ProjectRegistry &registry = ProjectRegistry::instance();
        const QList<CodeProject> projects = registry.all();
        if (!registry.readable()) return std::nullopt;
        QStringList ids;
        for (const CodeProject &project : projects)
            if (!project.codexThreadId.isEmpty()) ids << project.codexThreadId;
        return ids;
    };
    return places;
}

CodexJanitor::CodexJanitor(Places places) : _places(std::move(places)) {}

CodexJanitor &CodexJanitor::instance() {
    static CodexJanitor janitor;
    return janitor;
}

namespace {

class SweepFailed : public std::runtime_error {
public:
    explicit SweepFailed(const QString &why) : std::runtime_error(why.toStdString()) {}
};

// The direct entries of a folder, links not followed; throws when the folder cannot be listed.
QFileInfoList entriesOf(const QString &folder) {
    QDir dir(folder);
    if (!dir.isReadable()) throw SweepFailed(QStringLiteral("could not list ") + folder);
    return dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

qint64 sizeOf(const QFileInfo &item) {
    if (item.isSymLink()) return 0;
    if (item.isFile()) return item.size();
    if (!item.isDir()) return 0;
    qint64 total = 0;
    QDirIterator it(item.absoluteFilePath(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += std::max<qint64>(0, it.fileInfo().size());
    }
    return total;
}

bool isFolder(const QFileInfo &item) { return item.isDir() && !item.isSymLink(); }

} // namespace

void CodexJanitor::_delete(const QFileInfo &item, CleanupReport &report, const QString &label) {
    const qint64 size = sizeOf(item);
    const bool removed = isFolder(item) ? QDir(item.absoluteFilePath()).removeRecursively()
                                        : QFile::remove(item.absoluteFilePath());
    if (removed) {
        report.removed << label;
        report.bytesFreed += size;
    } else {
        report.problems << label + QStringLiteral(" could not be removed (in use)");
    }
}

void CodexJanitor::_pruneOldVersions(CleanupReport &report) {
    const QString root = _places.root();
    if (!QFileInfo(root).isDir()) return;
    static const QRegularExpression version(QStringLiteral("^[0-9]+\\.[0-9]+"));
    for (const QFileInfo &entry : entriesOf(root)) {
        if (!isFolder(entry)) continue;
        if (entry.fileName() == QLatin1String(CodexRuntime::PinnedVersion)) report.kept << entry.fileName() + QStringLiteral(" (in use)");
        else if (version.match(entry.fileName()).hasMatch()) _delete(entry, report, QStringLiteral("old install ") + entry.fileName());
    }
}

void CodexJanitor::_pruneStaging(CleanupReport &report) {
    const QString root = _places.root();
    if (!QFileInfo(root).isDir()) return;
    for (const QFileInfo &entry : entriesOf(root))
        if (isFolder(entry) && entry.fileName().startsWith(QLatin1String(".staging-")))
            _delete(entry, report, QStringLiteral("interrupted download"));
}

void CodexJanitor::_pruneUnreferencedSessions(CleanupReport &report) {
    const QString sessions = _places.home() + QStringLiteral("/sessions");
    if (!QFileInfo(sessions).isDir()) return;
    const std::optional<QStringList> ids = _places.threadIds ? _places.threadIds() : QStringList();
    if (!ids) {
        report.problems << QStringLiteral("could not read the project list, so sessions were left alone");
        return;
    }
    if (!QDir(sessions).isReadable()) throw SweepFailed(QStringLiteral("could not list ") + sessions);
    const platform::Timestamp cutOff = platform::Timestamp::fromMicros(platform::now().micros() - qint64(1209600) * 1000000);
    int resumable = 0;
    QDirIterator it(sessions, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    QFileInfoList old;
    while (it.hasNext()) {
        it.next();
        const QFileInfo file = it.fileInfo();
        const QString name = file.fileName();
        if (!name.startsWith(QLatin1String("rollout-")) || !name.endsWith(QLatin1String(".jsonl"))) continue;
        if (std::any_of(ids->cbegin(), ids->cend(), [&](const QString &id) { return name.contains(id); })) {
            ++resumable;
            continue;
        }
        const QDateTime modified = file.lastModified();
        if (!modified.isValid() || platform::Timestamp::fromMillis(modified.toMSecsSinceEpoch()) > cutOff) continue;
        old << file;
    }
    for (const QFileInfo &file : std::as_const(old)) _delete(file, report, QStringLiteral("session ") + file.fileName());
    if (resumable > 0)
        report.kept << QString::number(resumable) + QStringLiteral(" resumable session") + (resumable == 1 ? QString() : QStringLiteral("s"));
}

void CodexJanitor::_pruneTmp(CleanupReport &report) {
    const QString tmp = _places.home() + QStringLiteral("/tmp");
    if (!QFileInfo(tmp).isDir()) return;
    for (const QFileInfo &entry : entriesOf(tmp)) _delete(entry, report, QStringLiteral("temp file ") + entry.fileName());
}

void CodexJanitor::_truncateLogDb(CleanupReport &report) {
    const QString home = _places.home();
    if (!QFileInfo(home).isDir()) return;
    static const QRegularExpression logName(QStringLiteral("^logs_[0-9]+\\.sqlite(-wal|-shm)?$"));
    constexpr qint64 kSmall = 8388608;
    const QFileInfoList entries = entriesOf(home);
    // A database's -wal and -shm go only with the database itself: deleting them beside a kept
    // database can lose its committed pages.
    QSet<QString> removedDatabases;
    for (const QFileInfo &entry : entries) {
        if (!entry.isFile() || !logName.match(entry.fileName()).hasMatch()) continue;
        if (!entry.fileName().endsWith(QLatin1String(".sqlite"))) continue;
        if (entry.size() < kSmall) {
            report.kept << entry.fileName() + QStringLiteral(" (small)");
            continue;
        }
        _delete(entry, report, QStringLiteral("log database ") + entry.fileName());
        if (!QFileInfo::exists(entry.absoluteFilePath())) removedDatabases << entry.fileName();
    }
    for (const QFileInfo &entry : entries) {
        if (!entry.isFile() || !logName.match(entry.fileName()).hasMatch() || entry.fileName().endsWith(QLatin1String(".sqlite")))
            continue;
        const QString database = entry.fileName().left(entry.fileName().size() - 4);
        if (removedDatabases.contains(database) || !QFileInfo::exists(entry.absolutePath() + QLatin1Char('/') + database))
            _delete(entry, report, QStringLiteral("log database ") + entry.fileName());
    }
}

QCoro::Task<CleanupReport> CodexJanitor::sweep(bool aggressive) {
    CleanupReport report;
    _pruneOldVersions(report);
    _pruneStaging(report);
    _pruneUnreferencedSessions(report);
    _pruneTmp(report);
    if (aggressive) _truncateLogDb(report);
    co_return report;
}

QList<qint64> CodexJanitor::_ourProcessesIn(const QString &psOutput, const QString &root) {
    const QString r = root.toLower();
    QList<qint64> ids;
    for (const QString &raw : psOutput.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        if (line.isEmpty() || space < 0) continue;
        bool ok = false;
        const qint64 pid = line.left(space).trimmed().toLongLong(&ok);
        if (!ok) continue;
        const QString command = line.mid(space + 1).trimmed().toLower();
        if (command.startsWith(r) || command.contains(r + QLatin1Char('/'))) ids << pid;
    }
    return ids;
}

QList<qint64> CodexJanitor::_childrenIn(const QString &psOutput, qint64 pid) {
    QList<qint64> children;
    for (const QString &raw : psOutput.split(QLatin1Char('\n'))) {
        const QStringList fields = raw.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (fields.size() < 2) continue;
        bool ok = false;
        const qint64 child = fields[0].toLongLong(&ok);
        if (!ok) continue;
        bool parentOk = false;
        const qint64 parent = fields[1].toLongLong(&parentOk);
        if (parentOk && parent == pid && child != pid) children << child;
    }
    return children;
}

QCoro::Task<QList<qint64>> CodexJanitor::findOurProcesses() {
    auto listing = runTool(QStringLiteral("ps"), {QStringLiteral("-A"), QStringLiteral("-o"), QStringLiteral("pid=,args=")},
                           std::chrono::seconds(20));
    const ToolRun run = co_await std::move(listing);
    if (!run.finished) co_return QList<qint64>();
    co_return _ourProcessesIn(QString::fromUtf8(run.out), _places.root());
}

QCoro::Task<QList<qint64>> CodexJanitor::_childrenOf(qint64 pid) {
    auto listing = runTool(QStringLiteral("ps"), {QStringLiteral("-A"), QStringLiteral("-o"), QStringLiteral("pid=,ppid=")},
                           std::chrono::seconds(10));
    const ToolRun run = co_await std::move(listing);
    if (!run.ok()) co_return QList<qint64>();
    co_return _childrenIn(QString::fromUtf8(run.out), pid);
}

QCoro::Task<bool> CodexJanitor::_killTree(qint64 pid) {
    if (pid <= 1) co_return false;
    // The whole tree is listed before anything is signalled, and the root goes first: a parent
    // that saw its children die while the next listing ran could end on its own meanwhile.
    QList<qint64> tree{pid};
    for (qsizetype i = 0; i < tree.size(); ++i) {
        auto listing = _childrenOf(tree[i]);
        const QList<qint64> children = co_await std::move(listing);
        for (const qint64 child : children)
            if (child > 1 && !tree.contains(child)) tree << child;
    }
    const bool killed = ::kill(pid_t(pid), SIGKILL) == 0;
    for (qsizetype i = 1; i < tree.size(); ++i) ::kill(pid_t(tree[i]), SIGKILL);
    co_return killed;
}

QCoro::Task<int> CodexJanitor::reapOrphans() {
    auto finding = findOurProcesses();
    const QList<qint64> ids = co_await std::move(finding);
    int count = 0;
    for (const qint64 pid : ids) {
        auto killing = _killTree(pid);
        if (co_await std::move(killing)) ++count;
    }
    co_return count;
}

} // namespace qh
