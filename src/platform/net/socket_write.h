#pragma once
#include <QByteArray>
#include <QByteArrayView>

class QIODevice;
class QTcpSocket;

namespace qh::platform::net {

// Writes bytes to a connected plain TCP socket on the calling stack when nothing of an earlier
// write still waits in the socket's own buffer; what the kernel does not take (or every byte,
// when something waits) goes through the socket's buffer as with write(). The order of bytes
// is the same either way. Bytes sent here raise no bytesWritten(): only the buffered rest does.
//
// Qt's buffered write arms the write notice and disarms it after the flush, and each of these
// wakes the event loop; on a kept loopback connection that is most of a small request's cost.
void writeNow(QTcpSocket &socket, QByteArrayView bytes);

// Up to max (all when negative) of the bytes the device already holds, copied into a block of
// their size. A read of exactly what a socket holds would hand over the socket's own 16 KiB
// chunk, which the socket then allocates again for its next bytes; readAll() grows a buffer
// of its own to 32 KiB.
QByteArray readHeld(QIODevice &device, qint64 max = -1);

} // namespace qh::platform::net
