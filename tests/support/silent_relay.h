#pragma once
#include <QTcpServer>
#include <QUrl>

namespace qh::test {

// A TCP relay between an app and a server that can go silent, as a network does when the
// server's machine is gone: connections stay open and nothing more comes through either way.
// speak() lets new bytes through again.
class SilentRelay {
public:
    explicit SilentRelay(quint16 target);
    quint16 port() const { return _listener.serverPort(); }
    // The same address with the relay's port.
    QUrl through(QUrl url) const;
    void goSilent() { _silent = true; }
    void speak() { _silent = false; }
    // Bytes passed on since the last reset, towards the target and back from it.
    qint64 bytesToTarget() const { return _toTarget; }
    qint64 bytesFromTarget() const { return _fromTarget; }
    void resetCounts() { _toTarget = _fromTarget = 0; }

private:
    quint16 _target;
    bool _silent = false;
    qint64 _toTarget = 0;
    qint64 _fromTarget = 0;
    QTcpServer _listener;
};

} // namespace qh::test
