#include "platform/os/sandbox_network.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/async/fire_and_forget.h"
#include "platform/async/result_slot.h"
#include "platform/async/shared_task.h"
#include "platform/os/host_address_fence.h"
#include "platform/os/sandbox.h"
#include "platform/os/sandbox_ahead.h"
#include "platform/os/sandbox_environment.h"
#include "platform/registry/process_instance.h"
#include "platform/time/clock.h"

namespace qh::platform::os {

namespace {

// pasta takes ~20 ms, but on a busy machine its steps (a clone, a join, netlink calls) each wait
// their turn and a start can take seconds: only one that is stuck is given up on, so a slow
// start never costs a command its network.
constexpr std::chrono::seconds kStackDeadline{60};

struct NetworkNoteState {
    bool missingSaid = false;
    bool failedSaid = false;
    bool sharedFailedSaid = false;
};

// Ends the pasta server named by its pid file: only a process whose command line names that
// file, so a pid used again is left alone.
void endPastaOf(const QString &pidFile) {
    QFile file(pidFile);
    const qint64 pid = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (pid > 0 && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(pidFile.toLocal8Bit()))
        ::kill(pid_t(pid), SIGTERM);
}

// The pasta servers still running: ended when the app quits, and by the launcher's "reap",
// which reads their pid files on a pipe, when it goes any other way (a crash, a kill).
class LivePastas : public QObject {
public:
    ~LivePastas() override {
        if (!_reaper) return;
        // Its standard input closes: it ends what is still named, then leaves.
        _reaper->closeWriteChannel();
        if (!_reaper->waitForFinished(1000)) _reaper->kill();
    }

    void note(const QString &pidFile) {
        pidFiles << pidFile;
        tell('+', pidFile);
    }
    void forget(const QString &pidFile) {
        if (pidFiles.removeAll(pidFile) > 0) tell('-', pidFile);
    }

    QStringList pidFiles;

private:
    void tell(char what, const QString &pidFile) {
        // Its start hands it the whole list.
        if (!_tried) return startReaper();
        if (_reaper && _reaper->state() == QProcess::Running) _reaper->write(what + pidFile.toLocal8Bit() + '\n');
    }

    void startReaper() {
        _tried = true;
        const QString launcher = SandboxAhead::launcherProgram();
        if (launcher.isEmpty()) return;
        _reaper = new QProcess(this);
        _reaper->setProgram(launcher);
        _reaper->setArguments({QStringLiteral("reap")});
        _reaper->setStandardOutputFile(QProcess::nullDevice());
        _reaper->setStandardErrorFile(QProcess::nullDevice());
        // It needs nothing of the app's environment.
        _reaper->setProcessEnvironment(SandboxEnvironment::scrubbed(QProcessEnvironment::systemEnvironment(), {}));
        // A session of its own: what stops the app's group leaves it to do its work.
        Sandbox::_setChildSteps(*_reaper, [] {
            Sandbox::_keepOnlyStandardDescriptors({});
            ::setsid();
        });
        _reaper->start();
        if (!_reaper->waitForStarted(2000)) {
            delete std::exchange(_reaper, nullptr);
            return;
        }
        for (const QString &pidFile : pidFiles) _reaper->write('+' + pidFile.toLocal8Bit() + '\n');
    }

    QProcess *_reaper = nullptr;
    bool _tried = false;
};

LivePastas &livePastas() { return platform::processInstance<LivePastas>(); }

void endLivePastas() {
    LivePastas &live = livePastas();
    for (const QString &pidFile : QStringList(live.pidFiles)) {
        endPastaOf(pidFile);
        live.forget(pidFile);
    }
}

void noteLivePasta(const QString &pidFile) {
    static const bool routine = [] {
        qAddPostRoutine(endLivePastas);
        return true;
    }();
    (void)routine;
    livePastas().note(pidFile);
}

void forgetLivePasta(const QString &pidFile) { livePastas().forget(pidFile); }

void sayOnce(bool NetworkNoteState::*said, const char *text) {
    NetworkNoteState &state = platform::processInstance<NetworkNoteState>();
    if (state.*said) return;
    state.*said = true;
    qDebug().noquote() << "[sandbox]" << text;
}

void closeFd(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

UniqueFd openNamespace(qint64 pid, const char *kind, qint64 expectedInode);

// Lives with the confined process: reads the namespace's pid from bwrap, joins pasta to it and
// lets the command go once pasta is up (or could not be, then without outside network).
class NetworkJoin : public QObject {
public:
    NetworkJoin(QProcess &process, int infoRead, int infoWrite, int blockRead, int blockWrite,
                QList<quint16> hostPorts, bool outside)
        : QObject(&process), _infoRead(infoRead), _infoWrite(infoWrite), _blockRead(blockRead),
          _blockWrite(blockWrite), _hostPorts(std::move(hostPorts)), _outside(outside) {
        _notifier = new QSocketNotifier(_infoRead, QSocketNotifier::Read, this);
        connect(_notifier, &QSocketNotifier::activated, this, [this] { readInfo(); });
        // The child has its copies once it runs; ours would keep bwrap from seeing our end go.
        connect(&process, &QProcess::started, this, [this] { closeChildSide(); });
        connect(&process, &QProcess::finished, this, [this] { done(); });
        connect(&process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart) done();
        });
    }
    ~NetworkJoin() override {
        _stackDeadline.cancel();
        closeFd(_infoRead);
        closeFd(_blockWrite);
        closeChildSide();
        endServer();
    }

private:
    void closeChildSide() {
        closeFd(_infoWrite);
        closeFd(_blockRead);
    }

    void readInfo() {
        char buffer[512];
        const ssize_t n = ::read(_infoRead, buffer, sizeof buffer);
        if (n > 0) _info.append(buffer, n);
        if (n > 0 && !_info.contains('}')) return;
        _notifier->setEnabled(false);
        closeFd(_infoRead);
        const qint64 pid = QJsonDocument::fromJson(_info).object().value(QLatin1String("child-pid")).toInteger(0);
        if (pid <= 0) return release();
        _pid = pid;
        startStack(pid);
    }

    void startStack(qint64 pid) {
        const QString pasta = SandboxNetwork::_pastaProgram();
        if (pasta.isEmpty()) {
            sayOnce(&NetworkNoteState::missingSaid,
                    "pasta is not installed: sandboxed commands have no outside network (nor this computer's)");
            return release();
        }
        auto *stack = new QProcess(this);
        stack->setProgram(pasta);
        QStringList arguments = SandboxNetwork::pastaArguments(pid, _hostPorts, _outside);
        // pasta's server outlives its namespace here: it is ended with the command, found by
        // the pid it writes.
        const QString pidFile = _runFolder.isValid() ? _runFolder.filePath(QStringLiteral("pasta.pid")) : QString();
        if (!pidFile.isEmpty()) {
            arguments.insert(arguments.size() - 1, QStringLiteral("--pid"));
            arguments.insert(arguments.size() - 1, pidFile);
            // Known from the start: a command that ends while pasta sets up still ends it.
            _pidFile = pidFile;
            noteLivePasta(pidFile);
        }
        stack->setArguments(arguments);
        Sandbox::_setChildSteps(*stack, [] { Sandbox::_keepOnlyStandardDescriptors({}); });
        stack->setStandardInputFile(QProcess::nullDevice());
        stack->setProcessChannelMode(QProcess::MergedChannels);
        // pasta answers once the namespace is set up, leaving its server behind for it.
        connect(stack, &QProcess::finished, this, [this, stack, pidFile](int code, QProcess::ExitStatus status) {
            if (status != QProcess::NormalExit || code != 0) {
                qDebug().noquote() << "[sandbox] pasta failed:" << QString::fromLocal8Bit(stack->readAll()).trimmed();
                sayOnce(&NetworkNoteState::failedSaid, "this command runs without outside network");
            } else {
                holdServer(pidFile);
                fence();
            }
            stack->deleteLater();
            release();
        });
        connect(stack, &QProcess::errorOccurred, this, [this, stack](QProcess::ProcessError e) {
            if (e != QProcess::FailedToStart) return;
            sayOnce(&NetworkNoteState::failedSaid, "pasta could not start: this command runs without outside network");
            stack->deleteLater();
            release();
        });
        _stackDeadline = platform::Clock::current().singleShot(kStackDeadline, [stack = QPointer<QProcess>(stack)] {
            if (!stack || stack->state() == QProcess::NotRunning) return;
            qDebug().noquote() << "[sandbox] pasta did not answer in" << kStackDeadline.count()
                               << "s: the command runs without outside network";
            stack->kill();
        });
        stack->start();
    }

    // This computer's other addresses closed off before the command runs; where that fails the
    // command goes without outside network rather than with a way back.
    void fence() {
        const UniqueFd user = openNamespace(_pid, "user", 0);
        const UniqueFd net = openNamespace(_pid, "net", 0);
        if (user && net && HostAddressFence::close(user.get(), net.get(), HostAddressFence::hostAddresses())) return;
        qDebug().noquote() << "[sandbox] this computer's own addresses could not be closed off in the command's network";
        sayOnce(&NetworkNoteState::failedSaid, "this command runs without outside network");
        endServer();
    }

    // Lets the command run: bwrap waits for a byte on its block descriptor.
    void release() {
        if (_blockWrite < 0) return;
        (void)!::write(_blockWrite, "1", 1);
        closeFd(_blockWrite);
    }

    void done() {
        if (_notifier) _notifier->setEnabled(false);
        closeFd(_infoRead);
        closeFd(_blockWrite);
        closeChildSide();
        endServer();
    }

    // A pidfd on pasta's server, taken while the namespace it serves is still there. Its pid
    // file may come a moment after pasta answered: then it is read again at the end.
    void holdServer(const QString &pidFile) {
        if (pidFile.isEmpty()) return;
        QFile file(pidFile);
        const qint64 pid = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
        if (pid > 0) _server = UniqueFd(int(::syscall(SYS_pidfd_open, pid_t(pid), 0)));
    }

    void endServer() {
        if (_server) ::syscall(SYS_pidfd_send_signal, _server.get(), SIGTERM, nullptr, 0);
        else if (!_pidFile.isEmpty()) endPastaOf(_pidFile);
        if (!_pidFile.isEmpty()) forgetLivePasta(_pidFile);
        _pidFile.clear();
        _server = UniqueFd();
    }

    int _infoRead, _infoWrite, _blockRead, _blockWrite;
    qint64 _pid = 0;
    QSocketNotifier *_notifier = nullptr;
    QByteArray _info;
    QList<quint16> _hostPorts;
    bool _outside;
    QTemporaryDir _runFolder;
    QString _pidFile;
    UniqueFd _server;
    platform::TimerHandle _stackDeadline;
};


// Opens a namespace of pid, checked to be the one bwrap reported (not a reused pid's).
UniqueFd openNamespace(qint64 pid, const char *kind, qint64 expectedInode) {
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/ns/" + kind;
    UniqueFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (!fd) return {};
    struct stat st {};
    if (expectedInode > 0 && (::fstat(fd.get(), &st) != 0 || qint64(st.st_ino) != expectedInode)) return {};
    return fd;
}

// The shared network's holder (bwrap with a user and a network namespace, waiting) and the
// pasta serving it, made once and made again when either ends.
class SharedNetwork : public QObject {
public:
    static constexpr int kMaxFailures = 3;

    ~SharedNetwork() override {
        tearDown();
        settle(false);
    }

    std::shared_ptr<const SharedNetworkNamespace> current() const { return _up; }
    // The namespace with every address this computer has now closed off in it: one that came
    // since (a bridge, a VPN) is closed before the next command joins; null when that fails.
    std::shared_ptr<const SharedNetworkNamespace> fenced() {
        if (!_up) return nullptr;
        const QList<std::uint32_t> now = HostAddressFence::hostAddresses();
        if (now == _fenced) return _up;
        if (!HostAddressFence::close(_up->user.get(), _up->net.get(), now)) {
            ended(QStringLiteral("this computer's new addresses could not be closed off"));
            return nullptr;
        }
        _fenced = now;
        return _up;
    }
    bool gaveUp() const { return _failures >= kMaxFailures; }
    bool starting() const { return _starting.isRunning(); }

    QCoro::Task<bool> prepare() {
        if (_up) co_return true;
        if (gaveUp()) co_return false;
        QCoro::Task<bool> making = _starting.run([this] { return make(); });
        const bool up = co_await std::move(making);
        co_return up;
    }

private:
    QCoro::Task<bool> make() {
        auto slot = std::make_shared<platform::ResultSlot<bool>>();
        _settling = slot;
        begin();
        const bool up = co_await slot->wait();
        co_return up;
    }

    void begin() {
        const QString bwrap = Sandbox::_bubblewrapProgram();
        if (bwrap.isEmpty() || SandboxNetwork::_pastaProgram().isEmpty()) return fail(QStringLiteral("no bwrap or pasta"));
        _info.clear();
        _holder = new QProcess(this);
        _holder->setProgram(bwrap);
        _holder->setArguments(SandboxNetwork::_holderArguments());
        _holder->setStandardInputFile(QProcess::nullDevice());
        _holder->setProcessEnvironment(SandboxEnvironment::scrubbed(QProcessEnvironment::systemEnvironment(), {}));
        // None of the app's descriptors, and a session of its own (no terminal's signals).
        Sandbox::_setChildSteps(*_holder, [] {
            Sandbox::_keepOnlyStandardDescriptors({});
            ::setsid();
        });
        QProcess *holder = _holder;
        connect(holder, &QProcess::readyReadStandardOutput, this, [this, holder] {
            if (holder == _holder) readInfo();
        });
        connect(holder, &QProcess::finished, this, [this, holder] {
            if (holder != _holder) return;
            const QString why = QString::fromLocal8Bit(holder->readAllStandardError()).trimmed();
            ended(QStringLiteral("its holder ended") + (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
        });
        connect(holder, &QProcess::errorOccurred, this, [this, holder](QProcess::ProcessError e) {
            if (holder == _holder && e == QProcess::FailedToStart) fail(QStringLiteral("bwrap did not start"));
        });
        _holderDeadline.cancel();
        _holderDeadline = platform::Clock::current().singleShot(kStackDeadline, [this, holder = QPointer<QProcess>(holder)] {
            if (holder && holder == _holder && !_up)
                fail(QStringLiteral("no answer in %1 s").arg(kStackDeadline.count()));
        });
        _holder->start();
    }

    void readInfo() {
        if (_pasta || _up) return;
        _info += _holder->readAllStandardOutput();
        if (!_info.contains('}')) return;
        const QJsonObject info = QJsonDocument::fromJson(_info).object();
        const qint64 pid = info.value(QLatin1String("child-pid")).toInteger(0);
        if (pid <= 0) return fail(QStringLiteral("bwrap gave no namespace"));
        auto ns = std::make_shared<SharedNetworkNamespace>();
        ns->user = openNamespace(pid, "user", 0);
        ns->net = openNamespace(pid, "net", info.value(QLatin1String("net-namespace")).toInteger(0));
        if (!ns->user || !ns->net) return fail(QStringLiteral("its namespaces could not be opened"));
        _pending = std::move(ns);
        startPasta(pid);
    }

    void startPasta(qint64 pid) {
        if (!_runFolder.isValid()) return fail(QStringLiteral("no folder for pasta's pid"));
        const QString pidFile = _runFolder.filePath(QStringLiteral("pasta.pid"));
        QFile::remove(pidFile);
        QStringList arguments = SandboxNetwork::pastaArguments(pid);
        arguments.insert(arguments.size() - 1, QStringLiteral("--pid"));
        arguments.insert(arguments.size() - 1, pidFile);
        _pasta = new QProcess(this);
        _pasta->setProgram(SandboxNetwork::_pastaProgram());
        _pasta->setArguments(arguments);
        _pasta->setStandardInputFile(QProcess::nullDevice());
        _pasta->setProcessChannelMode(QProcess::MergedChannels);
        Sandbox::_setChildSteps(*_pasta, [] { Sandbox::_keepOnlyStandardDescriptors({}); });
        QProcess *pasta = _pasta;
        // pasta answers once the namespace is set up, leaving its server behind for it.
        connect(pasta, &QProcess::finished, this, [this, pasta, pidFile](int code, QProcess::ExitStatus status) {
            pasta->deleteLater();
            if (pasta != _pasta) return;
            _pasta = nullptr;
            if (status != QProcess::NormalExit || code != 0)
                return fail(QStringLiteral("pasta failed: ") + QString::fromLocal8Bit(pasta->readAll()).trimmed());
            watchPasta(pidFile);
        });
        connect(pasta, &QProcess::errorOccurred, this, [this, pasta](QProcess::ProcessError e) {
            if (pasta != _pasta || e != QProcess::FailedToStart) return;
            _pasta = nullptr;
            pasta->deleteLater();
            fail(QStringLiteral("pasta did not start"));
        });
        _pasta->start();
    }

    // pasta's server runs on after it answered: its end is watched through a pidfd.
    void watchPasta(const QString &pidFile) {
        QFile file(pidFile);
        const qint64 pid = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
        UniqueFd watch(pid > 0 ? int(::syscall(SYS_pidfd_open, pid_t(pid), 0)) : -1);
        if (!watch) return fail(QStringLiteral("pasta's server is not running"));
        _pastaWatch = std::move(watch);
        // It is no child of the app's: it must not outlive the app.
        _pastaPidFile = pidFile;
        noteLivePasta(pidFile);
        _pastaNotifier = new QSocketNotifier(_pastaWatch.get(), QSocketNotifier::Read, this);
        connect(_pastaNotifier, &QSocketNotifier::activated, this, [this] { ended(QStringLiteral("pasta ended")); });
        const QList<std::uint32_t> addresses = HostAddressFence::hostAddresses();
        if (!HostAddressFence::close(_pending->user.get(), _pending->net.get(), addresses))
            return fail(QStringLiteral("this computer's own addresses could not be closed off"));
        _fenced = addresses;
        _holderDeadline.cancel();
        _up = std::exchange(_pending, nullptr);
        _failures = 0;
        settle(true);
    }

    void ended(const QString &why) {
        if (!_up) return fail(why);
        qDebug().noquote() << "[sandbox] the shared network namespace ended (" + why + "): it is made again for the next command";
        tearDown();
    }

    void fail(const QString &why) {
        if (!_settling.lock()) return;
        tearDown();
        ++_failures;
        sayOnce(&NetworkNoteState::sharedFailedSaid,
                qPrintable(QStringLiteral("the shared network namespace could not be made (") + why +
                           QStringLiteral("): each command with the outside network starts a pasta of its own")));
        settle(false);
    }

    void settle(bool up) {
        if (const auto slot = std::exchange(_settling, {}).lock(); slot && !slot->isSet()) slot->setValue(up);
    }

    void tearDown() {
        _holderDeadline.cancel();
        _up.reset();
        _pending.reset();
        delete std::exchange(_pastaNotifier, nullptr);
        if (_pastaWatch) ::syscall(SYS_pidfd_send_signal, _pastaWatch.get(), SIGTERM, nullptr, 0);
        _pastaWatch.reset();
        if (!_pastaPidFile.isEmpty()) forgetLivePasta(std::exchange(_pastaPidFile, {}));
        if (QProcess *pasta = std::exchange(_pasta, nullptr)) {
            pasta->disconnect(this);
            pasta->kill();
            pasta->deleteLater();
        }
        if (QProcess *holder = std::exchange(_holder, nullptr)) {
            holder->disconnect(this);
            holder->kill();
            holder->waitForFinished(1000);
            delete holder;
        }
    }

    QTemporaryDir _runFolder;
    QProcess *_holder = nullptr;
    QProcess *_pasta = nullptr;
    QByteArray _info;
    std::shared_ptr<SharedNetworkNamespace> _pending;
    std::shared_ptr<const SharedNetworkNamespace> _up;
    QList<std::uint32_t> _fenced;
    UniqueFd _pastaWatch;
    QString _pastaPidFile;
    QSocketNotifier *_pastaNotifier = nullptr;
    std::weak_ptr<platform::ResultSlot<bool>> _settling;
    platform::SharedTask<bool> _starting;
    platform::TimerHandle _holderDeadline;
    int _failures = 0;
};

SharedNetwork &sharedNetwork() { return platform::processInstance<SharedNetwork>(); }

} // namespace

QString SandboxNetwork::_pastaProgram() { return QStandardPaths::findExecutable(QStringLiteral("pasta")); }

bool SandboxNetwork::available() { return !_pastaProgram().isEmpty(); }

QStringList SandboxNetwork::pastaArguments(qint64 pid, const QList<quint16> &hostPorts, bool outside) {
    QStringList a;
    // Without --config-net the namespace's interface stays down: no outside route, only its
    // loopback and the ports forwarded there.
    if (outside) a << QStringLiteral("--config-net");
    // No forwarding into the namespace (-t/-u), none to this computer's loopback (-T/-U) but
    // the ports named, and the gateway address is the real gateway, not this computer. The
    // namespace takes this computer's own addresses, so a connection to them stays inside.
    // IPv4 only: IPv6 set-up costs ~15 ms.
    QStringList ports;
    for (const quint16 port : hostPorts)
        if (port > 0 && !ports.contains(QString::number(port))) ports << QString::number(port);
    a << QStringLiteral("--no-map-gw") << QStringLiteral("-4") << QStringLiteral("-t") << QStringLiteral("none")
      << QStringLiteral("-u") << QStringLiteral("none") << QStringLiteral("-T")
      << (ports.isEmpty() ? QStringLiteral("none") : ports.join(u',')) << QStringLiteral("-U") << QStringLiteral("none")
      << QStringLiteral("--quiet");
    // As root pasta would turn to nobody, who may not enter the namespace.
    if (::geteuid() == 0) a << QStringLiteral("--runas") << QStringLiteral("0");
    a << QString::number(pid);
    return a;
}

QStringList SandboxNetwork::_holderArguments() {
    QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    if (sleep.isEmpty()) sleep = QStringLiteral("/bin/sleep");
    // It ends with the app (--die-with-parent); its namespaces' pid comes on standard output.
    return {QStringLiteral("--die-with-parent"), QStringLiteral("--unshare-user"), QStringLiteral("--unshare-net"),
            QStringLiteral("--ro-bind"), QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("--info-fd"),
            QStringLiteral("1"), QStringLiteral("--"), sleep, QStringLiteral("infinity")};
}

std::shared_ptr<const SharedNetworkNamespace> SandboxNetwork::shared(bool userNamespace) {
    if (!userNamespace || !available()) return nullptr;
    SharedNetwork &network = sharedNetwork();
    if (auto up = network.fenced()) return up;
    if (!network.gaveUp() && !network.starting())
        platform::fireAndForget(network.prepare(), QStringLiteral("[sandbox] shared network"));
    return nullptr;
}

QCoro::Task<bool> SandboxNetwork::prepareShared(bool userNamespace) {
    if (!userNamespace || !available()) co_return false;
    QCoro::Task<bool> preparing = sharedNetwork().prepare();
    const bool up = co_await std::move(preparing);
    co_return up;
}

std::vector<int> SandboxNetwork::attach(QProcess &process, QStringList &arguments, const QList<quint16> &hostPorts,
                                        bool outside) {
    int info[2];
    int block[2];
    if (::pipe2(info, O_CLOEXEC) != 0) return {};
    if (::pipe2(block, O_CLOEXEC) != 0) {
        ::close(info[0]);
        ::close(info[1]);
        return {};
    }
    const qsizetype end = arguments.lastIndexOf(QStringLiteral("--"));
    const QStringList options{QStringLiteral("--info-fd"), QString::number(info[1]), QStringLiteral("--block-fd"),
                              QString::number(block[0])};
    for (qsizetype i = 0; i < options.size(); ++i) arguments.insert((end < 0 ? arguments.size() : end) + i, options[i]);
    new NetworkJoin(process, info[0], info[1], block[0], block[1], hostPorts, outside);
    return {info[1], block[0]};
}

} // namespace qh::platform::os
