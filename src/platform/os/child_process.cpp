#include "platform/os/child_process.h"

#include <QProcess>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#if defined(Q_OS_LINUX)
#include <sys/prctl.h>
#include <sys/syscall.h>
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

namespace {

// A detached start copies every descriptor not marked close-on-exec (the start takes no
// modifier here), so the marks are set in this process: the ones it inherited unmarked from
// whoever started it, the ones it never hands on on purpose.
void markInheritedCloseOnExec() {
#if defined(Q_OS_LINUX) && defined(SYS_close_range)
    constexpr unsigned closeRangeCloexec = 1U << 2;  // CLOSE_RANGE_CLOEXEC
    if (::syscall(SYS_close_range, 3U, ~0U, closeRangeCloexec) == 0) return;
#endif
    rlimit limit{};
    const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                            ? std::min<rlim_t>(limit.rlim_cur, 65536)
                            : 1024;
    for (int fd = 3; fd < int(last); ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

} // namespace

bool startOnItsOwn(QProcess &process, qint64 *pid, const QString &errorFile) {
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(errorFile.isEmpty() ? QProcess::nullDevice() : errorFile);
    markInheritedCloseOnExec();
    return process.startDetached(pid);
}

ParentWatch::ParentWatch(long long parent) : _parent(parent), _child(parent > 0 && ::getppid() == pid_t(parent)) {}

bool ParentWatch::parentAlive() const {
    if (_parent <= 0) return true;
    if (_child) return ::getppid() == pid_t(_parent);
    return !(::kill(pid_t(_parent), 0) != 0 && errno == ESRCH);
}

} // namespace qh::platform
