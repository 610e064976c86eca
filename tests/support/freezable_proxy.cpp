/*
 * Relays TCP connections from a loopback port to an upstream server, reached over TCP or a Unix
 * socket, with a poll loop on one background thread. The constructor opens the listener and learns
 * its port before it starts that thread. The loop maps each descriptor of a connection to its
 * partner and copies what one side sends to the other. Other threads reach the loop through two
 * atomic flags and a pipe. The destructor joins the thread before it closes the descriptors the
 * loop polls.
 */
#include "freezable_proxy.h"

#include <QUrl>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <vector>

namespace {

int connectTo(const QString &host, int port) {
    if (host.startsWith(QLatin1Char('/'))) {
        // A socket folder, as libpq takes PGHOST.
        const QByteArray path = (host + QStringLiteral("/.s.PGSQL.%1").arg(port)).toUtf8();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Host /tmp with port 5432 gives /tmp/.s.PGSQL.5432. A path that fills sun_path is
        // refused, as the zeroed struct must keep a byte for the closing NUL.
        if (size_t(path.size()) >= sizeof address.sun_path) return -1;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found) != 0) return -1;
    int fd = -1;
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

} // namespace

FreezableProxy::FreezableProxy(const QString &host, int port) : _host(host.isEmpty() ? QStringLiteral("localhost") : host), _upstreamPort(port) {
    _listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(_listener, 64);
    // The address was bound with port 0, so the kernel chose a free port, read back here.
    socklen_t length = sizeof address;
    ::getsockname(_listener, reinterpret_cast<sockaddr *>(&address), &length);
    _port = ntohs(address.sin_port);
    if (::pipe(_wake) != 0) _wake[0] = _wake[1] = -1;
    _thread = std::thread([this] { run(); });
}

FreezableProxy::~FreezableProxy() {
    _stop = true;
    // If this write fails, the 50 ms poll timeout still lets the loop see _stop.
    if (_wake[1] >= 0) (void)!::write(_wake[1], "x", 1);
    if (_thread.joinable()) _thread.join();
    ::close(_listener);
    ::close(_wake[0]);
    ::close(_wake[1]);
}

QString FreezableProxy::through(const QString &uri) const {
    QUrl url(uri);
    // The listener is bound to IPv4 loopback alone, and localhost could resolve to ::1.
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(_port);
    return url.toString();
}

void FreezableProxy::run() {
    std::map<int, int> peer;  // each side of a relayed connection to the other
    while (!_stop) {
        std::vector<pollfd> fds;
        fds.push_back({_wake[0], POLLIN, 0});
        // Frozen: nothing is accepted or read, as from a stopped process (the kernel still queues).
        if (!_frozen) {
            // Ahead of the relayed connections, so a round accepts before it closes anything and a
            // new connection cannot take a number that a later entry of fds still names.
            fds.push_back({_listener, POLLIN, 0});
            for (const auto &[fd, other] : peer) fds.push_back({fd, POLLIN, 0});
        }
        ::poll(fds.data(), fds.size(), 50);
        // A freeze that came during the poll drops this round; the unread bytes stay queued and
        // are reported again after thaw().
        if (_frozen) continue;
        for (const pollfd &p : fds) {
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR)) || p.fd == _wake[0]) continue;
            if (p.fd == _listener) {
                const int client = ::accept(_listener, nullptr, nullptr);
                if (client < 0) continue;
                const int upstream = connectTo(_host, _upstreamPort);
                if (upstream < 0) {
                    ::close(client);
                    continue;
                }
                peer[client] = upstream;
                peer[upstream] = client;
                continue;
            }
            auto it = peer.find(p.fd);
            // An earlier entry of this round may have closed this descriptor as its partner.
            if (it == peer.end()) continue;
            char buffer[65536];
            const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
            bool closed = n <= 0;
            for (ssize_t sent = 0; !closed && sent < n;) {
                const ssize_t w = ::write(it->second, buffer + sent, size_t(n - sent));
                if (w <= 0) closed = true;
                else sent += w;
            }
            if (closed) {
                const int other = it->second;
                ::close(p.fd);
                ::close(other);
                peer.erase(p.fd);
                peer.erase(other);
            }
        }
    }
    // Both sides of a connection are keys, so closing the keys closes each descriptor once.
    for (const auto &[fd, other] : peer) ::close(fd);
}
