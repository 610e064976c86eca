/*
 * Finds the folder that holds the node program and builds tool paths and process environments from
 * it. _processInputs gathers the places to look, _probe takes the first that fits, and binDir
 * keeps the answer for the process. The tool lookups, isAvailable and environment all go through
 * binDir, so they agree on one folder. Finding no node is an ordinary answer, passed on as
 * nullopt, and it is kept just like a found folder.
 */
#include "services/device/composition/node_runtime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <memory>

#include "platform/async/result_slot.h"
#include "platform/async/shared_task.h"
#include "platform/time/clock.h"
#include "services/device/files/user_path.h"

namespace qh {

namespace {

// The first probe's answer, kept for the life of the process.
std::optional<std::optional<QString>> g_nodeBinAnswer;
platform::SharedTask<std::optional<QString>> g_nodeBinProbe;

// The empty check is needed because QDir reads an empty path as the current directory. A directory
// named node does not count; whether the file can be executed is not tested.
bool hasNodeIn(const QString &dir) { return !dir.isEmpty() && QFileInfo(QDir(dir).filePath(QStringLiteral("node"))).isFile(); }

// "v20.11.1" becomes 20, 11, 1. A piece that is not a plain number counts as 0, so "v21.0.0-rc1"
// gives 21, 0, 0.
QList<int> versionParts(QString name) {
    const qsizetype v = name.indexOf(u'v');
    if (v >= 0) name.remove(v, 1);
    QList<int> parts;
    for (const QString &piece : name.split(u'.')) {
        bool ok = false;
        const int n = piece.toInt(&ok);
        parts << (ok ? n : 0);
    }
    return parts;
}

} // namespace

// Compares as numbers, so v9.11.2 ranks below v18.0.0, which a text comparison would reverse.
// Missing parts count as 0, making v20 equal to v20.0.0, and parts after the third are ignored.
int NodeRuntime::_compareVersions(const QString &a, const QString &b) {
    const QList<int> x = versionParts(a), y = versionParts(b);
    for (int i = 0; i < 3; ++i) {
        const int l = x.value(i, 0), r = y.value(i, 0);
        if (l != r) return l < r ? -1 : 1;
    }
    return 0;
}

// With the program in /opt/app/bin this gives /opt/app/lib/quarnhold/node/bin. The current
// directory stands in while no application object exists, since applicationDirPath needs one.
QString NodeRuntime::bundledBinDir() {
    const QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return QDir::cleanPath(exeDir + QStringLiteral("/../lib/quarnhold/node/bin"));
}

// The order is the order of preference, because _probe stops at the first folder with a node file.
// Apart from the nvm versions, folders are listed without checking that they exist. An empty home
// leaves just the system-wide ones.
QStringList NodeRuntime::_candidates(const QString &home) {
    QStringList dirs = {QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin"), QStringLiteral("/opt/local/bin"),
                        QStringLiteral("/usr/bin")};
    if (home.isEmpty()) return dirs;
    const QDir h(home);
    dirs << h.filePath(QStringLiteral(".local/bin")) << h.filePath(QStringLiteral(".volta/bin"))
         << h.filePath(QStringLiteral(".local/share/fnm/aliases/default/bin"))
         << h.filePath(QStringLiteral("Library/Application Support/fnm/aliases/default/bin"));
    const QDir nvm(h.filePath(QStringLiteral(".nvm/versions/node")));
    if (!nvm.exists()) return dirs;
    QStringList versions = nvm.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Newest first: with v18.19.0 and v20.11.1 installed, the v20 folder is tried before the
    // other.
    std::sort(versions.begin(), versions.end(), [](const QString &a, const QString &b) { return _compareVersions(a, b) > 0; });
    for (const QString &v : versions) dirs << nvm.filePath(v + QStringLiteral("/bin"));
    return dirs;
}

// Reads the environment and the application's location here, so that _probe works only from what
// it is given. An unset variable arrives as an empty string, which the probe passes over.
NodeRuntime::ProbeInputs NodeRuntime::_processInputs() {
    ProbeInputs in;
    in.chosenBin = qEnvironmentVariable(BinVariable);
    in.bundledBin = bundledBinDir();
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) home = qEnvironmentVariable("USERPROFILE");
    in.candidates = _candidates(home);
    in.whichNode = [] { return _whichNode(); };
    return in;
}

// A chosen folder without node in it is not an error; the search simply moves on to the bundled
// one. The fixed candidates come last, after the lookup through the person's own PATH.
QCoro::Task<std::optional<QString>> NodeRuntime::_probe(ProbeInputs inputs) {
    if (!inputs.chosenBin.trimmed().isEmpty() && hasNodeIn(inputs.chosenBin)) co_return inputs.chosenBin;
    if (hasNodeIn(inputs.bundledBin)) co_return inputs.bundledBin;
    if (inputs.whichNode) {
        std::optional<QString> found;
        // Whatever the lookup throws is treated as "not found", so the candidate folders still get
        // their turn.
        try {
            QCoro::Task<std::optional<QString>> which = inputs.whichNode();
            found = co_await std::move(which);
        } catch (...) {
            found.reset();
        }
        if (found && !found->isEmpty()) co_return found;
    }
    for (const QString &dir : inputs.candidates)
        if (hasNodeIn(dir)) co_return dir;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> NodeRuntime::_whichNode() {
    QCoro::Task<QHash<QString, QString>> userEnv = UserPath::environment();
    const QHash<QString, QString> additions = co_await std::move(userEnv);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // insert overwrites, so the person's values win over those this process inherited.
    for (auto it = additions.begin(); it != additions.end(); ++it) env.insert(it.key(), it.value());

    // Shared by both handlers and the timer, so the slot stays alive for whichever of them runs
    // last.
    auto answer = std::make_shared<platform::ResultSlot<std::optional<QString>>>();
    auto *process = new QProcess;
    process->setProcessEnvironment(env);
    // Takes the first output line: "/usr/bin/node" gives "/usr/bin". Symbolic links are not
    // resolved, so the folder stays the one on PATH, where npx is looked up as well.
    QObject::connect(process, &QProcess::finished, process, [process, answer](int code, QProcess::ExitStatus status) {
        std::optional<QString> dir;
        if (status == QProcess::NormalExit && code == 0) {
            const QString first = QString::fromUtf8(process->readAllStandardOutput()).split(u'\n').value(0).trimmed();
            if (!first.isEmpty() && QFileInfo(first).isFile()) dir = QFileInfo(first).absolutePath();
        }
        answer->setValue(dir);
        process->deleteLater();
    });
    // Only a failed start is handled here, because Qt sends no finished signal after it. Other
    // errors, such as a crash, are followed by finished, which would otherwise free the process a
    // second time. Both handlers are connected before start, which may report the failure at once.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, answer](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        answer->setValue(std::nullopt);
        process->deleteLater();
    });
    process->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("which node")});
    process->closeWriteChannel();
    // The answer is set before the kill, so the waiting caller gets nullopt without depending on
    // the process's end. The kill then leads to finished, whose handler deletes the process; the
    // QPointer covers one that is already gone.
    platform::TimerHandle limit = platform::Clock::current().singleShot(
        std::chrono::seconds(WhichLimitSeconds), [answer, guarded = QPointer<QProcess>(process)] {
            if (answer->isSet()) return;
            answer->setValue(std::nullopt);
            if (guarded && guarded->state() != QProcess::NotRunning) guarded->kill();
        });
    std::optional<QString> dir = co_await answer->take();
    limit.cancel();
    co_return dir;
}

QCoro::Task<std::optional<QString>> NodeRuntime::binDir() {
    // Copies: co_return moves from an lvalue it is given, and the answer must stay.
    if (g_nodeBinAnswer) co_return std::optional<QString>(*g_nodeBinAnswer);
    QCoro::Task<std::optional<QString>> probe = g_nodeBinProbe.run([] { return _probe(_processInputs()); });
    std::optional<QString> found = co_await std::move(probe);
    // More than one waiting call can arrive here after a probe, and the first fixes the answer for
    // all. A nullopt is stored too, so node installed later is not noticed until the next start.
    if (!g_nodeBinAnswer) g_nodeBinAnswer = found;
    co_return std::optional<QString>(*g_nodeBinAnswer);
}

QCoro::Task<bool> NodeRuntime::isAvailable() {
    const std::optional<QString> dir = co_await binDir();
    co_return dir.has_value();
}

QCoro::Task<std::optional<QString>> NodeRuntime::_tool(QString name) {
    const std::optional<QString> dir = co_await binDir();
    if (!dir) co_return std::nullopt;
    const QString path = QDir(*dir).filePath(name);
    // Checked separately because a folder can hold node without npx.
    co_return QFileInfo::exists(path) ? std::optional(path) : std::nullopt;
}

QCoro::Task<std::optional<QString>> NodeRuntime::node() { return _tool(QStringLiteral("node")); }
QCoro::Task<std::optional<QString>> NodeRuntime::npx() { return _tool(QStringLiteral("npx")); }

// Puts the found folder in front, so child processes meet this node first: bin /opt/node/bin with
// an extra PATH of /x gives /opt/node/bin:/x. Without a bin the extra values go on unchanged, and
// an environment is still returned.
QCoro::Task<QHash<QString, QString>> NodeRuntime::_environmentWith(std::optional<QString> bin, QHash<QString, QString> extra) {
    if (bin) {
        const QString own = extra.value(QStringLiteral("PATH"));
        extra.insert(QStringLiteral("PATH"), own.isEmpty() ? *bin : *bin + u':' + own);
    }
    QCoro::Task<QHash<QString, QString>> withUserPath = UserPath::environment(std::move(extra));
    co_return co_await std::move(withUserPath);
}

QCoro::Task<QHash<QString, QString>> NodeRuntime::environment(QHash<QString, QString> extra) {
    const std::optional<QString> bin = co_await binDir();
    QCoro::Task<QHash<QString, QString>> env = _environmentWith(bin, std::move(extra));
    co_return co_await std::move(env);
}

} // namespace qh
