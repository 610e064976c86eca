/*
 * Finds this process's connected sockets by walking /proc/self/fd and matching the ports at both
 * ends, then returns, shuts down or polls them. The descriptors are borrowed: nothing here closes
 * one, and a number is good only while its owner keeps it open.
 */
#include "platform/net/server_sockets.h"

#include <QDir>
#include <QStringList>
#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace qh::platform::net {

namespace {

// Ports are stored in network byte order, hence ntohs. Other families, such as Unix sockets, give
// -1 and so match no real port.
int portOfAddress(const sockaddr_storage &address) {
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    return -1;
}

// Calls fn for every connected socket of this process on localPort (from remotePort, if given)
// until it answers false.
void forEachConnection(int localPort, int remotePort, const std::function<bool(int)> &fn) {
    // The entries of sockets are links to names that do not exist as files, and QDir lists such
    // links only with the System filter.
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString &name : fds) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        if (!ok) continue;
        sockaddr_storage local{}, peer{};
        socklen_t localLen = sizeof local, peerLen = sizeof peer;
        // Fails for descriptors that are not sockets, such as files and pipes, and for those
        // closed since the listing.
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLen) != 0) continue;
        if (portOfAddress(local) != localPort) continue;
        // A listening socket has the same local port but no peer, so it drops out here and
        // shutdownConnections leaves it listening.
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLen) != 0) continue;
        if (remotePort >= 0 && portOfAddress(peer) != remotePort) continue;
        if (!fn(fd)) return;
    }
}

} // namespace

int connectionSocket(int localPort, int remotePort) {
    int found = -1;
    forEachConnection(localPort, remotePort, [&](int fd) {
        // Stops the walk at the first match.
        found = fd;
        return false;
    });
    return found;
}

void shutdownConnections(int localPort, int remotePort) {
    forEachConnection(localPort, remotePort, [](int fd) {
        ::shutdown(fd, SHUT_RDWR);
        return true;
    });
}

bool peerHungUp(int fd) {
    if (fd < 0) return false;
    pollfd p{fd, POLLRDHUP, 0};
    // The zero timeout makes this a look, not a wait. POLLHUP and POLLERR are reported without
    // being asked for; a failed poll gives -1 and counts as not hung up.
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

} // namespace qh::platform::net
