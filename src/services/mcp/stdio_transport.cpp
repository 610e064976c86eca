/*
 * Runs one MCP server as a child process and exchanges JSON messages with it, one to a line.
 * start() settles program, environment and sandbox, and sets _process only after the child has
 * started. From then on the process's signals drive readStdout(), which passes messages to the
 * listeners, and readStderr(), which keeps the last lines for diagnosticTail(). done() completes
 * either in exited(), after the remaining output is read, or in stop(), which does not wait for
 * the child to leave.
 */
#include "services/mcp/stdio_transport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <sys/types.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/os/sandbox.h"
#include "platform/time/clock.h"
#include "platform/registry/registry.h"
#include "services/mcp/mcp_node_runtime.h"
#include "services/mcp/mcp_server_config.h"

namespace qh {

namespace {

// How long a stopped server has to leave after SIGTERM before its group is killed.
constexpr std::chrono::seconds kStdioKillGrace{5};

// A negative pid addresses the whole process group: for 4200 it signals group 4200, which exists
// because the child made itself leader in start(). If that fails, the process alone is tried. A
// pid of 0 must be refused, since kill(0) would hit this application's own group.
void signalGroup(qint64 pid, int sig) {
    if (pid <= 0) return;
    if (::kill(-pid_t(pid), sig) != 0) ::kill(pid_t(pid), sig);
}

// Splits complete lines off the front of pending; the rest waits for more bytes.
QList<QByteArray> takeLines(QByteArray &pending) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype nl = pending.indexOf('\n'); nl >= 0; nl = pending.indexOf('\n', start)) {
        lines << pending.mid(start, nl - start);
        start = nl + 1;
    }
    // With pending "a\nb\nc" the loop yields "a" and "b" and ends with start at 4, so "c" remains
    // for the next read.
    pending.remove(0, start);
    return lines;
}

} // namespace

StdioTransport::StdioTransport(McpServerConfigPtr config) : _config(std::move(config)) {}

StdioTransport::~StdioTransport() {
    if (!_process) return;
    // The connected lambdas hold a bare this. They must be gone before waitForFinished(), which
    // could otherwise deliver output to an object half destroyed.
    _process->disconnect();
    signalGroup(_process->processId(), SIGKILL);
    _process->waitForFinished(1000);
    delete _process;
}

QString StdioTransport::resolveNodeCommand(const QString &command, const std::optional<QString> &nodeBinDir) {
    if (!nodeBinDir || nodeBinDir->isEmpty()) return command;
    // Only the bare names match: with "/opt/n/bin", "npx" becomes "/opt/n/bin/npx", but
    // "/usr/bin/npx" is left alone.
    if (command == QLatin1String("npx") || command == QLatin1String("node")) return *nodeBinDir + u'/' + command;
    return command;
}

QProcessEnvironment StdioTransport::environmentFor(const QMap<QString, QString> &entryEnv,
                                                   const std::optional<QString> &nodeBinDir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Taken before the entry's variables are inserted, because an entry with its own PATH
    // overwrites this one. Folder /n, entry PATH /e and inherited PATH /usr/bin end up as
    // /n:/e:/usr/bin.
    const QString personPath = env.value(QStringLiteral("PATH"));
    for (auto it = entryEnv.begin(); it != entryEnv.end(); ++it) env.insert(it.key(), it.value());
    QStringList path;
    if (nodeBinDir && !nodeBinDir->isEmpty()) path << *nodeBinDir;
    // Empty parts are left out, since an empty element in PATH means the current directory.
    if (const QString own = entryEnv.value(QStringLiteral("PATH")); !own.isEmpty()) path << own;
    if (!personPath.isEmpty()) path << personPath;
    env.insert(QStringLiteral("PATH"), path.join(u':'));
    return env;
}

platform::os::SandboxPolicy StdioTransport::sandboxPolicyFor(const QString &home, const McpServerConfig &config) {
    platform::os::SandboxPolicy policy = platform::os::Sandbox::current();
    for (auto it = config.env.begin(); it != config.env.end(); ++it)
        if (!policy.passEnvironment.contains(it.key())) policy.passEnvironment << it.key();
    // A foreign entry never carries an exemption; checked here too, as the last gate.
    policy.hostNetwork = config.hostNetwork && !config.foreign;
    // It runs for the whole session: the model's commands must not reach what it listens on.
    policy.ownNetwork = true;
    // npx keeps the packages it fetches in the npm cache.
    if (!home.isEmpty()) {
        const QString cache = home + QStringLiteral("/.npm");
        QDir().mkpath(cache);
        policy.writable << cache;
    }
    return policy;
}

QCoro::Task<> StdioTransport::start() {
    // Holds the transport alive across the waits below, even if its owner lets go of it meanwhile.
    auto keep = shared_from_this();
    QString program = _config->command;
    QProcessEnvironment environment;
    // What is set here on purpose (the entry's own variables, the runtime's) crosses the
    // sandbox's allow-list.
    QStringList passed = _config->env.keys();
    // With a runtime registered, the runtime builds the variables from the entry's own, and they
    // are laid over the system environment. Without one, environmentFor() does the merging and the
    // program stays as written.
    if (const auto runtime = platform::Registry::instance().tryFind<McpNodeRuntime>()) {
        if (program == QLatin1String("npx") || program == QLatin1String("node")) {
            auto finding = runtime->tool(program);
            if (const std::optional<QString> own = co_await std::move(finding)) program = *own;
        }
        QHash<QString, QString> extra;
        for (auto it = _config->env.begin(); it != _config->env.end(); ++it) extra.insert(it.key(), it.value());
        auto building = runtime->environment(std::move(extra));
        const QHash<QString, QString> variables = co_await std::move(building);
        environment = QProcessEnvironment::systemEnvironment();
        for (auto it = variables.begin(); it != variables.end(); ++it) environment.insert(it.key(), it.value());
        passed << variables.keys();
    } else {
        environment = environmentFor(_config->env, std::nullopt);
    }
    std::optional<platform::os::SandboxKind> sandbox;
    // A foreign entry asks for the sandbox whatever its sandboxed flag says.
    if (_config->sandboxed || _config->foreign) sandbox = co_await platform::os::Sandbox::kind();
    // Kept in a local until the child runs. The paths below that throw release it with
    // deleteLater(), and _process stays null, so send() does nothing after a failed start.
    auto *process = new QProcess;
    process->setProcessEnvironment(environment);
    process->setProgram(program);
    process->setArguments(_config->args);
    // stdout carries the protocol, so log output on stderr must not be mixed into it.
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // Runs in the child before the program is executed. It makes the group id equal to the pid,
    // which signalGroup() relies on.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });
    if (sandbox) {
        // Under the sandbox a missing program would start the launcher and end at once; it
        // fails to start here, as it would unconfined.
        const QString path = process->processEnvironment().value(QStringLiteral("PATH"));
        // A program with a slash is checked as it stands; a bare name is searched in the child's
        // PATH, not this application's, because the two can differ.
        const QString found = program.contains(u'/') ? (QFileInfo(program).isExecutable() ? program : QString())
                                                     : QStandardPaths::findExecutable(program, path.split(u':', Qt::SkipEmptyParts));
        if (found.isEmpty()) {
            process->deleteLater();
            throw std::runtime_error("execve: No such file or directory");
        }
        process->setProgram(found);
        platform::os::SandboxPolicy policy = sandboxPolicyFor(McpConfig::homeFolder(), *_config);
        // sandboxPolicyFor() lets through the entry's names only; the names the runtime added come
        // in here.
        for (const QString &name : passed)
            if (!policy.passEnvironment.contains(name)) policy.passEnvironment << name;
        platform::os::Sandbox::confine(*process, policy, *sandbox);
    }

    auto started = std::make_shared<platform::ResultSlot<bool>>();
    // Connected before start(), since a failure to start can be reported from within that call.
    // One slot takes both outcomes: take() returns on started and rethrows the error on
    // FailedToStart.
    QObject::connect(process, &QProcess::started, process, [started] { started->setValue(true); });
    QObject::connect(process, &QProcess::errorOccurred, process, [started, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) started->setError(std::make_exception_ptr(std::runtime_error(process->errorString().toStdString())));
    });
    process->start(QIODevice::ReadWrite);
    try {
        co_await started->take();
    } catch (...) {
        process->deleteLater();
        throw;
    }
    if (!process->isReadable()) {
        process->kill();
        process->deleteLater();
        throw std::logic_error("stdio is not connected");
    }
    _process = process;
    // These lambdas hold a bare this and last as long as the process, so stop() and the destructor
    // disconnect it before they let go of it.
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [this] { readStdout(); });
    QObject::connect(process, &QProcess::readyReadStandardError, process, [this] { readStderr(); });
    QObject::connect(process, &QProcess::finished, process, [this] { exited(); });
}

void StdioTransport::readStdout() {
    if (!_process) return;
    _stdoutPending += _process->readAllStandardOutput();
    for (const QByteArray &raw : takeLines(_stdoutPending)) {
        const QByteArray line = raw.trimmed();
        // Servers may print plain text on stdout as well. A line such as "Listening" is dropped
        // here, while {"id":1} goes on to the parser.
        if (line.isEmpty() || !line.startsWith('{')) continue;
        const Json message = parseJson(line);
        if (!message.is_discarded() && message.is_object()) emitIncoming(message);
    }
}

void StdioTransport::readStderr() {
    if (!_process) return;
    _stderrPending += _process->readAllStandardError();
    for (QByteArray raw : takeLines(_stderrPending)) {
        if (raw.endsWith('\r')) raw.chop(1);
        _stderrTail << QString::fromUtf8(raw);
        while (_stderrTail.size() > TailLines) _stderrTail.removeFirst();
    }
}

// Reads what is left before completing done(), so a last answer reaches the listeners before
// anyone waiting for the end is told. A final stderr line without a newline is kept too. Incoming
// stays open until stop().
void StdioTransport::exited() {
    readStdout();
    readStderr();
    if (!_stderrPending.isEmpty()) {
        _stderrTail << QString::fromUtf8(std::exchange(_stderrPending, {}));
        while (_stderrTail.size() > TailLines) _stderrTail.removeFirst();
    }
    completeDone();
}

QCoro::Task<> StdioTransport::send(Json message) {
    // A message for a server that is not running is dropped silently, as send() promises not to
    // fail.
    if (!_process || _process->state() != QProcess::Running) co_return;
    QByteArray bytes = dumpJson(message);
    // The newline ends the message, so the framing relies on dumpJson() without an indent giving a
    // single line.
    bytes.append('\n');
    _process->write(bytes);
}

QCoro::Task<> StdioTransport::stop() {
    auto keep = shared_from_this();
    // Taking the pointer out first means that a second stop() signals nothing and the readers see
    // no process.
    if (QProcess *process = std::exchange(_process, nullptr)) {
        // Must come before the deleteLater connection below, which it would otherwise remove. It
        // also keeps exited() from running after the stop.
        process->disconnect();
        // Read while the process may still be running, as processId() is 0 once it has ended.
        const qint64 pid = process->processId();
        if (process->state() == QProcess::NotRunning) {
            process->deleteLater();
        } else {
            // Reaped when it exits; killed outright when it ignores the SIGTERM.
            QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
            signalGroup(pid, SIGTERM);
            // Becomes null once the process object is deleted, so the late SIGKILL is not sent to
            // a pid the system may have given to another process.
            QPointer<QProcess> guard(process);
            platform::Clock::current().singleShot(kStdioKillGrace, [guard, pid] {
                if (guard && guard->state() != QProcess::NotRunning) signalGroup(pid, SIGKILL);
            });
        }
    }
    completeDone();
    closeIncoming();
    co_return;
}

} // namespace qh
