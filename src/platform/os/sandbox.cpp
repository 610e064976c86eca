#include "platform/os/sandbox.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <qcoroprocess.h>

#include "platform/os/process_start.h"
#include "platform/os/sandbox_ahead.h"
#include "platform/os/sandbox_environment.h"
#include "platform/os/sandbox_filter.h"
#include "platform/os/sandbox_network.h"
#include "platform/registry/process_instance.h"
#include "platform/registry/registry.h"

// The system's kernel headers may predate the later rights; the kernel says which it has.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#define QH_LANDLOCK_NET_BIND_TCP (1ULL << 0)
#define QH_LANDLOCK_NET_CONNECT_TCP (1ULL << 1)
#define QH_LANDLOCK_RULE_NET_PORT 2
#define QH_LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET (1ULL << 0)
#define QH_LANDLOCK_SCOPE_SIGNAL (1ULL << 1)
#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace qh::platform::os {

namespace {

struct SandboxProbeState {
    std::optional<SandboxKind> kind;
    // bwrap may make a user namespace of its own.
    bool userNamespace = true;
    // bwrap loads the system-call filter here.
    bool filtered = true;
    bool landlockLoopbackSaid = false;
};

SandboxProbeState &probeState() { return platform::processInstance<SandboxProbeState>(); }

QString clean(const QString &path) { return QDir::cleanPath(path); }

bool within(const QString &path, const QString &folder) {
    if (folder == QLatin1String("/")) return true;
    return path == folder || path.startsWith(folder + u'/');
}

// The path as it really lies: links resolved where it exists, else its nearest existing
// ancestor's real path with the rest as written.
QString realPath(const QString &path) {
    const QString absolute = clean(path);
    QString head = absolute;
    QString tail;
    while (!head.isEmpty() && head != QLatin1String("/")) {
        const QFileInfo info(head);
        if (info.exists() || info.isSymLink()) {
            const QString canonical = info.canonicalFilePath();
            if (!canonical.isEmpty()) return clean(canonical + tail);
        }
        const qsizetype slash = head.lastIndexOf(u'/');
        tail = head.mid(slash) + tail;
        head = slash <= 0 ? QStringLiteral("/") : head.left(slash);
    }
    return absolute;
}

bool makeMountPoint(const QString &path, bool folder) {
    const QString parent = QFileInfo(path).path();
    if (!QDir().mkpath(parent)) return false;
    if (folder) {
        if (!QDir().mkdir(path)) return QFileInfo(path).isDir();
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return true;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    return QFileInfo(path).isFile();
}

// The write rights of each Landlock ABI: what a confined process may do only below a rule.
quint64 landlockWriteRights(int abi) {
    quint64 rights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                     LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                     LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                     LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3) rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
    return rights;
}

struct LandlockRule {
    std::string path;
    quint64 rights;
};

// Everything the child needs, made before the fork: the child only makes system calls.
struct LandlockPlan {
    int abi = 0;
    quint64 handled = 0;
    bool blockTcp = false;
    // The TCP ports it may still connect to when TCP is closed (the coding agent's bridge).
    std::vector<quint64> connectPorts;
    // Abstract Unix sockets (the X server's, the session bus) and signals stay inside.
    bool scoped = false;
    std::vector<LandlockRule> rules;
    // The system-call filter, loaded last; empty for none.
    QByteArray filter;
};

// In the child, between fork and exec: a failure ends it rather than run it unconfined.
void applyLandlock(const LandlockPlan &plan) {
    struct {
        __u64 fs;
        __u64 net;
        __u64 scoped;
    } attr{plan.handled, plan.blockTcp ? (QH_LANDLOCK_NET_BIND_TCP | QH_LANDLOCK_NET_CONNECT_TCP) : 0,
           plan.scoped ? (QH_LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET | QH_LANDLOCK_SCOPE_SIGNAL) : 0};
    const size_t size = plan.abi >= 6 ? sizeof attr : plan.abi >= 4 ? 2 * sizeof(__u64) : sizeof(__u64);
    const int ruleset = int(::syscall(SYS_landlock_create_ruleset, &attr, size, 0));
    auto fail = [](const char *what) {
        const char prefix[] = "sandbox: ";
        (void)!::write(2, prefix, sizeof prefix - 1);
        (void)!::write(2, what, std::strlen(what));
        (void)!::write(2, "\n", 1);
        ::_exit(126);
    };
    if (ruleset < 0) fail("landlock_create_ruleset failed");
    for (const LandlockRule &rule : plan.rules) {
        const int fd = ::open(rule.path.c_str(), O_PATH | O_CLOEXEC);
        if (fd < 0) continue;
        struct landlock_path_beneath_attr beneath {};
        beneath.allowed_access = rule.rights;
        beneath.parent_fd = fd;
        const long added = ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
        ::close(fd);
        if (added != 0) fail("landlock_add_rule failed");
    }
    for (const quint64 port : plan.connectPorts) {
        struct {
            __u64 allowed_access;
            __u64 port;
        } rule{QH_LANDLOCK_NET_CONNECT_TCP, port};
        if (::syscall(SYS_landlock_add_rule, ruleset, QH_LANDLOCK_RULE_NET_PORT, &rule, 0) != 0)
            fail("landlock_add_rule failed for a port");
    }
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) fail("no_new_privs failed");
    if (::syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) fail("landlock_restrict_self failed");
    ::close(ruleset);
    if (!plan.filter.isEmpty() && !SandboxFilter::load(plan.filter)) fail("the system-call filter was refused");
}

// The policy's writable folders that exist, resolved, without the home folder or one above it:
// that would open every file the person has.
QStringList writableFolders(const SandboxPolicy &policy) {
    const QString home = qEnvironmentVariable("HOME");
    const QString realHome = home.isEmpty() ? QString() : realPath(home);
    QStringList out;
    for (const QString &folder : policy.writable) {
        if (folder.trimmed().isEmpty() || !QFileInfo(folder).isDir()) continue;
        const QString real = realPath(folder);
        if (out.contains(real) || (!realHome.isEmpty() && within(realHome, real))) continue;
        out << real;
    }
    return out;
}

LandlockPlan landlockPlan(const SandboxPolicy &policy) {
    LandlockPlan plan;
    plan.abi = Sandbox::_landlockAbi();
    const quint64 write = landlockWriteRights(plan.abi);
    plan.handled = write;
    // No namespace of its own here, so its TCP would reach this computer's loopback: closed
    // rather than open, the outside with it, but for the ports the policy names.
    plan.blockTcp = !policy.hostNetwork && plan.abi >= 4;
    if (plan.blockTcp)
        for (const quint16 port : policy.hostPorts)
            if (port > 0) plan.connectPorts.push_back(port);
    plan.scoped = plan.abi >= 6 && !policy.hostNetwork;
    for (const QString &folder : writableFolders(policy)) plan.rules.push_back({folder.toStdString(), write});
    // No private /tmp here: the shared one stays writable, and the devices may be written.
    plan.rules.push_back({"/tmp", write});
    plan.rules.push_back({"/dev/shm", write});
    quint64 device = LANDLOCK_ACCESS_FS_WRITE_FILE;
    if (plan.abi >= 3) device |= LANDLOCK_ACCESS_FS_TRUNCATE;
    plan.rules.push_back({"/dev", device});
    plan.filter = SandboxFilter::program(policy.ownSandbox);
    return plan;
}

// The steps of a confined process's child, in their order: a modifier the caller set stays,
// after the steps put first and before those put last.
class ChildSteps {
public:
    explicit ChildSteps(std::function<void()> earlier) {
        if (earlier) _steps.push_back(std::move(earlier));
    }
    void first(std::function<void()> step) { _steps.insert(_steps.begin(), std::move(step)); }
    void last(std::function<void()> step) { _steps.push_back(std::move(step)); }
    void installOn(QProcess &process) {
        Sandbox::_setChildSteps(process, [steps = std::move(_steps)] {
            for (const std::function<void()> &step : steps) step();
        });
    }

private:
    std::vector<std::function<void()>> _steps;
};

// A child's steps and the stack they run on, which the child switches to and back from.
struct ChildStack {
    ucontext_t back{};
    ucontext_t on{};
    std::function<void()> steps;
    // Far more than any build's steps take, the system-call filter's load and Landlock's included.
    alignas(64) char memory[64 * 1024];
};

// makecontext passes int arguments only: the pointer comes in two halves.
void runChildStack(unsigned high, unsigned low) {
    const auto at = std::uintptr_t((std::uint64_t(high) << 32) | low);
    reinterpret_cast<ChildStack *>(at)->steps();
}

// In the child before exec: joins the shared network's user namespace, then its network
// namespace (owned by that user namespace), whose descriptors were opened beforehand. A failure
// ends the child: bwrap would otherwise run it in this computer's network.
void joinSharedNetwork(const SharedNetworkNamespace &ns) {
    if (::setns(ns.user.get(), CLONE_NEWUSER) == 0 && ::setns(ns.net.get(), CLONE_NEWNET) == 0) return;
    const char text[] = "sandbox: could not join the network namespace\n";
    (void)!::write(2, text, sizeof text - 1);
    ::_exit(126);
}

// The parent's copy of a descriptor the child inherits closes once the child has it, or once it
// failed to start.
void holdUntilStarted(QProcess &process, UniqueFd fd) {
    auto held = std::make_shared<UniqueFd>(std::move(fd));
    QObject::connect(&process, &QProcess::stateChanged, &process, [held](QProcess::ProcessState state) {
        if (state != QProcess::Starting) held->reset();
    });
}

void sayLandlockLoopbackOnce() {
    bool &said = probeState().landlockLoopbackSaid;
    if (said) return;
    said = true;
    if (Sandbox::_landlockAbi() >= 4)
        qDebug().noquote() << "[sandbox] under Landlock a command has no network of its own, so it gets no TCP at all "
                              "(this computer's loopback stays closed, and the outside with it)";
    else
        qDebug().noquote() << "[sandbox] under Landlock a command shares this computer's network: its loopback "
                              "stays reachable (the kernel's Landlock cannot close TCP)";
}

} // namespace

void Sandbox::_keepOnlyStandardDescriptors(std::span<const int> keep) {
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        // Kernels before 5.11: one descriptor at a time, up to the limit.
        const long limit = ::sysconf(_SC_OPEN_MAX);
        for (int fd = 3; fd < (limit > 0 ? limit : 1024); ++fd) {
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
    for (const int fd : keep) ::fcntl(fd, F_SETFD, 0);
}

void Sandbox::_setChildSteps(QProcess &process, std::function<void()> steps) {
    // Not cleared: only what the steps use of it is ever touched.
    std::shared_ptr<ChildStack> stack(new ChildStack);
    stack->steps = std::move(steps);
    // One stack per process: children of two threads at once must not share one.
    process.setChildProcessModifier([stack] {
        ChildStack &s = *stack;
        if (::getcontext(&s.on) != 0) {
            const char text[] = "sandbox: no stack for the child's steps\n";
            (void)!::write(2, text, sizeof text - 1);
            ::_exit(126);
        }
        s.on.uc_stack.ss_sp = s.memory;
        s.on.uc_stack.ss_size = sizeof s.memory;
        s.on.uc_link = &s.back;
        const auto at = std::uint64_t(std::uintptr_t(&s));
        ::makecontext(&s.on, reinterpret_cast<void (*)()>(runChildStack), 2, unsigned(at >> 32),
                      unsigned(at & 0xffffffffu));
        ::swapcontext(&s.back, &s.on);
    });
}

QString sandboxKindName(SandboxKind kind) {
    switch (kind) {
    case SandboxKind::bubblewrap: return QStringLiteral("bubblewrap");
    case SandboxKind::landlock: return QStringLiteral("landlock");
    case SandboxKind::none: break;
    }
    return QStringLiteral("none");
}

SandboxPolicy SandboxPolicy::strictest(const QString &home) {
    SandboxPolicy policy;
    policy.network = false;
    if (!home.isEmpty()) policy.hidden = CredentialPlaces::under(home);
    return policy;
}

SandboxPolicy Sandbox::current() {
    if (const auto source = Registry::instance().tryFind<SandboxPolicySource>()) return source->sandboxPolicy();
    return SandboxPolicy::strictest(qEnvironmentVariable("HOME"));
}

QString Sandbox::_bubblewrapProgram() { return QStandardPaths::findExecutable(QStringLiteral("bwrap")); }

int Sandbox::_landlockAbi() {
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi < 0 ? 0 : int(abi);
}

QCoro::Task<SandboxKind> Sandbox::kind() {
    if (!probeState().kind) {
        QCoro::Task<SandboxKind> probing = _probe();
        const SandboxKind found = co_await std::move(probing);
        SandboxProbeState &state = probeState();
        if (!state.kind) {
            state.kind = found;
            if (found != SandboxKind::bubblewrap)
                qDebug().noquote() << "[sandbox] bubblewrap cannot run here;"
                                   << (found == SandboxKind::landlock
                                           ? "commands are confined by Landlock's write rules only"
                                           : "nothing confines commands, so every one that may write asks first");
        }
    }
    const SandboxKind decided = *probeState().kind;
    // The command about to be confined finds the shared network up (made on the first one,
    // again after it ended); where it cannot be, the command gets a stack of its own.
    if (decided == SandboxKind::bubblewrap) {
        QCoro::Task<bool> preparing = SandboxNetwork::prepareShared(probeState().userNamespace);
        co_await std::move(preparing);
    }
    co_return decided;
}

QCoro::Task<SandboxKind> Sandbox::_probe() {
    const QString bwrap = _bubblewrapProgram();
    if (!bwrap.isEmpty()) {
        // The same options a real run takes, so a setup that refuses one of them is found here.
        const SandboxPolicy trivial = SandboxPolicy::strictest(QString());
        const QByteArray filter = SandboxFilter::program(false);
        bool gone = false;
        for (const bool userNamespace : {true, false}) {
            // With the system-call filter, else without it (a kernel that refuses it).
            for (const bool filtered : {true, false}) {
                if (gone || (filtered && filter.isEmpty())) continue;
                QProcess process;
                QStringList arguments = bubblewrapArguments(trivial, QStringLiteral("/"), userNamespace);
                UniqueFd fd = filtered ? SandboxFilter::descriptor(filter) : UniqueFd();
                if (fd) {
                    SandboxFilter::addTo(arguments, fd.get());
                    _setChildSteps(process, [at = fd.get()] { ::fcntl(at, F_SETFD, 0); });
                }
                arguments << QStringLiteral("true");
                process.setStandardInputFile(QProcess::nullDevice());
                auto coro = qCoro(process);
                const bool started = co_await startProcess(process, bwrap, arguments, std::chrono::seconds(5));
                fd.reset();
                if (!started) {
                    gone = true;
                    continue;
                }
                co_await coro.waitForFinished(std::chrono::seconds(5));
                if (process.state() != QProcess::NotRunning) {
                    process.kill();
                    process.waitForFinished(1000);
                    continue;
                }
                if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
                    SandboxProbeState &state = probeState();
                    state.userNamespace = userNamespace;
                    state.filtered = filtered;
                    if (!filtered && !filter.isEmpty())
                        qDebug().noquote() << "[sandbox] bubblewrap cannot load the system-call filter here: "
                                              "commands run without it";
                    co_return SandboxKind::bubblewrap;
                }
            }
        }
    }
    co_return _landlockAbi() > 0 ? SandboxKind::landlock : SandboxKind::none;
}

QStringList Sandbox::bubblewrapArguments(const SandboxPolicy &policy, const QString &workingDirectory,
                                         bool userNamespace) {
    QStringList a;
    a << QStringLiteral("--die-with-parent");
    if (userNamespace) {
        a << QStringLiteral("--unshare-user");
        if (!policy.ownSandbox) a << QStringLiteral("--disable-userns");
    }
    a << QStringLiteral("--unshare-ipc");
    // Its own process ids: nothing it starts outlives it, and it sees no other process's
    // environment or descriptors in /proc.
    a << QStringLiteral("--unshare-pid");
    // Its own network: this computer's loopback, the X server's and the bus's abstract sockets
    // stay out of reach; SandboxNetwork gives it the outside.
    if (!policy.hostNetwork) a << QStringLiteral("--unshare-net");
    a << QStringLiteral("--ro-bind") << QStringLiteral("/") << QStringLiteral("/");
    // Only the common devices (no camera, microphone or input devices), and a shared memory
    // folder of its own.
    a << QStringLiteral("--dev") << QStringLiteral("/dev");
    a << QStringLiteral("--proc") << QStringLiteral("/proc");
    a << QStringLiteral("--tmpfs") << QStringLiteral("/tmp");

    const auto outerFirst = [](const QString &x, const QString &y) { return x.size() < y.size(); };
    QStringList writable = writableFolders(policy);
    std::sort(writable.begin(), writable.end(), outerFirst);
    // Read-only binds first, writable ones after, masks last: a later bind covers an earlier
    // one, so a working folder that holds the home folder cannot cover its Quarnhold folder.
    // Folders in the shared /tmp (a home there, the working folder, the readable ones) are
    // seen read-only under the private one.
    const QString home = qEnvironmentVariable("HOME");
    const QString realHome = home.isEmpty() ? QString() : realPath(home);
    QStringList seen;
    if (!realHome.isEmpty()) seen << realHome;
    seen << policy.readable;
    if (!workingDirectory.isEmpty()) seen << workingDirectory;
    QStringList readOnly;
    for (const QString &folder : seen) {
        const QString real = realPath(folder);
        if (!within(real, QStringLiteral("/tmp")) || real == QLatin1String("/tmp") || !QFileInfo(real).isDir() ||
            readOnly.contains(real))
            continue;
        readOnly << real;
    }
    std::sort(readOnly.begin(), readOnly.end(), outerFirst);
    for (const QString &folder : readOnly) a << QStringLiteral("--ro-bind") << folder << folder;
    for (const QString &folder : writable) a << QStringLiteral("--bind") << folder << folder;

    struct Mask {
        QString path;
        bool folder;
    };
    std::vector<Mask> masks;
    for (const CredentialPlace &place : policy.hidden) {
        if (place.path.trimmed().isEmpty()) continue;
        const QString real = realPath(place.path);
        const QFileInfo info(real);
        bool folder = place.folder;
        if (info.exists()) {
            folder = info.isDir();
        } else {
            // Not there yet: only where the process could make it does it need a mask.
            const bool creatable = std::any_of(writable.cbegin(), writable.cend(),
                                               [&](const QString &w) { return within(real, w) && real != w; });
            if (!creatable) continue;
            // Its mount point is made here, owner-only and of its kind, so the app can still
            // write it later (bwrap would leave a read-only file).
            if (!makeMountPoint(real, folder)) continue;
        }
        masks.push_back({real, folder});
    }
    std::sort(masks.begin(), masks.end(), [](const Mask &x, const Mask &y) { return x.path.size() < y.path.size(); });
    std::vector<Mask> kept;
    for (const Mask &m : masks) {
        // A place inside a folder already hidden is gone with it (and has no mount point left).
        const bool covered = std::any_of(kept.cbegin(), kept.cend(), [&](const Mask &k) {
            return k.path == m.path || (k.folder && within(m.path, k.path));
        });
        if (!covered) kept.push_back(m);
    }
    for (const Mask &m : kept) {
        if (m.folder)
            a << QStringLiteral("--perms") << QStringLiteral("0700") << QStringLiteral("--tmpfs") << m.path
              << QStringLiteral("--remount-ro") << m.path;
        else
            a << QStringLiteral("--ro-bind") << QStringLiteral("/dev/null") << m.path;
    }
    if (!workingDirectory.isEmpty()) a << QStringLiteral("--chdir") << workingDirectory;
    a << QStringLiteral("--");
    return a;
}

void Sandbox::confine(QProcess &process, const SandboxPolicy &policy, SandboxKind kind) {
    // Whatever confines it, or nothing: only the allowed variables and descriptors 0-2 cross.
    const QProcessEnvironment given = process.processEnvironment();
    process.setProcessEnvironment(SandboxEnvironment::scrubbed(
        given.inheritsFromParent() ? QProcessEnvironment::systemEnvironment() : given, policy.passEnvironment));
    std::vector<int> keep;
    ChildSteps steps(process.childProcessModifier());
    const auto installing = qScopeGuard([&] { steps.installOn(process); });
    if (kind == SandboxKind::bubblewrap) {
        const QString bwrap = _bubblewrapProgram();
        QString cwd = process.workingDirectory();
        if (cwd.isEmpty()) cwd = QDir::currentPath();
        SandboxPolicy withProgram = policy;
        if (QDir::isAbsolutePath(process.program())) withProgram.readable << QFileInfo(process.program()).path();
        if (policy.prepareNext && !SandboxAhead::launcherProgram().isEmpty())
            withProgram.readable << QFileInfo(SandboxAhead::launcherProgram()).path();
        const bool userNamespace = probeState().userNamespace;
        QStringList arguments = bubblewrapArguments(withProgram, cwd, userNamespace);
        // Ports of this computer's loopback are forwarded for this process alone, by a pasta of
        // its own, as is the network of one that keeps apart; the outside network alone is the
        // shared namespace's.
        const bool ownStack = !policy.hostNetwork && (!policy.hostPorts.isEmpty() || (policy.ownNetwork && policy.network));
        const bool outside = policy.network && !policy.hostNetwork;
        std::shared_ptr<const SharedNetworkNamespace> shared;
        if (outside && !ownStack) shared = SandboxNetwork::shared(userNamespace);
        if (shared) arguments.removeOne(QStringLiteral("--unshare-net"));
        const QByteArray filter = probeState().filtered ? SandboxFilter::program(policy.ownSandbox) : QByteArray();
        const bool ahead =
            policy.prepareNext && !ownStack && (!outside || shared) && !SandboxAhead::launcherProgram().isEmpty();
        if (ahead) {
            UniqueFd waiting = SandboxAhead::take(arguments, shared, filter);
            SandboxAhead::prepare(arguments, shared, filter, [shared](int socket) {
                ::setsid();
                if (shared) joinSharedNetwork(*shared);
                // On the stack: the child allocates nothing.
                const int kept[] = {socket};
                _keepOnlyStandardDescriptors(kept);
            });
            if (waiting) {
                // The waiting sandbox runs it: the launcher here hands it over and ends as it ends.
                const int socket = waiting.get();
                holdUntilStarted(process, std::move(waiting));
                process.setArguments(QStringList{QStringLiteral("run"), QString::number(socket), process.program()} +
                                     process.arguments());
                process.setProgram(SandboxAhead::launcherProgram());
                keep.push_back(socket);
                steps.last([keep] { _keepOnlyStandardDescriptors(keep); });
                steps.first([] { ::setsid(); });
                return;
            }
        }
        if (shared) {
            steps.last([shared] { joinSharedNetwork(*shared); });
        } else if (outside || ownStack) {
            // pasta cannot join a namespace whose user namespace forbids further ones; the
            // mounts stay locked under any the command makes, and so does its network.
            arguments.removeAll(QStringLiteral("--disable-userns"));
            keep = SandboxNetwork::attach(process, arguments, policy.hostPorts, outside);
        }
        // bwrap loads it just before the command's exec, after its own namespace calls.
        if (UniqueFd fd = SandboxFilter::descriptor(filter)) {
            SandboxFilter::addTo(arguments, fd.get());
            keep.push_back(fd.get());
            holdUntilStarted(process, std::move(fd));
        }
        arguments << process.program() << process.arguments();
        process.setProgram(bwrap);
        process.setArguments(arguments);
    }
    steps.last([keep] { _keepOnlyStandardDescriptors(keep); });
    if (kind == SandboxKind::none) return;
    // Its own session: no terminal to push keys into, and one group to stop together.
    steps.first([] { ::setsid(); });
    if (kind == SandboxKind::landlock) {
        if (policy.network && !policy.hostNetwork) sayLandlockLoopbackOnce();
        auto plan = std::make_shared<const LandlockPlan>(landlockPlan(policy));
        steps.last([plan] { applyLandlock(*plan); });
    }
}

std::optional<QString> Sandbox::blockedPath(const QString &errorOutput, int exitCode, const SandboxPolicy &policy,
                                            const QString &workingDirectory, SandboxKind kind,
                                            const std::optional<QStringList> &writes) {
    if (exitCode == 0 || kind == SandboxKind::none) return std::nullopt;
    // Landlock denies with EACCES, which an ordinary permission also gives; the mounts with EROFS.
    static const QRegularExpression readOnly(QStringLiteral("Read-only file system"));
    static const QRegularExpression denied(QStringLiteral("Read-only file system|Permission denied"));
    const QRegularExpression &marker = kind == SandboxKind::landlock ? denied : readOnly;
    static const QRegularExpression quoted(QStringLiteral("['\"\u2018\u201C]([^'\"\u2019\u201D]+)['\"\u2019\u201D]"));
    QStringList writable;
    for (const QString &w : policy.writable) writable << realPath(w);
    // Under bubblewrap /tmp is the command's own and always writable: a read-only path below it
    // is a folder of the real /tmp bound in read-only (a home or working folder there). Under
    // Landlock /tmp is shared, and a denial there an ordinary one.
    if (kind == SandboxKind::landlock) writable << QStringLiteral("/tmp");
    for (const QString &line : errorOutput.split(u'\n')) {
        const QRegularExpressionMatch m = marker.match(line);
        if (!m.hasMatch()) continue;
        QString path;
        // A quoted path after the marker (Python's errors), else before it (coreutils).
        QRegularExpressionMatchIterator it = quoted.globalMatch(line);
        while (it.hasNext()) {
            const QString candidate = it.next().captured(1);
            if (candidate.contains(u'/') || path.isEmpty()) path = candidate;
        }
        if (path.isEmpty()) {
            // "tee: /x/y: Read-only file system", "sh: 1: cannot create /x/y: …"
            QString before = line.left(m.capturedStart()).trimmed();
            if (before.endsWith(u':')) before.chop(1);
            const qsizetype colon = before.lastIndexOf(QStringLiteral(": "));
            QString part = colon >= 0 ? before.mid(colon + 2) : before;
            const qsizetype space = part.lastIndexOf(u' ');
            path = space >= 0 ? part.mid(space + 1) : part;
        }
        path = path.trimmed();
        if (path.isEmpty()) continue;
        const QString absolute =
            realPath(QDir::isAbsolutePath(path) ? path : QDir(workingDirectory).absoluteFilePath(path));
        const bool allowed = std::any_of(writable.cbegin(), writable.cend(),
                                         [&](const QString &w) { return within(absolute, w); });
        if (allowed) continue;
        // A hidden place is refused, whatever the person would answer.
        const bool hidden = std::any_of(policy.hidden.cbegin(), policy.hidden.cend(), [&](const CredentialPlace &p) {
            return within(absolute, realPath(p.path));
        });
        if (hidden) continue;
        if (writes) {
            // The home folder, or one above it, is no folder a command "makes".
            const QString home = realPath(qEnvironmentVariable("HOME"));
            const bool named = std::any_of(writes->cbegin(), writes->cend(), [&](const QString &w) {
                const QString target = realPath(QDir::isAbsolutePath(w) ? w : QDir(workingDirectory).absoluteFilePath(w));
                return within(absolute, target) || (within(target, absolute) && !within(home, absolute));
            });
            if (!named) continue;
        } else {
            // Unknown writes: at least a place there is, that the person may write.
            QString folder = absolute;
            while (!QFileInfo::exists(folder) && folder != QLatin1String("/")) folder = QFileInfo(folder).path();
            if (::access(QFile::encodeName(folder).constData(), W_OK) != 0) continue;
        }
        return absolute;
    }
    return std::nullopt;
}

} // namespace qh::platform::os
