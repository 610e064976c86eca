#pragma once
#include <QAbstractSocket>
#include <QMetaObject>
#include <QWebSocket>

namespace qh::test {

// A computer that stops (SIGSTOP) as its stream sees it: nothing more is read from its
// connection, pings included, until it resumes and reads what waited.
inline void stopReading(QWebSocket &socket) {
    for (QAbstractSocket *tcp : socket.findChildren<QAbstractSocket *>()) {
        tcp->setReadBufferSize(1);
        tcp->blockSignals(true);
    }
}

inline void resumeReading(QWebSocket &socket) {
    for (QAbstractSocket *tcp : socket.findChildren<QAbstractSocket *>()) {
        tcp->blockSignals(false);
        tcp->setReadBufferSize(0);
        QMetaObject::invokeMethod(tcp, "readyRead", Qt::QueuedConnection);
    }
}

} // namespace qh::test
