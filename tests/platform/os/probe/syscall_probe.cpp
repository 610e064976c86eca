// Run inside the sandbox by its tests: tries each system call the sandbox's filter refuses and a
// few that ordinary work needs, each in a child of its own (a call may kill it or change it),
// and prints one line a call: its name, then "ok", the errno's name, or "killed SIG...". The
// arguments are chosen so that the kernel itself answers something other than the filter's
// EPERM where it can (a bad pointer, a flag it rejects), and change nothing when let through.
// Last, "seccomp N": the Seccomp line of /proc/self/status.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/keyctl.h>
#include <linux/userfaultfd.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/personality.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os/sandboxed_sanitizer.h"

extern char **environ;

namespace {

long okOr(long result) { return result < 0 ? -errno : 0; }

void run(const char *name, long (*call)()) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const long r = call();
        ::_exit(r < 0 ? int(-r) : 0);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        std::printf("%s fork-failed\n", name);
    } else if (WIFSIGNALED(status)) {
        std::printf("%s killed SIG%s\n", name, sigabbrev_np(WTERMSIG(status)));
    } else if (WEXITSTATUS(status) == 0) {
        std::printf("%s ok\n", name);
    } else {
        const char *error = strerrorname_np(WEXITSTATUS(status));
        std::printf("%s %s\n", name, error ? error : "unknown");
    }
}

void *nothing(void *) { return nullptr; }

} // namespace

int main() {
    run("ptrace", [] { return okOr(::syscall(SYS_ptrace, 3 /* PTRACE_PEEKUSER */, ::getppid(), 0, 0)); });
    run("keyctl", [] { return okOr(::syscall(SYS_keyctl, KEYCTL_GET_KEYRING_ID, KEY_SPEC_SESSION_KEYRING, 0)); });
    run("add_key", [] { return okOr(::syscall(SYS_add_key, "user", "qh-probe", "x", 1, KEY_SPEC_PROCESS_KEYRING)); });
    run("request_key", [] { return okOr(::syscall(SYS_request_key, "user", "qh-probe-none", nullptr, 0)); });
    run("bpf", [] { return okOr(::syscall(SYS_bpf, 9999, nullptr, 0)); });
    run("userfaultfd", [] { return okOr(::syscall(SYS_userfaultfd, O_CLOEXEC | UFFD_USER_MODE_ONLY)); });
    run("perf_event_open", [] { return okOr(::syscall(SYS_perf_event_open, nullptr, 0, -1, -1, 0)); });
    run("io_uring_setup", [] { return okOr(::syscall(SYS_io_uring_setup, 1, nullptr)); });
    run("io_uring_enter", [] { return okOr(::syscall(SYS_io_uring_enter, -1, 0, 0, 0, nullptr, 0)); });
    run("io_uring_register", [] { return okOr(::syscall(SYS_io_uring_register, -1, 0, nullptr, 0)); });
    // A real user and mount namespace, which only a process that sandboxes its own may make.
    run("unshare-user-mount", [] { return okOr(::unshare(CLONE_NEWUSER | CLONE_NEWNS)); });
    // A flag unshare rejects beside each: the kernel's answer is EINVAL.
    run("unshare-user", [] { return okOr(::unshare(CLONE_NEWUSER | 0x1)); });
    run("unshare-mount", [] { return okOr(::unshare(CLONE_NEWNS | 0x1)); });
    // CLONE_FS with a new namespace is EINVAL to the kernel: no child is made.
    run("clone-user", [] { return okOr(::syscall(SYS_clone, CLONE_NEWUSER | CLONE_FS, 0, 0, 0, 0)); });
    run("clone-mount", [] { return okOr(::syscall(SYS_clone, CLONE_NEWNS | CLONE_FS, 0, 0, 0, 0)); });
    run("clone3", [] { return okOr(::syscall(SYS_clone3, nullptr, 0)); });
    run("mount", [] {
        return okOr(::syscall(SYS_mount, reinterpret_cast<char *>(1), reinterpret_cast<char *>(1),
                              reinterpret_cast<char *>(1), 0, nullptr));
    });
    run("umount2", [] { return okOr(::syscall(SYS_umount2, "/", 0x80000000)); });
    run("pivot_root", [] { return okOr(::syscall(SYS_pivot_root, "/", "/")); });
    run("open_tree", [] { return okOr(::syscall(SYS_open_tree, -1, "", 0xffffffffu)); });
    run("kexec_load", [] { return okOr(::syscall(SYS_kexec_load, 0, 0, nullptr, 0)); });
    run("init_module", [] { return okOr(::syscall(SYS_init_module, nullptr, 0, "")); });
    run("finit_module", [] { return okOr(::syscall(SYS_finit_module, -1, "", 0)); });
    run("delete_module", [] { return okOr(::syscall(SYS_delete_module, "qh_probe_none", 0)); });
    run("open_by_handle_at", [] { return okOr(::syscall(SYS_open_by_handle_at, -1, nullptr, 0)); });
    run("setns", [] { return okOr(::syscall(SYS_setns, -1, 0)); });
    run("personality-bsd", [] { return okOr(::syscall(SYS_personality, 0x0006 /* PER_BSD */)); });
    run("personality-no-aslr", [] { return okOr(::syscall(SYS_personality, ADDR_NO_RANDOMIZE)); });
    run("tiocsti", [] {
        const char c = 'x';
        return okOr(::ioctl(0, TIOCSTI, &c));
    });
#if defined(__x86_64__)
    // getpid through the x32 and the i386 entries: another architecture's calls.
    run("x32", [] { return okOr(::syscall(0x40000000 | SYS_getpid)); });
    run("i386", [] {
        long r;
        asm volatile("int $0x80" : "=a"(r) : "a"(20L) : "memory", "r8", "r9", "r10", "r11");
        return r < 0 ? r : 0L;
    });
#endif

    // What ordinary work needs.
    run("personality-query", [] { return okOr(::syscall(SYS_personality, 0xffffffffUL)); });
    run("personality-default", [] { return okOr(::syscall(SYS_personality, 0)); });
    run("thread", [] {
        pthread_t thread;
        if (const int e = ::pthread_create(&thread, nullptr, nothing, nullptr)) return long(-e);
        return long(-::pthread_join(thread, nullptr));
    });
    run("spawn", [] {
        pid_t child;
        char program[] = "/bin/true";
        char *argv[] = {program, nullptr};
        if (const int e = ::posix_spawn(&child, program, nullptr, nullptr, argv, environ)) return long(-e);
        int status = 0;
        if (::waitpid(child, &status, 0) != child) return okOr(-1);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0L : long(-ECHILD);
    });
    run("pipe", [] {
        int ends[2];
        if (::pipe(ends) != 0) return okOr(-1);
        char got = 0;
        const bool through = ::write(ends[1], "x", 1) == 1 && ::read(ends[0], &got, 1) == 1 && got == 'x';
        return through ? 0L : long(-EIO);
    });
    run("socketpair", [] {
        int ends[2];
        return okOr(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends));
    });

    std::FILE *status = std::fopen("/proc/self/status", "r");
    char line[256];
    while (status && std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "Seccomp:", 8) == 0) std::printf("seccomp %d\n", std::atoi(line + 8));
    if (status) std::fclose(status);
    return 0;
}
