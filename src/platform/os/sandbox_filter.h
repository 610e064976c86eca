#pragma once
#include <QByteArray>
#include <QStringList>

#include "platform/os/unique_fd.h"

namespace qh::platform::os {

// The system calls no process the agent starts may make, as a seccomp BPF program compiled by
// libseccomp (opened at the first sandboxed process) for this machine's own architecture: a
// call through another entry (i386, x32) kills the process. Refused with EPERM: ptrace (of
// anything: the filter cannot tell whose pid it is, and its own PID namespace shows it no
// other), the kernel keyrings (keyctl, add_key, request_key), bpf, userfaultfd,
// perf_event_open, io_uring, kexec, kernel modules, open_by_handle_at, setns, a personality
// other than the default (a query still answers), pushing keys into a terminal (TIOCSTI,
// TIOCLINUX), and new user or mount namespaces (unshare, clone) with mount, umount2,
// pivot_root and the new mount calls; clone3 answers ENOSYS, since its flags lie in memory the
// filter cannot read, and the C library falls back to clone. A process that sandboxes what it
// runs itself (SandboxPolicy::ownSandbox) keeps the namespaces and mounts, nothing else.
//
// Unix sockets stay open: the filter cannot read the path a connect names (it sees only the
// pointer), and refusing the family would break what ordinary tools do with it. What they may
// reach is the mount namespace's part: the private /tmp and the hidden $XDG_RUNTIME_DIR (the
// session bus, the agents' sockets), with abstract sockets left in the host's network namespace.
class SandboxFilter {
public:
    SandboxFilter() = delete;

    // The compiled program (struct sock_filter entries); empty where libseccomp is missing or
    // refused the rules (said once in the log). Compiled once per kind and process.
    static QByteArray program(bool ownSandbox);

    // The program in a descriptor of its own, read from its start, close-on-exec, for bwrap's
    // --seccomp (bwrap reads and closes it before the command runs); invalid for an empty one.
    static UniqueFd descriptor(const QByteArray &program);
    // bwrap's options, which end in "--", with "--seccomp fd" added before that end.
    static void addTo(QStringList &arguments, int fd);

    // Loads the program into the calling process, which must have no_new_privs set: in a
    // child before exec (it only makes system calls). False when the kernel refused it.
    static bool load(const QByteArray &program);
};

} // namespace qh::platform::os
