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

private:
    quint16 _target;
    bool _silent = false;
    QTcpServer _listener;
};

} // namespace qh::test
