// quarnhold-sandbox: lets a sandbox made ahead run the command it is handed, and ends the
// pasta servers of the sandboxes' networks when the app goes.
//
//   quarnhold-sandbox serve FD          inside a waiting sandbox: takes one command on the
//                                       socket FD and runs it, then says how it ended
//   quarnhold-sandbox run FD PROGRAM... outside, in the command's place: hands PROGRAM, its
//                                       arguments, this environment and descriptors 0-2 over,
//                                       then exits as bubblewrap would have
//   quarnhold-sandbox reap              beside the app: keeps the pid files of the pasta
//                                       servers it names on standard input ("+FILE" while
//                                       one runs, "-FILE" once it ended) and ends those
//                                       still named when the app goes, however it goes
//
// The socket is a private pair the app made for this one sandbox; the command itself never
// holds it. When "run" goes (killed, or its caller's group stopped), "serve" sees the socket
// close and kills everything in its sandbox, as bubblewrap's end would have.
//
// It touches nothing but the C library, so that it starts in well under a millisecond.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os/sandboxed_sanitizer.h"

extern char **environ;

namespace {

constexpr std::uint64_t kMaxRequest = 64u << 20;

// How the command ended, as "run" reports it.
struct Ending {
    std::int32_t signal;  // 0: it exited
    std::int32_t code;
};

bool parseFd(const char *text, int &fd) {
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 3 || value > 1 << 20) return false;
    fd = int(value);
    return true;
}

bool writeAll(int fd, const char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool readAll(int fd, char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

void say(const char *first, const char *second = nullptr, const char *third = nullptr) {
    std::fprintf(stderr, "%s%s%s\n", first, second ? second : "", third ? third : "");
}

// The request's first part: its length, with room for descriptors 0-2 beside it.
struct Head {
    std::uint64_t length = 0;
    iovec iov{&length, sizeof length};
    alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))] = {};
    msghdr message{};
    Head() {
        message.msg_iov = &iov;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    Head(const Head &) = delete;
    Head &operator=(const Head &) = delete;
};

// The request: its length, with descriptors 0-2 attached, then argc, envc and the strings.
int run(int socket, int argc, char **argv) {
    std::size_t envc = 0;
    while (environ && environ[envc]) ++envc;
    std::size_t size = 2 * sizeof(std::uint32_t);
    for (int i = 0; i < argc; ++i) size += std::strlen(argv[i]) + 1;
    for (std::size_t i = 0; i < envc; ++i) size += std::strlen(environ[i]) + 1;
    if (size > kMaxRequest) {
        say("quarnhold-sandbox: the command and its environment are too large");
        return 126;
    }
    char *request = static_cast<char *>(std::malloc(size));
    if (!request) return 126;
    char *at = request;
    const std::uint32_t counts[2] = {std::uint32_t(argc), std::uint32_t(envc)};
    std::memcpy(at, counts, sizeof counts);
    at += sizeof counts;
    const auto append = [&at](const char *text) {
        const std::size_t n = std::strlen(text) + 1;
        std::memcpy(at, text, n);
        at += n;
    };
    for (int i = 0; i < argc; ++i) append(argv[i]);
    for (std::size_t i = 0; i < envc; ++i) append(environ[i]);

    Head head;
    head.length = size;
    cmsghdr *cmsg = CMSG_FIRSTHDR(&head.message);
    cmsg->cmsg_level = SOL_SOCKET;
    cmsg->cmsg_type = SCM_RIGHTS;
    cmsg->cmsg_len = CMSG_LEN(3 * sizeof(int));
    const int standard[3] = {0, 1, 2};
    std::memcpy(CMSG_DATA(cmsg), standard, sizeof standard);
    ssize_t sent;
    do sent = ::sendmsg(socket, &head.message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    const bool handed = sent == ssize_t(sizeof head.length) && writeAll(socket, request, size);
    std::free(request);

    Ending ending{};
    if (!handed || !readAll(socket, reinterpret_cast<char *>(&ending), sizeof ending)) {
        say("bwrap: the sandbox made for this command ended before it ran");
        return 1;
    }
    if (ending.signal == 0) return ending.code & 0xff;
    // As bubblewrap reports a command killed by a signal.
    return 128 + ending.signal;
}

int serve(int socket) {
    ::fcntl(socket, F_SETFD, FD_CLOEXEC);
    Head head;
    const std::uint64_t &length = head.length;
    ssize_t got;
    do got = ::recvmsg(socket, &head.message, MSG_CMSG_CLOEXEC | MSG_WAITALL);
    while (got < 0 && errno == EINTR);
    // Nothing came: the app let this sandbox go unused.
    if (got == 0) return 0;
    int given[3] = {-1, -1, -1};
    const cmsghdr *cmsg = CMSG_FIRSTHDR(&head.message);
    if (got != ssize_t(sizeof length) || !cmsg || cmsg->cmsg_level != SOL_SOCKET || cmsg->cmsg_type != SCM_RIGHTS ||
        cmsg->cmsg_len != CMSG_LEN(3 * sizeof(int)) || length < 2 * sizeof(std::uint32_t) || length > kMaxRequest)
        return 125;
    std::memcpy(given, CMSG_DATA(cmsg), sizeof given);

    char *request = static_cast<char *>(std::malloc(length + 1));
    if (!request || !readAll(socket, request, length)) return 125;
    request[length] = '\0';
    std::uint32_t counts[2];
    std::memcpy(counts, request, sizeof counts);
    if (counts[0] == 0 || counts[0] > length || counts[1] > length) return 125;
    char **args = static_cast<char **>(std::calloc(counts[0] + 1, sizeof(char *)));
    char **env = static_cast<char **>(std::calloc(counts[1] + 1, sizeof(char *)));
    if (!args || !env) return 125;
    char *at = request + sizeof counts;
    char *const end = request + length;
    for (std::uint32_t i = 0; i < counts[0] + counts[1]; ++i) {
        if (at >= end) return 125;
        (i < counts[0] ? args[i] : env[i - counts[0]]) = at;
        at += std::strlen(at) + 1;
    }

    // The command's end comes as SIGCHLD on a descriptor, beside the socket's.
    sigset_t child, before;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child, &before);
    const int ended = ::signalfd(-1, &child, SFD_CLOEXEC);
    if (ended < 0) return 125;

    const pid_t pid = ::fork();
    if (pid < 0) return 125;
    if (pid == 0) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        for (int i = 0; i < 3; ++i)
            if (::dup2(given[i], i) < 0) ::_exit(126);
        environ = env;
        ::execvp(args[0], args);
        // bubblewrap's own words, which callers already know.
        std::fprintf(stderr, "bwrap: execvp %s: %s\n", args[0], std::strerror(errno));
        ::_exit(1);
    }
    for (const int fd : given) ::close(fd);

    pollfd watched[2] = {{ended, POLLIN, 0}, {socket, POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watched[0].revents & POLLIN) {
            signalfd_siginfo info;
            (void)!::read(ended, &info, sizeof info);
            int status = 0;
            const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
            if (reaped != pid) continue;
            Ending ending{WIFSIGNALED(status) ? WTERMSIG(status) : 0, WIFEXITED(status) ? WEXITSTATUS(status) : 0};
            (void)writeAll(socket, reinterpret_cast<const char *>(&ending), sizeof ending);
            return 0;
        }
        // The socket closed, or something came that never should: the caller is gone.
        if (watched[1].revents) break;
    }
    ::kill(-1, SIGKILL);
    return 137;
}

// A pasta server is ended only while its command line names its pid file, so that a pid
// used again is left alone.
void endPastaOf(const char *pidFile) {
    char text[32] = {};
    const int file = ::open(pidFile, O_RDONLY | O_CLOEXEC);
    if (file < 0) return;
    const ssize_t n = ::read(file, text, sizeof text - 1);
    ::close(file);
    char *end = nullptr;
    const long pid = n > 0 ? std::strtol(text, &end, 10) : 0;
    if (pid <= 1) return;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/cmdline", pid);
    const int cmdline = ::open(path, O_RDONLY | O_CLOEXEC);
    if (cmdline < 0) return;
    static char line[1 << 16];
    const ssize_t got = ::read(cmdline, line, sizeof line);
    ::close(cmdline);
    const std::size_t wanted = std::strlen(pidFile);
    for (ssize_t at = 0; got > 0 && at + ssize_t(wanted) <= got; at += ssize_t(std::strlen(line + at)) + 1) {
        if (std::strcmp(line + at, pidFile) == 0) {
            ::kill(pid_t(pid), SIGTERM);
            return;
        }
    }
}

int reap() {
    // A terminal's Ctrl-C or hang-up reaches the app's whole group: this one must outlive it.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    constexpr std::size_t kMost = 256;
    static char names[kMost][4096];
    std::size_t count = 0;
    static char line[4100];
    while (std::fgets(line, sizeof line, stdin)) {
        const std::size_t n = std::strcspn(line, "\n");
        line[n] = '\0';
        if (n < 2 || n >= sizeof names[0]) continue;
        const char *name = line + 1;
        if (line[0] == '+' && count < kMost) {
            std::memcpy(names[count++], name, n);
        } else if (line[0] == '-') {
            for (std::size_t i = 0; i < count; ++i) {
                if (std::strcmp(names[i], name) != 0) continue;
                std::memcpy(names[i], names[--count], sizeof names[i]);
                break;
            }
        }
    }
    for (std::size_t i = 0; i < count; ++i) endPastaOf(names[i]);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    int fd = -1;
    if (argc >= 3 && std::strcmp(argv[1], "serve") == 0 && parseFd(argv[2], fd)) return serve(fd);
    if (argc >= 4 && std::strcmp(argv[1], "run") == 0 && parseFd(argv[2], fd)) return run(fd, argc - 3, argv + 3);
    if (argc == 2 && std::strcmp(argv[1], "reap") == 0) return reap();
    say("usage: quarnhold-sandbox serve FD | run FD PROGRAM [ARGUMENT...] | reap");
    return 2;
}
