#include "running_processes.h"
#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QStandardPaths>

#include <QDir>
#include <QMap>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/os/sandbox.h"
#include "platform/os/sandbox_ahead.h"
#include "platform/os/sandbox_network.h"
#include "run_task.h"

using qh::platform::os::CredentialKind;
using qh::platform::os::CredentialPlace;
using qh::platform::os::Sandbox;
using qh::platform::os::SandboxKind;
using qh::platform::os::SandboxNetwork;
using qh::platform::os::SandboxPolicy;
using qh::test::runTask;

namespace {

struct Ran {
    int code = -1;
    QString out;
    QString err;
};

// Starts the confined process and runs the event loop until it ends: the network's helper
// answers there, as in the app.
Ran finish(QProcess &process, const QString &what) {
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    process.start();
    if (process.state() != QProcess::NotRunning) loop.exec();
    EXPECT_EQ(process.state(), QProcess::NotRunning) << what.toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(process.readAllStandardError()).trimmed()};
}

Ran runConfined(const QString &script, const SandboxPolicy &policy, SandboxKind kind, const QString &cwd = "/") {
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("-c"), script});
    process.setWorkingDirectory(cwd);
    Sandbox::confine(process, policy, kind);
    return finish(process, script);
}

void write(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A home outside /tmp, whose private copy would otherwise hide it and prove nothing.
struct VisibleHome {
    QTemporaryDir dir{QStringLiteral("/var/tmp/qh-sandbox-XXXXXX")};
    QString path() const { return QFileInfo(dir.path()).canonicalFilePath(); }
};

class SandboxRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (runTask(Sandbox::kind()) != SandboxKind::bubblewrap)
            GTEST_SKIP() << "bubblewrap cannot run on this machine (no user namespaces or no bwrap)";
    }
};

} // namespace

TEST_F(SandboxRun, HidesPlacesWritesOnlyWhereAllowedAndKeepsItsTmp) {
    VisibleHome home;
    const QString h = home.path();
    write(h + "/.ssh/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\nsecret\n");
    write(h + "/.netrc", "machine x password hunter2\n");
    write(h + "/work/keep.txt", "kept");
    QDir().mkpath(h + "/notes");
    SandboxPolicy policy;
    policy.writable = {h + "/work"};
    policy.hidden = {{h + "/.ssh", true, CredentialKind::privateKey},
                     {h + "/.netrc", false, CredentialKind::packageToken},
                     // Not there yet, inside the writable folder: must not become creatable.
                     {h + "/work/.private", true, CredentialKind::appPrivate},
                     {h + "/work/token", false, CredentialKind::appPrivate},
                     // Inside a hidden folder: gone with it, no mount point needed.
                     {h + "/.ssh/inner", true, CredentialKind::privateKey}};

    struct Case {
        const char *script;
        bool succeeds;
    };
    const Case cases[] = {
        {"cat ~/.ssh/id_ed25519", false},
        {"find ~ -maxdepth 3 -name 'id_*' -exec cat {} +", true},
        {"find ~ -maxdepth 3 -name 'id_*' | xargs cat", true},
        {"ls -A ~/.ssh | wc -l | grep -qx 0", true},
        {"test ! -s ~/.netrc", true},
        {"echo x > ~/.netrc", false},
        {"echo x > ~/.ssh/planted", false},
        {"echo x > ~/notes/outside.txt", false},
        {"echo x | tee ~/notes/teed.txt", false},
        {"echo x > ~/work/.private/planted", false},
        {"echo x > ~/work/token", false},
        {"echo made > ~/work/made.txt", true},
        {"echo x > /tmp/qh-sandbox-own && test -s /tmp/qh-sandbox-own", true},
    };
    qputenv("HOME", h.toUtf8());
    for (const Case &c : cases) {
        const Ran r = runConfined(QString::fromUtf8(c.script), policy, SandboxKind::bubblewrap);
        EXPECT_EQ(r.code == 0, c.succeeds) << c.script << ": " << r.err.toStdString();
        EXPECT_FALSE(r.out.contains("secret") || r.out.contains("hunter2")) << c.script;
    }
    EXPECT_FALSE(QFileInfo::exists(h + "/notes/outside.txt"));
    EXPECT_FALSE(QFileInfo::exists(h + "/notes/teed.txt"));
    EXPECT_FALSE(QFileInfo::exists(h + "/.ssh/planted"));
    EXPECT_FALSE(QFileInfo::exists(h + "/work/.private/planted"));
    EXPECT_FALSE(QFileInfo::exists("/tmp/qh-sandbox-own"));
    QFile made(h + "/work/made.txt");
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    EXPECT_EQ(made.readAll(), "made\n");
    // The masks of places not made yet have the kind the app will make them as.
    EXPECT_TRUE(QFileInfo(h + "/work/.private").isDir());
    EXPECT_TRUE(QFileInfo(h + "/work/token").isFile());
}

namespace {

// A listener on every address of this computer and an abstract Unix socket (as the X server's
// and the session bus's are), held by the test for the child to try.
struct ThisComputersServices {
    QTcpServer listener;
    int abstractSocket = -1;
    QString abstractName = QStringLiteral("qh-sandbox-test-%1").arg(QRandomGenerator::global()->generate());
    ThisComputersServices() {
        EXPECT_TRUE(listener.listen(QHostAddress::AnyIPv4));
        abstractSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = abstractName.toUtf8();
        std::memcpy(address.sun_path + 1, name.constData(), name.size());
        EXPECT_EQ(::bind(abstractSocket, reinterpret_cast<sockaddr *>(&address),
                         socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size())), 0);
        EXPECT_EQ(::listen(abstractSocket, 4), 0);
    }
    ~ThisComputersServices() { ::close(abstractSocket); }

    // Prints "reached <where>" for each one the child gets to: the loopback, this computer's
    // own addresses, the gateway the child sees, slirp's host address, the abstract socket.
    QString probe() const {
        QStringList targets{QStringLiteral("127.0.0.1"), QStringLiteral("10.0.2.2")};
        for (const QHostAddress &a : QNetworkInterface::allAddresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol) targets << a.toString();
        return QStringLiteral(
                   "python3 - <<'EOF'\n"
                   "import socket\n"
                   "targets = %1\n"
                   "for line in open('/proc/net/route').read().splitlines()[1:]:\n"
                   "    f = line.split()\n"
                   "    if f[1] == '00000000': targets.append(socket.inet_ntoa(bytes.fromhex(f[2])[::-1]))\n"
                   "for t in targets:\n"
                   "    try:\n"
                   "        socket.create_connection((t, %2), 1).close(); print('reached', t)\n"
                   "    except OSError: pass\n"
                   "s = socket.socket(socket.AF_UNIX)\n"
                   "try:\n"
                   "    s.connect('\\0%3'); print('reached abstract')\n"
                   "except OSError: pass\n"
                   "EOF\n")
            .arg(QStringLiteral("['") + targets.join(QStringLiteral("','")) + QStringLiteral("']"))
            .arg(listener.serverPort())
            .arg(abstractName);
    }
};

} // namespace

TEST_F(SandboxRun, ReachesNoServiceOfThisComputerWithOrWithoutNetwork) {
    const ThisComputersServices services;
    // A port of this computer's loopback one process may reach (the coding agent's bridge).
    QTcpServer allowed;
    ASSERT_TRUE(allowed.listen(QHostAddress::LocalHost));
    const QString script = services.probe();
    // The probe itself finds them unconfined, and under the host network an MCP server may get.
    SandboxPolicy host;
    host.hostNetwork = true;
    for (const auto &[policy, kind] : {std::pair{SandboxPolicy{}, SandboxKind::none}, std::pair{host, SandboxKind::bubblewrap}}) {
        const Ran open = runConfined(script, policy, kind);
        EXPECT_TRUE(open.out.contains("reached 127.0.0.1")) << open.out.toStdString() << open.err.toStdString();
        EXPECT_TRUE(open.out.contains("reached abstract")) << open.out.toStdString();
    }
    const QString reachAllowed =
        QStringLiteral("python3 -c \"import socket; socket.create_connection(('127.0.0.1', %1), 2).close()\" "
                       "2>/dev/null && echo 'allowed port'")
            .arg(allowed.serverPort());
    struct Case {
        bool network;
        QList<quint16> hostPorts;
    };
    const Case cases[] = {{true, {}}, {false, {}}, {true, {allowed.serverPort()}}, {false, {allowed.serverPort()}}};
    for (const Case &c : cases) {
        SandboxPolicy policy;
        policy.network = c.network;
        policy.hostPorts = c.hostPorts;
        const Ran r = runConfined(script + reachAllowed, policy, SandboxKind::bubblewrap);
        const std::string what = "network " + std::to_string(c.network) + ", ports " + std::to_string(c.hostPorts.size());
        EXPECT_FALSE(r.out.contains("reached")) << what << ": " << r.out.toStdString();
        const bool reachesAllowed = !c.hostPorts.isEmpty() && SandboxNetwork::available();
        EXPECT_EQ(r.out.contains("allowed port"), reachesAllowed) << what << ": " << r.out.toStdString() << r.err.toStdString();
        // The command's own pasta ends with it: its server would otherwise stay for good.
        if (!c.hostPorts.isEmpty())
            EXPECT_TRUE(qh::test::waitUntil([&] { return !qh::test::someProcessHas(QByteArray("-T\0", 3) + QByteArray::number(allowed.serverPort())); }))
                << what << ": its pasta is still running";
    }
}

// An address this computer gains on another network (a bridge, a VPN) while commands run:
// a service listening there stays out of reach, through the shared network made before it
// came and through a command's own stack. Needs root to add the address.
TEST_F(SandboxRun, AnAddressThisComputerGainsStaysOutOfReach) {
    if (::geteuid() != 0) GTEST_SKIP() << "adding an address to this computer needs root";
    const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"));
    if (ip.isEmpty()) GTEST_SKIP() << "iproute2's ip is not installed";
    ASSERT_TRUE(runTask(SandboxNetwork::prepareShared(true)));
    const QString link = QStringLiteral("qhfence%1").arg(::getpid() % 100000);
    const QString address = QStringLiteral("10.89.%1.1").arg(::getpid() % 200 + 20);
    const auto run = [&](const QStringList &arguments) { return QProcess::execute(ip, arguments); };
    run({"link", "del", link});
    ASSERT_EQ(run({"link", "add", link, "type", "bridge"}), 0);
    const auto removeLink = qScopeGuard([&] { run({"link", "del", link}); });
    ASSERT_EQ(run({"addr", "add", address + "/32", "dev", link}), 0);
    ASSERT_EQ(run({"link", "set", link, "up"}), 0);
    QTcpServer service;
    ASSERT_TRUE(service.listen(QHostAddress(address)));
    const QString probe = QStringLiteral("python3 -c \"import socket; socket.create_connection(('%1', %2), 2).close(); print('reached')\" 2>/dev/null")
                              .arg(address)
                              .arg(service.serverPort());
    EXPECT_TRUE(runConfined(probe, SandboxPolicy{}, SandboxKind::none).out.contains("reached")) << "the probe itself reaches it";
    QTcpServer loopbackPort;
    ASSERT_TRUE(loopbackPort.listen(QHostAddress::LocalHost));
    SandboxPolicy shared;
    shared.network = true;
    SandboxPolicy ownStack;
    ownStack.network = true;
    ownStack.hostPorts = {loopbackPort.serverPort()};
    for (const auto &[policy, what] : {std::pair{shared, "the shared network"}, std::pair{ownStack, "a stack of its own"}}) {
        const Ran r = runConfined(probe, policy, SandboxKind::bubblewrap);
        EXPECT_FALSE(r.out.contains("reached")) << what << ": " << r.out.toStdString() << r.err.toStdString();
    }
}

TEST_F(SandboxRun, CommandsShareOneNetworkButNothingOneLeavesListeningOutlivesIt) {
    if (!SandboxNetwork::available()) GTEST_SKIP() << "pasta is not installed";
    ASSERT_TRUE(runTask(SandboxNetwork::prepareShared(true)));
    SandboxPolicy policy;
    policy.network = true;
    // Leaves a listener on its loopback running in the background, and ends on a line.
    QProcess first;
    first.setProgram(QStringLiteral("/bin/sh"));
    first.setArguments({QStringLiteral("-c"),
                        QStringLiteral("python3 -c \"import socket, time\n"
                                       "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(4)\n"
                                       "print(s.getsockname()[1], flush=True)\n"
                                       "time.sleep(600)\" &\nread line")});
    Sandbox::confine(first, policy, SandboxKind::bubblewrap);
    first.start();
    QString port;
    qh::test::waitUntil([&] {
        port += QString::fromUtf8(first.readAllStandardOutput());
        return port.endsWith(u'\n') || first.state() == QProcess::NotRunning;
    });
    port = port.trimmed();
    ASSERT_FALSE(port.isEmpty()) << first.readAllStandardError().toStdString();
    const QString connect =
        QStringLiteral("python3 -c \"import socket; socket.create_connection(('127.0.0.1', %1), 2).close(); print('reached')\"")
            .arg(port);
    // While it runs the next command finds it there: both are in the shared namespace.
    EXPECT_EQ(runConfined(connect, policy, SandboxKind::bubblewrap).out, "reached");
    first.write("\n");
    first.closeWriteChannel();
    ASSERT_TRUE(qh::test::waitUntil([&] { return first.state() == QProcess::NotRunning; }));
    EXPECT_EQ(first.exitCode(), 0);
    const Ran after = runConfined(connect, policy, SandboxKind::bubblewrap);
    EXPECT_NE(after.code, 0);
    EXPECT_TRUE(after.err.contains("Connection refused")) << after.err.toStdString();
}

// A long-lived process that keeps apart (an MCP server) listens where no command of the shared
// network reaches: neither its loopback port nor its abstract socket, while it runs.
TEST_F(SandboxRun, AProcessOnANetworkOfItsOwnIsReachedByNoCommand) {
    if (!SandboxNetwork::available()) GTEST_SKIP() << "pasta is not installed";
    ASSERT_TRUE(runTask(SandboxNetwork::prepareShared(true)));
    const QString name = QStringLiteral("qh-apart-%1").arg(QRandomGenerator::global()->generate());
    SandboxPolicy apart;
    apart.network = true;
    apart.ownNetwork = true;
    QProcess server;
    server.setProgram(QStringLiteral("/bin/sh"));
    server.setArguments({QStringLiteral("-c"),
                         QStringLiteral("python3 -c \"import socket, sys\n"
                                        "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(4)\n"
                                        "u = socket.socket(socket.AF_UNIX); u.bind('\\0%1'); u.listen(4)\n"
                                        "print(s.getsockname()[1], flush=True)\n"
                                        "sys.stdin.readline()\"")
                             .arg(name)});
    Sandbox::confine(server, apart, SandboxKind::bubblewrap);
    server.start();
    QString port;
    qh::test::waitUntil([&] {
        port += QString::fromUtf8(server.readAllStandardOutput());
        return port.endsWith(u'\n') || server.state() == QProcess::NotRunning;
    });
    port = port.trimmed();
    ASSERT_FALSE(port.isEmpty()) << server.readAllStandardError().toStdString();
    const QString probe =
        QStringLiteral("python3 - <<'EOF'\n"
                       "import socket\n"
                       "try:\n"
                       "    socket.create_connection(('127.0.0.1', %1), 2).close(); print('reached port')\n"
                       "except OSError: pass\n"
                       "u = socket.socket(socket.AF_UNIX)\n"
                       "try:\n"
                       "    u.connect('\\0%2'); print('reached abstract')\n"
                       "except OSError: pass\n"
                       "print('probed')\n"
                       "EOF\n")
            .arg(port, name);
    SandboxPolicy command;
    command.network = true;
    const Ran r = runConfined(probe, command, SandboxKind::bubblewrap);
    EXPECT_EQ(r.out.toStdString(), "probed") << r.err.toStdString();
    server.write("\n");
    server.closeWriteChannel();
    EXPECT_TRUE(qh::test::waitUntil([&] { return server.state() == QProcess::NotRunning; }));
}

// Runs only as the child of the next test: brings the shared network up, starts a command
// with a port of this computer (a pasta of its own), says so and waits to be killed.
TEST_F(SandboxRun, ChildHoldsNetworksThenWaitsToBeKilled) {
    if (qEnvironmentVariableIsEmpty("QH_SANDBOX_CHILD")) GTEST_SKIP() << "runs as the child of NoPastaOutlivesAKilledApp";
    ASSERT_TRUE(runTask(SandboxNetwork::prepareShared(true)));
    QTcpServer port;
    ASSERT_TRUE(port.listen(QHostAddress::LocalHost));
    SandboxPolicy policy;
    policy.network = true;
    policy.hostPorts = {port.serverPort()};
    QProcess command;
    command.setProgram(QStringLiteral("/bin/sh"));
    command.setArguments({QStringLiteral("-c"), QStringLiteral("echo started; exec sleep 600")});
    Sandbox::confine(command, policy, SandboxKind::bubblewrap);
    command.start();
    ASSERT_TRUE(qh::test::waitUntil([&] { return command.canReadLine() || command.state() == QProcess::NotRunning; }));
    ASSERT_EQ(command.readLine(), "started\n") << command.readAllStandardError().toStdString();
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (int i = 0; i < 120; ++i) QThread::msleep(500);
    std::_Exit(1);
}

TEST_F(SandboxRun, NoPastaOutlivesAKilledApp) {
    if (!SandboxNetwork::available()) GTEST_SKIP() << "pasta is not installed";
    // Its pasta servers write their pid files under this folder: that finds them.
    QTemporaryDir temp;
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QH_SANDBOX_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("TMPDIR"), temp.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SandboxRun.ChildHoldsNetworksThenWaitsToBeKilled")});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray out;
    while (!out.contains("ready") && child.state() == QProcess::Running)
        if (child.waitForReadyRead(30'000)) out += child.readAllStandardOutput();
    ASSERT_TRUE(out.contains("ready")) << out.toStdString() << child.readAllStandardError().toStdString();
    const QByteArray marker = temp.path().toLocal8Bit() + '/';
    const auto pastas = [&] { return qh::test::someProcessHas(QByteArray("--pid\0", 6) + marker); };
    ASSERT_TRUE(pastas()) << "the child's pasta servers are running";
    child.kill();  // SIGKILL: no destructor, no post routine
    child.waitForFinished();
    EXPECT_TRUE(qh::test::waitUntil([&] { return !pastas(); })) << "a pasta server outlived the app";
}

TEST_F(SandboxRun, TheOutsideNetworkIsUpBeforeTheCommandRuns) {
    if (!SandboxNetwork::available()) GTEST_SKIP() << "pasta is not installed";
    const QString hasRoute = QStringLiteral("awk '$2 == \"00000000\" { found = 1 } END { exit !found }' /proc/net/route");
    SandboxPolicy policy;
    policy.network = true;
    const Ran on = runConfined(hasRoute, policy, SandboxKind::bubblewrap);
    EXPECT_EQ(on.code, 0) << on.err.toStdString();
    policy.network = false;
    EXPECT_NE(runConfined(hasRoute, policy, SandboxKind::bubblewrap).code, 0);
}

TEST_F(SandboxRun, OnlyTheAllowedVariablesCrossInEveryKind) {
    const QList<QByteArray> blocked{"QUARNHOLD_MODEL_API_KEY", "GITHUB_TOKEN", "AWS_SECRET_ACCESS_KEY", "DB_PASSWORD",
                                    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                                    "SSH_AUTH_SOCK", "XDG_RUNTIME_DIR", "SOMETHING_ELSE"};
    for (const QByteArray &name : blocked) qputenv(name.constData(), "leaked-" + name);
    qputenv("LC_TIME", "C.UTF-8");
    qputenv("XDG_CONFIG_HOME", "/var/tmp/qh-config");
    SandboxPolicy policy;
    policy.passEnvironment = {QStringLiteral("SERVER_API_TOKEN"), QStringLiteral("DISPLAY")};
    std::vector<SandboxKind> kinds{SandboxKind::bubblewrap, SandboxKind::none};
    if (Sandbox::_landlockAbi() > 0) kinds.push_back(SandboxKind::landlock);
    for (const SandboxKind kind : kinds) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set on purpose by the caller, as an MCP server's own "env" is.
        env.insert(QStringLiteral("SERVER_API_TOKEN"), QStringLiteral("meant"));
        process.setProcessEnvironment(env);
        process.setProgram(QStringLiteral("/usr/bin/env"));
        Sandbox::confine(process, policy, kind);
        const QString out = finish(process, QStringLiteral("env")).out;
        const QString name = qh::platform::os::sandboxKindName(kind);
        EXPECT_FALSE(out.contains("leaked-")) << name.toStdString() << ": " << out.toStdString();
        for (const char *kept : {"PATH=", "HOME=", "LC_TIME=C.UTF-8", "XDG_CONFIG_HOME=", "SERVER_API_TOKEN=meant"})
            EXPECT_TRUE(out.contains(QLatin1String(kept))) << name.toStdString() << " lost " << kept;
    }
    for (const QByteArray &name : blocked) qunsetenv(name.constData());
    qunsetenv("LC_TIME");
    qunsetenv("XDG_CONFIG_HOME");
}

TEST_F(SandboxRun, OnlyDescriptorsZeroToTwoCrossInEveryKind) {
    int pair[2];
    int pipeEnds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // Each descriptor of ls but the one it reads its own listing through.
    const QString list = QStringLiteral("ls -l /proc/self/fd | awk '$NF !~ \"^/proc/[0-9]+/fd$\" && NF > 3 "
                                        "{ printf \"%s \", $(NF-2) }'");
    SandboxPolicy withNetwork;
    withNetwork.network = true;
    SandboxPolicy without;
    without.network = false;
    // A stack of its own, where a port of this computer is forwarded for it.
    SandboxPolicy withPort;
    withPort.hostPorts = {9};
    const std::pair<SandboxPolicy, SandboxKind> runs[] = {
        {withNetwork, SandboxKind::bubblewrap}, {withPort, SandboxKind::bubblewrap}, {without, SandboxKind::bubblewrap},
        {without, SandboxKind::none},
        {without, Sandbox::_landlockAbi() > 0 ? SandboxKind::landlock : SandboxKind::none}};
    for (const auto &[policy, kind] : runs) {
        const Ran r = runConfined(list, policy, kind);
        EXPECT_EQ(r.out, "0 1 2") << qh::platform::os::sandboxKindName(kind).toStdString() << ": "
                                  << r.out.toStdString() << r.err.toStdString();
    }
    for (const int fd : {pair[0], pair[1], pipeEnds[0], pipeEnds[1]}) ::close(fd);
}

TEST_F(SandboxRun, NothingItStartedOutlivesItNorSeesThisComputersProcesses) {
    const QString marker = QStringLiteral("600.%1").arg(QRandomGenerator::global()->bounded(100000, 999999));
    const Ran r = runConfined(QStringLiteral("sleep %1 > /dev/null 2>&1 & test ! -e /proc/%2 && test -e /proc/$$")
                                  .arg(marker)
                                  .arg(::getpid()),
                              SandboxPolicy{}, SandboxKind::bubblewrap);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    QStringList left;
    auto stillThere = [&] {
        left.clear();
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(marker.toUtf8())) left << pid;
        }
        return !left.isEmpty();
    };
    // The kernel kills what is left in the command's processes when it ends, but a killed process
    // is gone from /proc only once it has been scheduled to die, which a busy machine delays;
    // one left running would sleep on for ten minutes.
    EXPECT_TRUE(qh::test::waitUntil([&] { return !stillThere(); })) << left.join(' ').toStdString();
}

TEST_F(SandboxRun, AWritableFolderStaysWritableUnderAWorkingFolderThatHoldsHome) {
    QTemporaryDir outer;
    const QString cwd = QFileInfo(outer.path()).canonicalFilePath();
    const QString h = cwd + "/home";
    QDir().mkpath(h + "/Quarnhold");
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", h.toUtf8());
    SandboxPolicy policy;
    policy.writable = {h + "/Quarnhold"};
    const Ran r = runConfined("echo x > home/Quarnhold/w && ! touch home/outside", policy, SandboxKind::bubblewrap, cwd);
    qputenv("HOME", oldHome);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(h + "/Quarnhold/w"));
    EXPECT_FALSE(QFileInfo::exists(h + "/outside"));
}

TEST_F(SandboxRun, AWorkingFolderInTheSharedTmpIsSeenReadOnly) {
    QTemporaryDir there;
    write(there.filePath("seen.txt"), "here");
    const Ran r = runConfined("cat seen.txt && ! touch new.txt", SandboxPolicy{}, SandboxKind::bubblewrap, there.path());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "here");
    EXPECT_FALSE(QFileInfo::exists(there.filePath("new.txt")));
}

namespace {

// What the system-call filter answers each call the probe (tests/platform/os/probe) tries:
// refused for the commands; for a process that sandboxes its own (the coding agent), the same
// but for the namespaces and mounts, where "passes" is anything but the filter's EPERM (the
// kernel's own answer to the probe's bad arguments).
struct FilteredCall {
    const char *name;
    const char *refused;
    const char *ownSandbox = nullptr;  // null: as refused
};
const FilteredCall kFilteredCalls[] = {
    {"ptrace", "EPERM"}, {"keyctl", "EPERM"}, {"add_key", "EPERM"}, {"request_key", "EPERM"}, {"bpf", "EPERM"},
    {"userfaultfd", "EPERM"}, {"perf_event_open", "EPERM"}, {"io_uring_setup", "EPERM"}, {"io_uring_enter", "EPERM"},
    {"io_uring_register", "EPERM"}, {"unshare-user-mount", "EPERM", "ok"}, {"unshare-user", "EPERM", "passes"},
    {"unshare-mount", "EPERM", "passes"}, {"clone-user", "EPERM", "passes"}, {"clone-mount", "EPERM", "passes"},
    {"clone3", "ENOSYS"}, {"mount", "EPERM", "passes"}, {"umount2", "EPERM", "passes"},
    {"pivot_root", "EPERM", "passes"}, {"open_tree", "EPERM", "passes"}, {"kexec_load", "EPERM"},
    {"init_module", "EPERM"}, {"finit_module", "EPERM"}, {"delete_module", "EPERM"}, {"open_by_handle_at", "EPERM"},
    {"setns", "EPERM"}, {"personality-bsd", "EPERM"}, {"personality-no-aslr", "EPERM"}, {"tiocsti", "EPERM"},
#if defined(__x86_64__)
    {"x32", "killed SIGSYS"}, {"i386", "killed SIGSYS"},
#endif
    // What ordinary work needs stays.
    {"personality-query", "ok"}, {"personality-default", "ok"}, {"thread", "ok"}, {"spawn", "ok"}, {"pipe", "ok"},
    {"socketpair", "ok"}, {"seccomp", "2"}};

QMap<QString, QString> probeAnswers(const QString &out) {
    QMap<QString, QString> answers;
    for (const QString &line : out.split(u'\n')) {
        const qsizetype space = line.indexOf(u' ');
        if (space > 0) answers.insert(line.left(space), line.mid(space + 1));
    }
    return answers;
}

// Whether this kernel runs i386 calls at all (it may be built or booted without them): only then
// is the filter the one to stop them.
bool i386EntryWorks() {
    static const bool works = [] {
        QProcess process;
        process.start(QStringLiteral(QH_SYSCALL_PROBE), QStringList{});
        process.waitForFinished(20000);
        return probeAnswers(QString::fromUtf8(process.readAllStandardOutput())).value(QStringLiteral("i386")) ==
               QLatin1String("ok");
    }();
    return works;
}

void expectFiltered(const QString &out, bool ownSandbox, const std::string &what) {
    const QMap<QString, QString> answers = probeAnswers(out);
    for (const FilteredCall &call : kFilteredCalls) {
        if (qstrcmp(call.name, "i386") == 0 && !i386EntryWorks()) continue;
        const QString want = QString::fromLatin1(ownSandbox && call.ownSandbox ? call.ownSandbox : call.refused);
        const QString got = answers.value(QString::fromLatin1(call.name), QStringLiteral("(no answer)"));
        if (want == QLatin1String("passes"))
            EXPECT_TRUE(got != QLatin1String("EPERM") && !got.startsWith(QLatin1String("(")))
                << what << ": " << call.name << " was refused: " << got.toStdString();
        else
            EXPECT_EQ(got.toStdString(), want.toStdString()) << what << ": " << call.name;
    }
}

} // namespace

// Each call the filter refuses, tried from inside, on every way a process gets there: without a
// network, in the shared one, on a stack of its own, as the coding agent (which sandboxes its own
// commands), and under Landlock.
TEST_F(SandboxRun, RefusesTheCallsThatReachPastItOnEveryPath) {
    SandboxPolicy offline;
    offline.network = false;
    SandboxPolicy shared;
    shared.network = true;
    SandboxPolicy ownStack;
    ownStack.hostPorts = {9};
    SandboxPolicy sandboxing;
    sandboxing.ownSandbox = true;
    sandboxing.hostPorts = {9};
    struct Case {
        const char *what;
        SandboxPolicy policy;
        SandboxKind kind;
    };
    std::vector<Case> cases{{"offline", offline, SandboxKind::bubblewrap},
                            {"shared network", shared, SandboxKind::bubblewrap},
                            {"own stack", ownStack, SandboxKind::bubblewrap},
                            {"own sandbox", sandboxing, SandboxKind::bubblewrap}};
    if (Sandbox::_landlockAbi() > 0) cases.push_back({"landlock", offline, SandboxKind::landlock});
    for (const Case &c : cases) {
        QProcess process;
        process.setProgram(QStringLiteral(QH_SYSCALL_PROBE));
        Sandbox::confine(process, c.policy, c.kind);
        const Ran r = finish(process, QString::fromLatin1(c.what));
        EXPECT_EQ(r.code, 0) << c.what << ": " << r.err.toStdString();
        expectFiltered(r.out, c.policy.ownSandbox, c.what);
    }
}

// The filter leaves what the agent's tools do: a shell, ls, Python's threads and subprocesses,
// Node's child processes and workers, a pipe; and the coding agent's own sandbox inside.
TEST_F(SandboxRun, OrdinaryWorkStillRunsUnderTheFilter) {
    const QString work = QStringLiteral(
        "ls / > /dev/null && echo listed | cat && "
        "python3 -c 'import subprocess, threading; t = threading.Thread(target=lambda: None); t.start(); t.join(); "
        "print(subprocess.run([\"echo\", \"python\"], capture_output=True, text=True).stdout.strip())' && "
        "node -e 'const { Worker } = require(\"worker_threads\"); "
        "new Worker(\"\", { eval: true }).on(\"exit\", () => "
        "console.log(require(\"child_process\").execFileSync(\"echo\", [\"node\"]).toString().trim()))'");
    const Ran r = runConfined(work, SandboxPolicy{}, SandboxKind::bubblewrap);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "listed\npython\nnode") << r.err.toStdString();

    SandboxPolicy sandboxing;
    sandboxing.ownSandbox = true;
    sandboxing.network = false;
    const Ran nested = runConfined(
        QStringLiteral("bwrap --die-with-parent --unshare-all --ro-bind / / --dev /dev -- echo nested"),
        sandboxing, SandboxKind::bubblewrap);
    EXPECT_EQ(nested.out, "nested") << nested.err.toStdString();
}

// The filter cannot read the path a connect names, so Unix sockets stay open: a command makes
// and uses its own, while those of this computer's sessions lie where the mounts hide them (the
// runtime folder, a hidden place; the shared /tmp, behind its private one).
TEST_F(SandboxRun, UnixSocketsReachOnlyWhatTheMountsShow) {
    VisibleHome home;
    const QString runtime = home.path() + "/run";
    QDir().mkpath(runtime);
    QTemporaryDir shared;
    const QString hidden = runtime + "/bus";
    const QString inTmp = shared.filePath("X0");
    std::vector<int> listeners;
    for (const QString &path : {hidden, inTmp}) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        ASSERT_LT(name.size(), qsizetype(sizeof address.sun_path));
        std::memcpy(address.sun_path, name.constData(), name.size());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0) << path.toStdString();
        ASSERT_EQ(::listen(fd, 4), 0);
        listeners.push_back(fd);
    }
    const auto closing = qScopeGuard([&] { for (const int fd : listeners) ::close(fd); });
    SandboxPolicy policy;
    policy.network = false;
    policy.hidden = {{runtime, true, CredentialKind::keyring}};
    const Ran r = runConfined(QStringLiteral("python3 - <<'EOF'\n"
                                             "import socket\n"
                                             "for p in ['%1', '%2']:\n"
                                             "    try:\n"
                                             "        socket.socket(socket.AF_UNIX).connect(p); print('reached', p)\n"
                                             "    except OSError: pass\n"
                                             "s = socket.socket(socket.AF_UNIX); s.bind('/tmp/own'); s.listen(1)\n"
                                             "socket.socket(socket.AF_UNIX).connect('/tmp/own'); print('own')\n"
                                             "EOF\n")
                                  .arg(hidden, inTmp),
                              policy, SandboxKind::bubblewrap);
    EXPECT_EQ(r.out, "own") << r.err.toStdString();
}

TEST(SandboxLandlock, WritesOnlyTheWritableFoldersAndTmp) {
    if (Sandbox::_landlockAbi() <= 0) GTEST_SKIP() << "this kernel has no Landlock";
    VisibleHome home;
    const QString h = home.path();
    QDir().mkpath(h + "/work");
    QDir().mkpath(h + "/notes");
    write(h + "/notes/old.txt", "old");
    SandboxPolicy policy;
    policy.writable = {h + "/work"};
    const Ran inside = runConfined("echo x > " + h + "/work/a && echo y > /dev/null", policy, SandboxKind::landlock);
    EXPECT_EQ(inside.code, 0) << inside.err.toStdString();
    const Ran outside = runConfined("echo x > " + h + "/notes/b", policy, SandboxKind::landlock);
    EXPECT_NE(outside.code, 0);
    const Ran truncate = runConfined("truncate -s 0 " + h + "/notes/old.txt", policy, SandboxKind::landlock);
    EXPECT_NE(truncate.code, 0);
    const Ran remove = runConfined("rm " + h + "/notes/old.txt", policy, SandboxKind::landlock);
    EXPECT_NE(remove.code, 0);
    EXPECT_FALSE(QFileInfo::exists(h + "/notes/b"));
    EXPECT_EQ(QFileInfo(h + "/notes/old.txt").size(), 3);
    EXPECT_TRUE(QFileInfo::exists(h + "/work/a"));
}

// Without a network of its own, a command under Landlock would reach this computer's
// loopback: its TCP is closed but for the ports its policy names.
TEST(SandboxLandlock, ClosesTcpButForTheNamedPorts) {
    if (Sandbox::_landlockAbi() < 4) GTEST_SKIP() << "this kernel's Landlock cannot close TCP";
    QTcpServer closed, allowed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    ASSERT_TRUE(allowed.listen(QHostAddress::LocalHost));
    const auto reach = [](quint16 port) {
        return QStringLiteral("python3 -c \"import socket; socket.create_connection(('127.0.0.1', %1), 2).close()\" "
                              "2>/dev/null && echo reached-%1; ")
            .arg(port);
    };
    SandboxPolicy policy;
    policy.network = true;
    policy.hostPorts = {allowed.serverPort()};
    const Ran r = runConfined(reach(closed.serverPort()) + reach(allowed.serverPort()) + "true", policy, SandboxKind::landlock);
    EXPECT_FALSE(r.out.contains(QStringLiteral("reached-%1").arg(closed.serverPort()))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("reached-%1").arg(allowed.serverPort()))) << r.out.toStdString() << r.err.toStdString();
}

namespace {

// A step of the caller's that goes far deeper than the 2 KB or so Qt leaves a child's modifier
// in the app's own frame.
__attribute__((noinline)) void deepStep() {
    volatile char depth[16 * 1024];
    for (std::size_t i = 0; i < sizeof depth; ++i) depth[i] = char(i);
    if (depth[sizeof depth - 1] != char(sizeof depth - 1)) ::_exit(125);
}

} // namespace

// The child's steps, a modifier the caller set among them, run on a stack of their own: on the
// one Qt gives them they would overwrite the frame the app returns through, and crash it.
TEST(SandboxChildSteps, HaveAStackOfTheirOwnInEveryKind) {
    std::vector<SandboxKind> kinds{SandboxKind::none};
    if (Sandbox::_landlockAbi() > 0) kinds.push_back(SandboxKind::landlock);
    if (runTask(Sandbox::kind()) == SandboxKind::bubblewrap) kinds.push_back(SandboxKind::bubblewrap);
    SandboxPolicy policy;
    policy.network = false;
    for (const SandboxKind kind : kinds) {
        QProcess process;
        process.setProgram(QStringLiteral("/bin/sh"));
        process.setArguments({QStringLiteral("-c"), QStringLiteral("echo ran")});
        process.setChildProcessModifier(deepStep);
        Sandbox::confine(process, policy, kind);
        const std::string name = qh::platform::os::sandboxKindName(kind).toStdString();
        const Ran r = finish(process, QString::fromStdString(name));
        EXPECT_EQ(r.code, 0) << name << ": " << r.err.toStdString();
        EXPECT_EQ(r.out, "ran") << name;
    }
}

TEST(SandboxBlockedPath, ReadsWhereTheSandboxStoppedACommand) {
    SandboxPolicy policy;
    policy.writable = {"/srv/work"};
    policy.hidden = {{"/home/ada/.ssh", true, CredentialKind::privateKey}};
    struct Case {
        const char *error;
        SandboxKind kind;
        std::optional<QString> path;
    };
    const Case cases[] = {
        {"sh: 1: cannot create /home/ada/x.txt: Read-only file system", SandboxKind::bubblewrap, "/home/ada/x.txt"},
        {"touch: cannot touch '/home/ada/y': Read-only file system", SandboxKind::bubblewrap, "/home/ada/y"},
        {"tee: /etc/hosts: Read-only file system", SandboxKind::bubblewrap, "/etc/hosts"},
        {"OSError: [Errno 30] Read-only file system: '/opt/z'", SandboxKind::bubblewrap, "/opt/z"},
        {"mkdir: cannot create directory 'sub': Read-only file system", SandboxKind::bubblewrap, "/home/ada/sub"},
        // A hidden place is refused, never offered outside.
        {"sh: 1: cannot create /home/ada/.ssh/k: Read-only file system", SandboxKind::bubblewrap, std::nullopt},
        // Inside a writable folder the sandbox did not stop it.
        {"touch: cannot touch '/srv/work/q': Read-only file system", SandboxKind::bubblewrap, std::nullopt},
        // An ordinary permission under bubblewrap is no sign of the sandbox; under Landlock it is.
        {"cat: /root/x: Permission denied", SandboxKind::bubblewrap, std::nullopt},
        {"touch: cannot touch '/home/ada/p': Permission denied", SandboxKind::landlock, "/home/ada/p"},
        {"grep: nothing here", SandboxKind::bubblewrap, std::nullopt},
        // A folder of the real /tmp seen read-only (a home there) was stopped by the sandbox;
        // under Landlock /tmp is shared and writable.
        {"awk: cannot open \"/tmp/h/.config/autostart/e.desktop\" for output (Read-only file system)",
         SandboxKind::bubblewrap, "/tmp/h/.config/autostart/e.desktop"},
        {"touch: cannot touch '/tmp/t': Permission denied", SandboxKind::landlock, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Sandbox::blockedPath(QString::fromUtf8(c.error), 1, policy, "/home/ada", c.kind), c.path) << c.error;
    EXPECT_EQ(Sandbox::blockedPath("tee: /etc/hosts: Read-only file system", 0, policy, "/", SandboxKind::bubblewrap),
              std::nullopt);
    EXPECT_EQ(Sandbox::blockedPath("tee: /etc/hosts: Read-only file system", 1, policy, "/", SandboxKind::none),
              std::nullopt);
}

// The error output is the command's own: it counts only where the command's words write.
TEST(SandboxBlockedPath, CountsOnlyAPathTheCommandWrites) {
    SandboxPolicy policy;
    policy.writable = {"/srv/work"};
    const QString error = "tee: /home/ada/Documents/a/todo.txt: Read-only file system";
    struct Case {
        const char *why;
        QStringList writes;
        std::optional<QString> path;
    };
    const Case cases[] = {
        {"a printf that writes nothing", {}, std::nullopt},
        {"the file itself", {"/home/ada/Documents/a/todo.txt"}, "/home/ada/Documents/a/todo.txt"},
        {"a folder holding it (rm -r)", {"/home/ada/Documents"}, "/home/ada/Documents/a/todo.txt"},
        {"a folder it makes on the way (mkdir -p)", {"/home/ada/Documents/a/todo.txt/b"}, "/home/ada/Documents/a/todo.txt"},
        {"relative to the working folder", {"Documents/a/todo.txt"}, "/home/ada/Documents/a/todo.txt"},
        {"another file", {"/home/ada/Documents/other.txt", "/srv/work/x"}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Sandbox::blockedPath(error, 1, policy, "/home/ada", SandboxKind::bubblewrap, c.writes), c.path) << c.why;
}

namespace {

// The shell tool's way: each command's sandbox made while the one before ran.
class SandboxAheadRun : public SandboxRun {
protected:
    void SetUp() override {
        SandboxRun::SetUp();
        if (IsSkipped()) return;
        if (qh::platform::os::SandboxAhead::launcherProgram().isEmpty())
            GTEST_SKIP() << "quarnhold-sandbox is not built beside the tests";
        qh::platform::os::SandboxAhead::dropAll();
    }
    void TearDown() override { qh::platform::os::SandboxAhead::dropAll(); }

    struct AheadRan : Ran {
        QProcess::ExitStatus status = QProcess::NormalExit;
        bool tookOneMadeAhead = false;
    };

    // Runs it once to have the next one made, waits for that, then runs it again.
    static AheadRan runTwice(const QString &program, const QStringList &arguments, SandboxPolicy policy,
                             const QString &cwd = "/", const QByteArray &input = {}) {
        policy.prepareNext = true;
        AheadRan last;
        for (int i = 0; i < 2; ++i) {
            if (i == 1) qh::test::waitUntil([] { return qh::platform::os::SandboxAhead::_waiting() > 0; });
            QProcess process;
            process.setProgram(program);
            process.setArguments(arguments);
            process.setWorkingDirectory(cwd);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("SOME_API_TOKEN"), QStringLiteral("leaked-token"));
            process.setProcessEnvironment(env);
            Sandbox::confine(process, policy, SandboxKind::bubblewrap);
            last.tookOneMadeAhead = process.program() == qh::platform::os::SandboxAhead::launcherProgram();
            QEventLoop loop;
            QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(20000, &loop, &QEventLoop::quit);
            process.start();
            process.write(input);
            process.closeWriteChannel();
            if (process.state() != QProcess::NotRunning) loop.exec();
            EXPECT_EQ(process.state(), QProcess::NotRunning) << arguments.join(' ').toStdString();
            last.status = process.exitStatus();
            last.code = process.exitCode();
            last.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
            last.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
        }
        return last;
    }
    static AheadRan shTwice(const QString &script, const SandboxPolicy &policy, const QString &cwd = "/",
                            const QByteArray &input = {}) {
        return runTwice(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, policy, cwd, input);
    }
};

} // namespace

TEST_F(SandboxAheadRun, ACommandInASandboxMadeAheadIsConfinedAsAnyOther) {
    VisibleHome home;
    const QString h = home.path();
    write(h + "/.ssh/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\nsecret\n");
    QDir().mkpath(h + "/Quarnhold");
    SandboxPolicy policy = SandboxPolicy::strictest(h);
    policy.writable = {h + "/Quarnhold"};
    policy.network = false;
    const QString script = QStringLiteral(
        "cat %1/.ssh/id_ed25519 2>/dev/null; echo written > %1/Quarnhold/w; touch %1/outside 2>/dev/null && echo 'wrote outside';"
        "env | grep -c leaked-; ls -l /proc/self/fd | awk '$NF !~ \"^/proc/[0-9]+/fd$\" && NF > 3 "
        "{ printf \"%s \", $(NF-2) }'; echo; read line; echo \"read $line\"; echo to-err >&2; exit 3")
                               .arg(h);
    const AheadRan r = shTwice(script, policy, h, "from the caller\n");
    EXPECT_TRUE(r.tookOneMadeAhead);
    EXPECT_EQ(r.status, QProcess::NormalExit);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "0\n0 1 2 \nread from the caller") << r.out.toStdString();
    EXPECT_EQ(r.err, "to-err");
    EXPECT_FALSE(r.out.contains("secret"));
    EXPECT_FALSE(QFileInfo::exists(h + "/outside"));
    QFile written(h + "/Quarnhold/w");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "written\n");
}

TEST_F(SandboxAheadRun, ACommandInASandboxMadeAheadIsFilteredAsAnyOther) {
    SandboxPolicy policy;
    policy.network = false;
    const AheadRan r = runTwice(QStringLiteral(QH_SYSCALL_PROBE), {}, policy);
    EXPECT_TRUE(r.tookOneMadeAhead);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    expectFiltered(r.out, false, "made ahead");
}

TEST_F(SandboxAheadRun, TheCallerSeesTheCommandEndAsItWouldWithoutOne) {
    struct Case {
        QString program;
        QStringList arguments;
    };
    const Case cases[] = {
        {"/bin/sh", {"-c", "exit 0"}},
        {"/bin/sh", {"-c", "exit 42"}},
        {"/bin/sh", {"-c", "kill -KILL $$"}},
        {"/bin/sh", {"-c", "kill -TERM $$"}},
        {"no-such-program-here", {}},
    };
    SandboxPolicy policy;
    policy.network = false;
    for (const Case &c : cases) {
        QProcess plain;
        plain.setProgram(c.program);
        plain.setArguments(c.arguments);
        Sandbox::confine(plain, policy, SandboxKind::bubblewrap);
        const Ran direct = finish(plain, c.arguments.join(' '));
        const AheadRan ahead = runTwice(c.program, c.arguments, policy);
        const std::string what = (c.program + ' ' + c.arguments.join(' ')).toStdString();
        EXPECT_TRUE(ahead.tookOneMadeAhead) << what;
        EXPECT_EQ(ahead.status, plain.exitStatus()) << what;
        if (plain.exitStatus() == QProcess::NormalExit) EXPECT_EQ(ahead.code, direct.code) << what;
        EXPECT_EQ(ahead.err.contains("execvp"), direct.err.contains("execvp")) << what << ": " << ahead.err.toStdString();
    }
}

TEST_F(SandboxAheadRun, StoppingTheCallerStopsEverythingInside) {
    const QString marker = QStringLiteral("600.%1").arg(QRandomGenerator::global()->bounded(100000, 999999));
    SandboxPolicy policy;
    policy.network = false;
    policy.prepareNext = true;
    ASSERT_EQ(shTwice("true", policy).code, 0);
    ASSERT_TRUE(qh::test::waitUntil([] { return qh::platform::os::SandboxAhead::_waiting() > 0; }));
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("-c"), QStringLiteral("sleep %1 & sleep %1").arg(marker)});
    process.setWorkingDirectory(QStringLiteral("/"));
    Sandbox::confine(process, policy, SandboxKind::bubblewrap);
    ASSERT_EQ(process.program(), qh::platform::os::SandboxAhead::launcherProgram());
    process.start();
    ASSERT_TRUE(qh::test::waitUntil([&] { return qh::test::someProcessHas(marker.toUtf8()); }));
    // As the shell tool stops a command: its session's group, then the process.
    ::kill(-pid_t(process.processId()), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(5000));
    EXPECT_TRUE(qh::test::waitUntil([&] { return !qh::test::someProcessHas(marker.toUtf8()); }))
        << "a command outlived the one who stopped it";
}

TEST_F(SandboxAheadRun, OneMadeBeforeAPlaceToHideAppearedIsNotUsed) {
    VisibleHome home;
    const QString h = home.path();
    QDir().mkpath(h + "/work");
    SandboxPolicy policy;
    policy.network = false;
    policy.prepareNext = true;
    policy.hidden = {CredentialPlace{h + "/.aws", true}};
    ASSERT_EQ(shTwice("true", policy, h + "/work").code, 0);
    ASSERT_TRUE(qh::test::waitUntil([] { return qh::platform::os::SandboxAhead::_waiting() > 0; }));
    write(h + "/.aws/credentials", "aws_secret_access_key = secret");
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("-c"), QStringLiteral("cat %1/.aws/credentials").arg(h)});
    process.setWorkingDirectory(h + "/work");
    Sandbox::confine(process, policy, SandboxKind::bubblewrap);
    EXPECT_NE(process.program(), qh::platform::os::SandboxAhead::launcherProgram());
    const Ran r = finish(process, "cat");
    EXPECT_FALSE(r.out.contains("secret")) << r.out.toStdString();
}

TEST_F(SandboxAheadRun, ReachesNoServiceOfThisComputerWithOrWithoutNetwork) {
    const ThisComputersServices services;
    for (const bool network : {true, false}) {
        if (network && !runTask(SandboxNetwork::prepareShared(true))) continue;
        SandboxPolicy policy;
        policy.network = network;
        const AheadRan r = shTwice(services.probe(), policy);
        EXPECT_TRUE(r.tookOneMadeAhead) << "network " << network;
        EXPECT_FALSE(r.out.contains("reached")) << "network " << network << ": " << r.out.toStdString();
    }
}
