// The start cost of one command in the sandbox, beside the same command started plainly: the
// shell tool's `sh -c true` through QProcess and Sandbox::confine, waited for on the event
// loop (where the network's helper answers), without and with the outside network (the shared
// namespace, made before the first run as the app's first Sandbox::kind() does), and with a
// stack of its own (one loopback port of this computer forwarded, as for the coding agent).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <qcorotask.h>

#include "platform/os/credential_places.h"
#include "platform/os/sandbox.h"
#include "platform/os/sandbox_network.h"

using qh::platform::os::CredentialPlaces;
using qh::platform::os::Sandbox;
using qh::platform::os::SandboxKind;
using qh::platform::os::SandboxNetwork;
using qh::platform::os::SandboxPolicy;

namespace {

// The policy of a command of the agent: the Quarnhold folder writable, every credential place
// of this home hidden.
SandboxPolicy agentPolicy(bool network, QList<quint16> hostPorts = {}, bool ahead = false) {
    static QTemporaryDir product(QStringLiteral("/var/tmp/qh-sandbox-bench-XXXXXX"));
    SandboxPolicy policy;
    policy.writable = {product.path()};
    policy.hidden = CredentialPlaces::under(QDir::homePath(), {product.path() + QStringLiteral("/.browser")});
    policy.network = network;
    policy.hostPorts = std::move(hostPorts);
    policy.prepareNext = ahead;
    return policy;
}

bool runOnce(const std::optional<SandboxPolicy> &policy) {
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("-c"), QStringLiteral("true")});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setWorkingDirectory(QDir::tempPath());
    Sandbox::confine(process, policy.value_or(SandboxPolicy{}), policy ? SandboxKind::bubblewrap : SandboxKind::none);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    process.start();
    if (process.state() != QProcess::NotRunning) loop.exec();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void betweenCommands() {
    QEventLoop loop;
    QTimer::singleShot(30, &loop, &QEventLoop::quit);
    loop.exec();
}

bool bubblewrapRuns() {
    static const bool runs = QCoro::waitFor(Sandbox::kind()) == SandboxKind::bubblewrap && runOnce(agentPolicy(false));
    return runs;
}

void BM_PlainShell(benchmark::State &state) {
    for (auto _ : state) {
        if (!runOnce(std::nullopt)) state.SkipWithError("sh -c true failed");
        state.PauseTiming();
        betweenCommands();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlainShell)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SandboxedShell(benchmark::State &state) {
    const bool network = state.range(0) != 0;
    const bool ahead = state.range(1) != 0;
    if (!bubblewrapRuns()) return state.SkipWithError("bwrap cannot run here");
    if (network && !SandboxNetwork::available()) return state.SkipWithError("no pasta on this machine");
    const SandboxPolicy policy = agentPolicy(network, {}, ahead);
    for (auto _ : state) {
        if (!runOnce(policy)) {
            state.SkipWithError("the confined command failed");
            break;
        }
        // The agent's next command comes after a model turn, not at once: the pause (off the
        // clock) lets the sandbox made ahead be ready, as it is then.
        state.PauseTiming();
        betweenCommands();
        state.ResumeTiming();
    }
}
// ahead: the shell tool's way, each command's sandbox made while the one before ran.
BENCHMARK(BM_SandboxedShell)->ArgNames({"network", "ahead"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SandboxedShellWithAHostPort(benchmark::State &state) {
    if (!bubblewrapRuns()) return state.SkipWithError("bwrap cannot run here");
    if (!SandboxNetwork::available()) return state.SkipWithError("no pasta on this machine");
    const SandboxPolicy policy = agentPolicy(true, {9});
    for (auto _ : state)
        if (!runOnce(policy)) {
            state.SkipWithError("the confined command failed");
            break;
        }
}
BENCHMARK(BM_SandboxedShellWithAHostPort)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
