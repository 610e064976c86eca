/*
 * Keeps one local browser worker answering for the signed-in person. ensureRunning leads to
 * _ensure, which checks the worker's health, compares the start record with this run's pid, the
 * uid and the token's age, and where needed stops the old worker, starts a new one, writes the
 * record and polls until it is healthy. The record file outlives the app while _startedPid and the
 * worker token do not, which is how a worker of an earlier run is recognised. Sign-in changes use
 * the same record to stop a worker holding another person's token.
 */
#include "services/device/browser/browser_runtime.h"
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <csignal>
#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "core/quarnhold_paths.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/browser/devtools_relay.h"
#include "platform/json.h"
#include "platform/json_fields.h"
#include "platform/os/child_process.h"
#include "platform/os/process_start.h"
#include "platform/net/http.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/device/browser/agent_chrome.h"

namespace qh {

namespace {
using namespace std::chrono_literals;

// Each check follows a one-second pause and gives its request 2 s, so a start has roughly one to
// three minutes before it counts as failed.
constexpr int workerHealthChecks = 60;
const char *const workerProgramName = "quarnhold-browser-worker";

QString runtimeResolvedExecutableFolder() {
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    return QFileInfo(program).absolutePath();
}

Json readStartRecord() {
    QFile file(BrowserRuntime::_startRecordPath());
    if (!file.open(QIODevice::ReadOnly)) return Json();
    const Json record = parseJson(file.readAll());
    return record.is_object() ? record : Json();
}

// The pid still runs the program we started (a pid can be reused by anything).
bool runtimeRunsProgram(qint64 pid, const QString &program) {
    if (pid <= 0 || program.isEmpty()) return false;
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
    // Empty when the link cannot be resolved, for instance because the process has ended.
    if (exe.isEmpty()) return false;
    if (exe == QFileInfo(program).canonicalFilePath()) return true;
    // A script runs under its interpreter: its path is then on the command line.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly)) return false;
    // The kernel separates arguments with NUL bytes, so whole arguments are compared and a path
    // that is only part of a longer one does not match.
    return cmdline.readAll().split('\0').contains(QFileInfo(program).absoluteFilePath().toUtf8());
}
} // namespace

BrowserRuntime::BrowserRuntime() {
    if (platform::cloud::CloudAuth *auth = AppCloud::auth())
        _auth = auth->authStateChanges([this](const std::optional<platform::cloud::CloudUser> &user) {
            _onAuthState(user ? std::optional(user->uid) : std::nullopt);
        });
}

BrowserRuntime::~BrowserRuntime() { _stopProcess(); }

BrowserRuntime &BrowserRuntime::instance() {
    return *platform::Registry::instance().obtain<BrowserRuntime>(platform::PutOptions{.permanent = true});
}

QString BrowserRuntime::_startRecordPath() {
    // Beside the shared worker token, in the worker's own cache folder.
    const QString folder = QFileInfo(QuarnholdPaths::browserWorkerLog()).absolutePath();
    QDir().mkpath(folder);
    return folder + QStringLiteral("/worker-start.json");
}

QString BrowserRuntime::_serverBase() {
    const QString named = qEnvironmentVariable("QUARNHOLD_SERVER_BASE_URL");
    return named.isEmpty() ? EnvConfig::serverOrigin() : named;
}

int BrowserRuntime::workerPort() {
    bool ok = false;
    const int port = qEnvironmentVariable("BROWSER_WORKER_PORT").toInt(&ok);
    // Text that is no number, 0, negatives and values above 65535 give the default: "70000" yields
    // 8090.
    return ok && port > 0 && port < 65536 ? port : 8090;
}

QString BrowserRuntime::workerBase() { return QStringLiteral("http://127.0.0.1:%1").arg(workerPort()); }

std::optional<QString> BrowserRuntime::_locateWorker() const {
    const QString named = qEnvironmentVariable("QUARNHOLD_BROWSER_WORKER");
    // A variable that names a missing file is ignored and the search goes on.
    if (!named.isEmpty() && QFileInfo::exists(named)) return named;
    const QString folder = runtimeResolvedExecutableFolder();
    const QString program = QString::fromLatin1(workerProgramName);
    for (const QString &candidate :
         {folder + QStringLiteral("/data/flutter_assets/browser_worker/") + program,
          folder + QStringLiteral("/browser_worker/") + program,
          QFileInfo(folder).absolutePath() + QStringLiteral("/Resources/browser_worker/") + program,
          folder + QLatin1Char('/') + program})
        if (QFileInfo::exists(candidate)) return candidate;
    return std::nullopt;
}

bool BrowserRuntime::runsAnEarlierWorker() const {
    const Json record = readStartRecord();
    const qint64 pid = json::optInt(record, "pid").value_or(0);
    // Without a record the pid is 0, which equals _startedPid before the first start and is
    // refused by runtimeRunsProgram after it.
    return pid != _startedPid && runtimeRunsProgram(pid, json::text(record, "program"));
}

QCoro::Task<bool> BrowserRuntime::isInstalled() { co_return _locateWorker().has_value(); }

QCoro::Task<bool> BrowserRuntime::_healthy() {
    auto asking = platform::net::request("GET", QUrl(workerBase() + QStringLiteral("/health")), {}, {},
                                         std::chrono::duration_cast<std::chrono::microseconds>(2s));
    const platform::net::Response response = co_await std::move(asking);
    if (!response.ok() || response.status != 200) co_return false;
    const Json body = parseJson(response.body);
    // Status 200 is not enough: the body must also report "browser_use" as true, so some other
    // service answering on this port does not pass for the worker.
    co_return json::isTrue(body, "browser_use");
}

// Two overlapping runs of _ensure would each replace _workerToken and _process, and the later
// would end the worker the earlier is waiting for.
QCoro::Task<bool> BrowserRuntime::ensureRunning() {
    return _ensuring.run([this] { return _ensure(); });
}

// Goes by the record, not by _process, so it also reaches a worker from an earlier run. The
// program is compared before the signal because the pid may have been reused. It does not wait for
// the exit; _ensure does that itself.
void BrowserRuntime::_stopOurWorker() {
    const Json record = readStartRecord();
    const qint64 pid = json::optInt(record, "pid").value_or(0);
    if (runtimeRunsProgram(pid, json::text(record, "program"))) {
        ::kill(pid_t(pid), SIGTERM);
        qDebug().noquote() << "[BrowserRuntime] stopped the browser worker we started";
    }
    QFile::remove(_startRecordPath());
}

void BrowserRuntime::_stopProcess() {
    // The pointer is taken out first, so a second call, such as the destructor's after the quit
    // handler, finds nothing to end.
    QProcess *process = std::exchange(_process, nullptr);
    if (!process) return;
    platform::endChild(*process);
    delete process;
}

void BrowserRuntime::_onAuthState(const std::optional<QString> &uid) {
    const Json record = readStartRecord();
    if (!record.is_object()) return;
    // Signed out, or someone else: the worker holds a token that is no longer the person's.
    if (!uid || json::text(record, "uid") != *uid) _stopOurWorker();
}

QCoro::Task<bool> BrowserRuntime::_waitHealthy() {
    for (int i = 0; i < workerHealthChecks; ++i) {
        auto pause = platform::sleep(1s);
        co_await std::move(pause);
        auto checking = _healthy();
        if (co_await std::move(checking)) co_return true;
    }
    co_return false;
}

QCoro::Task<bool> BrowserRuntime::_ensure() {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    const QString uid = auth && auth->currentUser() ? auth->currentUser()->uid : QString();
    auto checking = _healthy();
    if (co_await std::move(checking)) {
        const Json record = readStartRecord();
        const qint64 pid = json::optInt(record, "pid").value_or(0);
        const bool ours = runtimeRunsProgram(pid, json::text(record, "program"));
        // A token taken 10 minutes ago gives 600,000,000, well under the limit of 3,000,000,000
        // (50 minutes).
        const std::int64_t age = platform::now().micros() - json::optInt(record, "token_at_us").value_or(0);
        const bool thisRun = ours && pid == _startedPid && !_workerToken.isEmpty();
        // A healthy worker that is not ours is used as it is. Ours must be from this run, hold
        // this uid's token and have one young enough; otherwise it is replaced.
        if (!ours || (thisRun && json::text(record, "uid") == uid && age < tokenRenewMicros)) co_return true;
        // Ours, from an earlier run of the app (its tokens are gone with it), with another
        // person's token or one about to expire: start it again.
        _stopOurWorker();
        // The signal returns at once, so up to 20 pauses of 250 ms let the old worker stop
        // answering before the new one needs the same port.
        for (int i = 0; i < 20; ++i) {
            auto pause = platform::sleep(250ms);
            co_await std::move(pause);
            auto again = _healthy();
            if (!co_await std::move(again)) break;
        }
    }
    const std::optional<QString> program = _locateWorker();
    if (!program) co_return false;
    if (!auth || uid.isEmpty()) co_return false;
    auto tokening = auth->getIdToken();
    const QString token = co_await std::move(tokening);
    if (token.isEmpty()) co_return false;
    // Noted before the process starts, so the time spent starting it counts towards the token's
    // age.
    const platform::Timestamp tokenAt = platform::now();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The checked port is passed on, so a malformed variable cannot make the worker and workerBase
    // disagree.
    environment.insert(QStringLiteral("BROWSER_WORKER_PORT"), QString::number(workerPort()));
    environment.insert(QStringLiteral("BROWSER_WORKER_BASE_URL"), _serverBase() + QStringLiteral("/api/agent/browser/llm"));
    environment.insert(QStringLiteral("BROWSER_WORKER_API_KEY"), token);
    // Both tokens live in this process's memory and the worker's environment only.
    _workerToken = platform::browser::DevToolsRelay::freshToken();
    environment.insert(QStringLiteral("BROWSER_WORKER_AUTH"), QString::fromLatin1(_workerToken));
    environment.insert(QStringLiteral("BROWSER_WORKER_DEVTOOLS_TOKEN"), QString::fromLatin1(AgentChrome::shared()->relayToken()));
    environment.insert(QStringLiteral("BROWSER_WORKER_LOG"), QuarnholdPaths::browserWorkerLog());
    // Our child, ended with the app however it goes: a worker left behind would know none of
    // the next run's tokens and be restarted anyway.
    _stopProcess();
    _process = new QProcess(QCoreApplication::instance());
    _process->setProgram(*program);
    _process->setWorkingDirectory(QFileInfo(*program).absolutePath());
    _process->setProcessEnvironment(environment);
    platform::endWithThisProcess(*_process);
    // Connected once, however many starts follow; the handler reads _process when it runs and so
    // ends the latest worker.
    if (!std::exchange(_endsOnQuit, true))
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [this] { _stopProcess(); });
    // Becomes null if _stopProcess deletes the process during the wait, which the second test
    // below catches.
    QPointer<QProcess> process = _process;
    auto starting = platform::startProcess(*process, *program, QStringList());
    if (!co_await std::move(starting) || !process) {
        _stopProcess();
        co_return false;
    }
    const qint64 pid = process->processId();
    _startedPid = pid;

    // Never the token itself: who it belongs to and when it was taken.
    const Json record{{"uid", toStd(uid)}, {"token_at_us", tokenAt.micros()}, {"pid", pid}, {"program", toStd(*program)}};
    // QSaveFile replaces the old record only on commit, so a reader does not meet a half-written
    // one.
    QSaveFile file(_startRecordPath());
    if (file.open(QIODevice::WriteOnly)) {
        file.write(dumpJson(record));
        file.commit();
    }
    auto waiting = _waitHealthy();
    co_return co_await std::move(waiting);
}

} // namespace qh
