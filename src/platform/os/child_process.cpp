#include "platform/os/child_process.h"

#include <QProcess>
#include <cerrno>
#include <csignal>
#include <unistd.h>
#if defined(Q_OS_LINUX)
#include <sys/prctl.h>
#endif

namespace qh::platform {

void endWithThisProcess(QProcess &process) {
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
#if defined(Q_OS_LINUX)
    const pid_t parent = ::getpid();
    // Runs in the forked child before exec: async-signal-safe calls only.
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died before the signal was asked for.
        if (::getppid() != parent) ::_exit(127);
    });
#endif
}

ParentWatch::ParentWatch(long long parent) : _parent(parent), _child(parent > 0 && ::getppid() == pid_t(parent)) {}

bool ParentWatch::parentAlive() const {
    if (_parent <= 0) return true;
    if (_child) return ::getppid() == pid_t(_parent);
    return !(::kill(pid_t(_parent), 0) != 0 && errno == ESRCH);
}

} // namespace qh::platform
