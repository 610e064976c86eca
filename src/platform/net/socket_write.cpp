#include "platform/net/socket_write.h"

#include <QIODevice>
#include <algorithm>
#include <QTcpSocket>
#include <cerrno>
#include <sys/socket.h>

namespace qh::platform::net {

void writeNow(QTcpSocket &socket, QByteArrayView bytes) {
    qsizetype sent = 0;
    // Only the plain socket: a subclass (TLS) frames its bytes itself.
    const bool direct = socket.metaObject() == &QTcpSocket::staticMetaObject && socket.state() == QAbstractSocket::ConnectedState
                        && socket.isWritable() && socket.bytesToWrite() == 0 && socket.socketDescriptor() >= 0;
    if (direct) {
        const int fd = int(socket.socketDescriptor());
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) sent += n;
            else if (n < 0 && errno == EINTR) continue;
            // Full, or failed: the socket's own write meets the same state and reports it.
            else break;
        }
    }
    if (sent < bytes.size()) socket.write(bytes.data() + sent, bytes.size() - sent);
}

QByteArray readHeld(QIODevice &device, qint64 max) {
    const qint64 held = device.bytesAvailable();
    const qint64 take = max < 0 ? held : std::min(held, max);
    if (take <= 0) return {};
    QByteArray out(qsizetype(take), Qt::Uninitialized);
    const qint64 got = device.read(out.data(), take);
    out.resize(qsizetype(std::max<qint64>(got, 0)));
    return out;
}

} // namespace qh::platform::net
