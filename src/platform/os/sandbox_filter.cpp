#include "platform/os/sandbox_filter.h"

#include <QDebug>
#include <array>
#include <cerrno>
#include <initializer_list>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "platform/os/shared_library.h"

namespace qh::platform::os {

namespace {

struct Libseccomp {
    platform::SharedLibrary library{"libseccomp.so.2"};
    decltype(&::seccomp_init) init = nullptr;
    decltype(&::seccomp_release) release = nullptr;
    decltype(&::seccomp_rule_add_array) add = nullptr;
    decltype(&::seccomp_syscall_resolve_name) resolve = nullptr;
    decltype(&::seccomp_export_bpf) exportBpf = nullptr;
    bool ready = false;

    Libseccomp() {
        ready = library.resolve(init, "seccomp_init") && library.resolve(release, "seccomp_release") &&
                library.resolve(add, "seccomp_rule_add_array") &&
                library.resolve(resolve, "seccomp_syscall_resolve_name") &&
                library.resolve(exportBpf, "seccomp_export_bpf");
    }
};

// Calls a confined process has no use for that reach past its sandbox or into the kernel's
// least-trodden code: keyrings shared with the person's session, tracing, kernel extensions.
constexpr std::array kRefused{
    "ptrace",         "keyctl",          "add_key",         "request_key",      "bpf",
    "userfaultfd",    "perf_event_open", "io_uring_setup",  "io_uring_enter",   "io_uring_register",
    "kexec_load",     "kexec_file_load", "init_module",     "finit_module",     "delete_module",
    "open_by_handle_at", "setns"};
// What would build a filesystem view of its own; a process that sandboxes its own commands needs it.
constexpr std::array kMounts{"mount",   "umount2", "pivot_root", "fsopen",    "fsconfig",
                             "fsmount", "fspick",  "move_mount", "open_tree", "mount_setattr"};

// clone's flags argument: the second on s390, the first elsewhere.
#if defined(__s390__) || defined(__s390x__)
constexpr unsigned kCloneFlagsArgument = 1;
#else
constexpr unsigned kCloneFlagsArgument = 0;
#endif

// Argument `argument` with `mask` applied equals `value`.
scmp_arg_cmp masked(unsigned argument, scmp_datum_t mask, scmp_datum_t value) {
    return scmp_arg_cmp{argument, SCMP_CMP_MASKED_EQ, mask, value};
}

QByteArray compile(bool ownSandbox) {
    Libseccomp lib;
    // Both kinds are compiled together: the first says why there is none.
    if (!lib.ready) {
        if (!ownSandbox)
            qDebug().noquote() << "[sandbox] libseccomp cannot be opened (" + lib.library.error() +
                                  "): the agent's commands run without a system-call filter";
        return {};
    }
    // Allowed but for the rules; a call through another architecture's entry (libseccomp's
    // default for one the filter does not name) kills the process.
    const scmp_filter_ctx ctx = lib.init(SCMP_ACT_ALLOW);
    if (!ctx) return {};
    bool ok = true;
    const auto refuse = [&](const char *name, int error, std::initializer_list<scmp_arg_cmp> conditions = {}) {
        const int nr = lib.resolve(name);
        // A call this architecture lacks cannot be made.
        if (nr == __NR_SCMP_ERROR) return;
        if (lib.add(ctx, SCMP_ACT_ERRNO(error), nr, unsigned(conditions.size()), conditions.begin()) != 0) ok = false;
    };
    for (const char *name : kRefused) refuse(name, EPERM);
    refuse("clone3", ENOSYS);
    if (!ownSandbox) {
        for (const char *name : kMounts) refuse(name, EPERM);
        for (const scmp_datum_t flag : {scmp_datum_t(CLONE_NEWUSER), scmp_datum_t(CLONE_NEWNS)}) {
            refuse("unshare", EPERM, {masked(0, flag, flag)});
            refuse("clone", EPERM, {masked(kCloneFlagsArgument, flag, flag)});
        }
    }
    // Any personality but the default (0) and the query (0xffffffff), which the kernel reads as
    // 32 bits. One rule compares an argument once, so: a 32-bit value that is neither all zeros
    // nor all ones has, going round, a set bit followed by a clear one.
    for (unsigned bit = 0; bit < 32; ++bit) {
        const scmp_datum_t set = scmp_datum_t(1) << bit;
        const scmp_datum_t next = scmp_datum_t(1) << ((bit + 1) % 32);
        refuse("personality", EPERM, {masked(0, set | next, set)});
    }
    // Keys pushed into a terminal it shares would run as the person, outside.
    for (const scmp_datum_t request : {scmp_datum_t(TIOCSTI), scmp_datum_t(TIOCLINUX)})
        refuse("ioctl", EPERM, {masked(1, 0xffffffffu, request)});

    QByteArray program;
    const UniqueFd out(::memfd_create("quarnhold-seccomp", MFD_CLOEXEC));
    if (ok && out && lib.exportBpf(ctx, out.get()) == 0) {
        const off_t size = ::lseek(out.get(), 0, SEEK_END);
        if (size > 0 && size % off_t(sizeof(sock_filter)) == 0) {
            program.resize(qsizetype(size));
            if (::pread(out.get(), program.data(), size_t(size), 0) != ssize_t(size)) program.clear();
        }
    }
    lib.release(ctx);
    if (program.isEmpty() && !ownSandbox)
        qDebug().noquote() << "[sandbox] the system-call filter could not be compiled: the agent's commands run "
                              "without it";
    return program;
}

} // namespace

QByteArray SandboxFilter::program(bool ownSandbox) {
    static const QByteArray commands = compile(false);
    static const QByteArray sandboxing = compile(true);
    return ownSandbox ? sandboxing : commands;
}

UniqueFd SandboxFilter::descriptor(const QByteArray &bytes) {
    if (bytes.isEmpty()) return {};
    UniqueFd fd(::memfd_create("quarnhold-seccomp", MFD_CLOEXEC));
    if (!fd) return {};
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        written += n;
    }
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) return {};
    return fd;
}

void SandboxFilter::addTo(QStringList &arguments, int fd) {
    const qsizetype end = arguments.lastIndexOf(QStringLiteral("--"));
    const qsizetype at = end < 0 ? arguments.size() : end;
    arguments.insert(at, QString::number(fd));
    arguments.insert(at, QStringLiteral("--seccomp"));
}

bool SandboxFilter::load(const QByteArray &program) {
    sock_fprog prog{};
    prog.len = static_cast<unsigned short>(program.size() / qsizetype(sizeof(sock_filter)));
    prog.filter = reinterpret_cast<sock_filter *>(const_cast<char *>(program.constData()));
    return prog.len > 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) == 0;
}

} // namespace qh::platform::os
