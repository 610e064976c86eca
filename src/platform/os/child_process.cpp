#include "platform/os/child_process.h"
#include "platform/os/sandbox.h"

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
        // No descriptor of ours crosses (a browser's DevTools pipe, a socket it could hold open).
        os::Sandbox::_keepOnlyStandardDescriptors({});
    });
#endif
}

void endChild(QProcess &process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(1000);
    }
}

bool startOnItsOwn(QProcess &process, qint64 *pid, const QString &errorFile) {
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(errorFile.isEmpty() ? QProcess::nullDevice() : errorFile);
    // A detached start copies every descriptor not marked close-on-exec (it takes no modifier),
    // so the marks are set in this process: the ones it inherited unmarked from whoever
    // started it, the ones it never hands on on purpose.
    os::Sandbox::_keepOnlyStandardDescriptors({});
    return process.startDetached(pid);
}

ParentWatch::ParentWatch(long long parent) : _parent(parent), _child(parent > 0 && ::getppid() == pid_t(parent)) {}

bool ParentWatch::parentAlive() const {
    if (_parent <= 0) return true;
    if (_child) return ::getppid() == pid_t(_parent);
    return !(::kill(pid_t(_parent), 0) != 0 && errno == ESRCH);
}

} // namespace qh::platform
