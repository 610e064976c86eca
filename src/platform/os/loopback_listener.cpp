/*
 * Finds the single TCP socket that would receive a loopback connection on a port, and tells
 * whether a given process holds it. on() asks the kernel over netlink for each address family and
 * falls back to the text tables, read by inTables(), if either request fails. Both ways apply the
 * same address test and accept exactly one listener with a nonzero inode. That inode is what
 * heldBy() looks for among a process's descriptors.
 */
#include "platform/os/loopback_listener.h"

#include <QFile>
#include <QHostAddress>
#include <QList>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qh::platform::os {

namespace {

// The state column is hexadecimal: 0A is 10, TCP_LISTEN.
constexpr char kListen[] = "0A";

// An unreadable file gives empty text, which collect() takes as a table without listeners.
QByteArray readAll(const char *path) {
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The kernel prints each 32-bit word of the address in this machine's byte order.
bool wordBytes(const QByteArray &hex, int word, quint8 *out) {
    bool ok = false;
    // Copying the parsed number back to memory restores network order. On a little-endian machine
    // "0100007F" becomes 0x0100007F, stored as 7F 00 00 01, which is 127.0.0.1.
    const quint32 value = hex.mid(word * 8, 8).toUInt(&ok, 16);
    if (!ok) return false;
    std::memcpy(out, &value, 4);
    return true;
}

// Whether a listener bound to this address (network byte order, 4 or 16 bytes) takes loopback.
bool bytesTakeLoopback(const quint8 *bytes, int family) {
    if (family == AF_INET) {
        const quint32 any = 0;
        return bytes[0] == 127 || std::memcmp(bytes, &any, 4) == 0;
    }
    const quint8 zero[16] = {};
    if (std::memcmp(bytes, zero, 16) == 0) return true;
    return QHostAddress(bytes).isLoopback();
}

// Whether a connection to loopback could reach a socket bound here: loopback itself or any address.
bool takesLoopback(const QByteArray &hex) {
    // Eight digits are one IPv4 word, 32 are the four words of an IPv6 address; another length is
    // no address.
    if (hex.size() != 8 && hex.size() != 32) return false;
    quint8 bytes[16] = {};
    for (int w = 0; w < hex.size() / 8; ++w)
        if (!wordBytes(hex, w, bytes + 4 * w)) return false;
    return bytesTakeLoopback(bytes, hex.size() == 8 ? AF_INET : AF_INET6);
}

// Adds the table's listeners on the port.
void collect(const QByteArray &table, quint16 port, QList<LoopbackListener> &found) {
    const QList<QByteArray> lines = table.split('\n');
    // Row 0 is the heading. The columns are padded with spaces, so each row is simplified before
    // it is split; then 1 is the local address and port, 3 the state, 7 the uid and 9 the inode.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].simplified().split(' ');
        if (f.size() < 10 || f[3] != kListen) continue;
        const qsizetype colon = f[1].lastIndexOf(':');
        if (colon < 0) continue;
        bool ok = false;
        // The port is hexadecimal, so "1F90" is 8080. Text that does not parse yields 0, which is
        // why `ok` is checked as well.
        if (f[1].mid(colon + 1).toUInt(&ok, 16) != port || !ok) continue;
        if (!takesLoopback(f[1].left(colon))) continue;
        LoopbackListener l;
        bool uidOk = false, inodeOk = false;
        l.uid = f[7].toUInt(&uidOk);
        l.inode = f[9].toULongLong(&inodeOk);
        if (uidOk && inodeOk) found << l;
    }
}

// The kernel's listening sockets of one family on the port, asked over sock_diag. Reading
// /proc/net/tcp walks every bucket of the connection table whether it holds anything or not
// (10–20 ms on a large machine, on the asking thread); asked for listeners alone the kernel
// walks only its listening table. False when the kernel could not be asked.
bool askKernel(int family, quint16 port, QList<LoopbackListener> &found) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return false;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // A dump request is answered with a series of messages, ended by NLMSG_DONE.
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = quint8(family);
    ask.request.sdiag_protocol = IPPROTO_TCP;
    // A bit mask indexed by state: TCP_LISTEN is 10, so this is 0x400. The request names no port;
    // the loop below picks out the wanted one.
    ask.request.idiag_states = 1u << TCP_LISTEN;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool done = false, ok = ::sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) == sizeof ask;
    alignas(nlmsghdr) char buffer[16384];
    // The answer may take several datagrams, so reading goes on until the end mark or a failure.
    while (ok && !done) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ok = false;
            break;
        }
        int left = int(n);
        for (auto *h = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE) {
                done = true;
                break;
            }
            // An error reply, or a message too short to hold an inet_diag_msg, ends the whole
            // request before the cast below could read past it.
            if (h->nlmsg_type == NLMSG_ERROR || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                ok = false;
                break;
            }
            const auto *m = static_cast<const inet_diag_msg *>(NLMSG_DATA(h));
            if (m->idiag_state != TCP_LISTEN || ntohs(m->id.idiag_sport) != port) continue;
            if (!bytesTakeLoopback(reinterpret_cast<const quint8 *>(m->id.idiag_src), family)) continue;
            LoopbackListener l;
            l.uid = m->idiag_uid;
            l.inode = m->idiag_inode;
            found << l;
        }
    }
    ::close(fd);
    // A dump without its end mark is a failure even if it found something: a second listener might
    // be in the part that never came.
    return ok && done;
}

} // namespace

std::optional<LoopbackListener> LoopbackListener::inTables(const QByteArray &tcp, const QByteArray &tcp6, quint16 port) {
    QList<LoopbackListener> found;
    collect(tcp, port, found);
    collect(tcp6, port, found);
    if (found.size() != 1 || found.first().inode == 0) return std::nullopt;
    return found.first();
}

std::optional<LoopbackListener> LoopbackListener::on(quint16 port) {
    QList<LoopbackListener> found;
    // Whatever the first request put in `found` is dropped here; inTables() starts its own list,
    // so a socket is not counted twice.
    if (!askKernel(AF_INET, port, found) || !askKernel(AF_INET6, port, found))
        return inTables(readAll("/proc/net/tcp"), readAll("/proc/net/tcp6"), port);
    if (found.size() != 1 || found.first().inode == 0) return std::nullopt;
    return found.first();
}

// Reads the links in /proc/<pid>/fd, where a socket shows as "socket:[12345]" with its inode. A
// folder that cannot be opened, because the process is gone or belongs to someone else, gives
// false.
bool LoopbackListener::heldBy(qint64 pid, quint64 inode) {
    if (pid <= 0 || inode == 0) return false;
    const QByteArray folder = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR *dir = ::opendir(folder.constData());
    if (!dir) return false;
    const QByteArray want = "socket:[" + QByteArray::number(inode) + ']';
    bool held = false;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        char target[64];
        const QByteArray link = folder + '/' + entry->d_name;
        const ssize_t n = ::readlink(link.constData(), target, sizeof target);
        // readlink adds no terminator, so length and bytes are compared. The wanted text is at
        // most 29 bytes (8, up to 20 digits, 1), so a longer target cut off at 64 cannot match,
        // nor can a failed read's -1.
        if (n == want.size() && std::memcmp(target, want.constData(), size_t(n)) == 0) {
            held = true;
            break;
        }
    }
    ::closedir(dir);
    return held;
}

} // namespace qh::platform::os
