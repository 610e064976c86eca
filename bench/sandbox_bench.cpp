// The start cost of one command in the sandbox, beside the same command started plainly: the
// shell tool's confined `sh -c true` against a bare one, both through posix_spawn and waited for.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "platform/os/credential_places.h"
#include "platform/os/sandbox.h"

extern char **environ;

using qh::platform::os::CredentialPlaces;
using qh::platform::os::Sandbox;
using qh::platform::os::SandboxPolicy;

namespace {

// Starts the program in a session of its own, as the shell tool does, and waits for it.
bool runOnce(const std::vector<std::string> &argv) {
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (failed) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const std::vector<std::string> kPlain{"/bin/sh", "-c", "true"};

// The policy of a command of the agent: the Quarnhold folder writable, every credential place
// of this home hidden.
std::vector<std::string> confined() {
    static QTemporaryDir product(QStringLiteral("/var/tmp/qh-sandbox-bench-XXXXXX"));
    SandboxPolicy policy;
    policy.writable = {product.path()};
    policy.hidden = CredentialPlaces::under(QDir::homePath(), {product.path() + QStringLiteral("/.browser")});
    std::vector<std::string> argv{Sandbox::_bubblewrapProgram().toStdString()};
    for (const QString &a : Sandbox::bubblewrapArguments(policy, product.path())) argv.push_back(a.toStdString());
    argv.insert(argv.end(), kPlain.begin(), kPlain.end());
    return argv;
}

void BM_PlainShell(benchmark::State &state) {
    for (auto _ : state)
        if (!runOnce(kPlain)) state.SkipWithError("sh -c true failed");
}
BENCHMARK(BM_PlainShell)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SandboxedShell(benchmark::State &state) {
    if (Sandbox::_bubblewrapProgram().isEmpty()) {
        state.SkipWithError("no bwrap on this machine");
        return;
    }
    const std::vector<std::string> argv = confined();
    for (auto _ : state)
        if (!runOnce(argv)) {
            state.SkipWithError("bwrap cannot run here");
            break;
        }
}
BENCHMARK(BM_SandboxedShell)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
