#pragma once
#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace qh::platform::os {

// The one socket that listens on a TCP port of this computer's loopback, as the kernel tells it
// (sock_diag, or /proc/net/tcp and tcp6 where that is refused; this process's network namespace). Proves who is behind a port
// before a secret goes to it: a port's number says nothing about its owner.
class LoopbackListener {
public:
    quint64 inode = 0;
    uint uid = 0;

    // The listener on the port, or none when nothing listens there or more than one socket
    // does (a second one sharing the port would get some of the connections).
    static std::optional<LoopbackListener> on(quint16 port);
    // The same, from the text of the kernel's tables.
    static std::optional<LoopbackListener> inTables(const QByteArray &tcp, const QByteArray &tcp6, quint16 port);
    // True when one of the process's descriptors is this socket.
    static bool heldBy(qint64 pid, quint64 inode);
};

} // namespace qh::platform::os
