/*
 * Keeps a few sandboxes started in advance, each a bwrap process whose launcher waits at the far
 * end of a socket pair. prepare queues the work for the event loop, make starts bwrap and lists
 * the app's end under its options, network and filter, and take hands that end to a command with
 * the same three. The list is the shared state: the exit handler tells a used or dropped sandbox
 * from a failed one by whether its entry is still there.
 */
#include "platform/os/sandbox_ahead.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/os/sandbox.h"
#include "platform/os/sandbox_environment.h"
#include "platform/os/sandbox_filter.h"
#include "platform/os/sandbox_network.h"
#include "platform/registry/process_instance.h"

namespace qh::platform::os {

namespace {

using namespace std::chrono_literals;

// Long enough for the agent's next command after a model turn, short enough that a sandbox
// made before the person's files changed does not linger.
constexpr auto kUnusedFor = 60s;
// Two kinds of command in turn (two working folders, with and without the network) both find
// theirs.
constexpr std::size_t kMostWaiting = 2;
// Counted over the life of the process, not in a row: a success in between does not set the count
// back.
constexpr int kMostFailures = 3;

// The options, network and filter are the key. The entry owns the app's end of the socket pair, so
// erasing it closes that end unless take moved it out first.
struct Waiting {
    QStringList options;
    std::shared_ptr<const SharedNetworkNamespace> network;
    QByteArray filter;
    QPointer<QProcess> bwrap;
    UniqueFd socket;
};

class Ahead : public QObject {
public:
    // The sockets close first, so that launchers can leave by themselves. Disconnecting comes
    // before kill, since the finished handler would otherwise count the kill as a failure.
    ~Ahead() override {
        _waiting.clear();
        for (QProcess *process : findChildren<QProcess *>()) {
            process->disconnect(this);
            process->kill();
            process->waitForFinished(1000);
        }
    }

    UniqueFd take(const QStringList &options, const std::shared_ptr<const SharedNetworkNamespace> &network,
                  const QByteArray &filter) {
        for (auto it = _waiting.begin(); it != _waiting.end(); ++it) {
            if (it->options != options || it->network != network || it->filter != filter) continue;
            if (!it->bwrap || it->bwrap->state() == QProcess::NotRunning) continue;
            UniqueFd socket = std::move(it->socket);
            _waiting.erase(it);
            return socket;
        }
        return {};
    }

    void prepare(const QStringList &options, std::shared_ptr<const SharedNetworkNamespace> network,
                 const QByteArray &filter, std::function<void(int)> childStep) {
        if (_failures >= kMostFailures || QCoreApplication::instance() == nullptr) return;
        for (const Waiting &w : _waiting)
            if (w.options == options && w.network == network && w.filter == filter) return;
        // After the command that asked has started: its own start comes first.
        QTimer::singleShot(0, this, [this, options, network = std::move(network), filter,
                                     childStep = std::move(childStep)] { make(options, network, filter, childStep); });
    }

    void dropAll() { _waiting.clear(); }
    int waiting() const { return int(_waiting.size()); }

private:
    void make(const QStringList &options, const std::shared_ptr<const SharedNetworkNamespace> &network,
              const QByteArray &filter, const std::function<void(int)> &childStep) {
        // Checked again: two prepare calls for the same key may both have queued before the first
        // timer ran.
        for (const Waiting &w : _waiting)
            if (w.options == options && w.network == network && w.filter == filter) return;
        const QString launcher = SandboxAhead::launcherProgram();
        const QString bwrap = Sandbox::_bubblewrapProgram();
        if (launcher.isEmpty() || bwrap.isEmpty()) return;
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
        UniqueFd ours(pair[0]);
        UniqueFd theirs(pair[1]);

        // The launcher and the command it runs are under the filter; bwrap reads it at its start.
        UniqueFd filtering = SandboxFilter::descriptor(filter);
        // A filter that cannot be handed over means no sandbox here, rather than one without it.
        if (!filter.isEmpty() && !filtering) return;
        QStringList arguments = options;
        if (filtering) SandboxFilter::addTo(arguments, filtering.get());

        auto *process = new QProcess(this);
        process->setProgram(bwrap);
        process->setArguments(arguments + QStringList{launcher, QStringLiteral("serve"), QString::number(theirs.get())});
        process->setProcessEnvironment(SandboxEnvironment::scrubbed(QProcessEnvironment::systemEnvironment(), {}));
        process->setStandardInputFile(QProcess::nullDevice());
        // Standard error stays a pipe: failed() reads its reason from there.
        process->setStandardOutputFile(QProcess::nullDevice());
        const int end = theirs.get();
        // Clearing close-on-exec lets bwrap inherit the filter's descriptor. It comes after
        // childStep, which is told of the socket's end alone and may mark the others to close.
        Sandbox::_setChildSteps(*process, [childStep, end, filterFd = filtering.get()] {
            childStep(end);
            if (filterFd >= 0) ::fcntl(filterFd, F_SETFD, 0);
        });
        QObject::connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
            // Looked up before the erase below. Exit 0 while still listed is a failure, since
            // nobody took or dropped the sandbox; exit 0 after take is not.
            const bool unused = std::any_of(_waiting.cbegin(), _waiting.cend(),
                                            [process](const Waiting &w) { return w.bwrap == process; });
            std::erase_if(_waiting, [process](const Waiting &w) { return w.bwrap == process; });
            // 0: it ran its command or was let go; 137: its command's caller went first.
            if (unused || status != QProcess::NormalExit || (code != 0 && code != 137)) failed(*process);
            process->deleteLater();
        });
        // A process that never started emits no finished, so this path cleans up by itself; a
        // crash is left to the handler above.
        QObject::connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError e) {
            if (e != QProcess::FailedToStart) return;
            std::erase_if(_waiting, [process](const Waiting &w) { return w.bwrap == process; });
            failed(*process);
            process->deleteLater();
        });
        process->start();
        filtering.reset();
        // A start that failed at once has already been through the error handler; deleteLater
        // waits for the event loop, so process can still be read here.
        if (process->state() == QProcess::NotRunning) return;
        theirs.reset();
        // Tied to process, so the timer goes with it. If a command took the sandbox meanwhile, no
        // entry matches and the command runs on.
        QTimer::singleShot(kUnusedFor, process, [this, process] {
            std::erase_if(_waiting, [process](const Waiting &w) { return w.bwrap == process; });
        });
        if (_waiting.size() >= kMostWaiting) _waiting.erase(_waiting.begin());
        // The options are kept without the --seccomp pair: its descriptor number may differ each
        // time, and take compares against options that lack it.
        _waiting.push_back({options, network, filter, process, std::move(ours)});
    }

    void failed(QProcess &process) {
        ++_failures;
        const QString why = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        qDebug().noquote() << "[sandbox] a sandbox made ahead failed" + (why.isEmpty() ? QString() : ": " + why);
        if (_failures == kMostFailures)
            qDebug().noquote() << "[sandbox] sandboxes made ahead keep failing here: each command makes its own";
    }

    // Dropping one closes the app's end: its launcher sees that and leaves, and bwrap with it.
    std::vector<Waiting> _waiting;
    // May pass kMostFailures when sandboxes already started fail too; the test for equality in
    // failed() keeps the last message to one.
    int _failures = 0;
};

Ahead &ahead() { return platform::processInstance<Ahead>(); }

} // namespace

QString SandboxAhead::launcherProgram() {
    // The first answer stays for the whole process, an empty one too, so the application object
    // must exist by then; prepare checks for it before make can run.
    static const QString program = [] {
        if (!QCoreApplication::instance()) return QString();
        const QFileInfo beside(QCoreApplication::applicationDirPath() + QStringLiteral("/quarnhold-sandbox"));
        return beside.isExecutable() ? beside.absoluteFilePath() : QString();
    }();
    return program;
}

UniqueFd SandboxAhead::take(const QStringList &options, const std::shared_ptr<const SharedNetworkNamespace> &network,
                            const QByteArray &filter) {
    return ahead().take(options, network, filter);
}

void SandboxAhead::prepare(const QStringList &options, std::shared_ptr<const SharedNetworkNamespace> network,
                           const QByteArray &filter, std::function<void(int)> childStep) {
    ahead().prepare(options, std::move(network), filter, std::move(childStep));
}

void SandboxAhead::dropAll() { ahead().dropAll(); }

int SandboxAhead::_waiting() { return ahead().waiting(); }

} // namespace qh::platform::os
