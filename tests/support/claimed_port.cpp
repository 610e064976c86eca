#include "claimed_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

namespace qh::test {

namespace {

constexpr int claimSpan = 12000;

// The first port the OS may pick on its own; 32768 when the setting cannot be read.
int ephemeralLow() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0, high = 0;
    if (range >> low >> high && low > 0) return low;
    return 32768;
}

// An abstract socket name is dropped by the kernel when its holder exits, however it exits,
// so a crashed test leaves no claim behind.
int claimByName(int port) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "quarnhold-test-port-%d", port);
    const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Nothing holds the port on any address (a browser left running by an earlier test would).
bool bindable(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(uint16_t(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

} // namespace

ClaimedPort::ClaimedPort() {
    const int top = ephemeralLow();
    const int bottom = top - claimSpan > 1024 ? top - claimSpan : 1024;
    if (top <= bottom) return;
    const int span = top - bottom;
    // Start where this process's id points: claims of processes started together spread out.
    const int start = int(::getpid() % span);
    for (int i = 0; i < span; ++i) {
        const int port = bottom + (start + i) % span;
        const int claim = claimByName(port);
        if (claim < 0) continue;
        if (bindable(port)) {
            _claim = claim;
            _port = port;
            return;
        }
        ::close(claim);
    }
}

ClaimedPort::~ClaimedPort() {
    if (_claim >= 0) ::close(_claim);
}

} // namespace qh::test
