#pragma once
#include <QString>
#include <atomic>
#include <memory>
#include <thread>

// A TCP relay on loopback in front of a database, on a thread of its own, that can be frozen as a
// stopped server is: connections are still accepted by the kernel and bytes still sent into
// them, but nothing is answered until thaw(). What a SIGSTOP of the whole cluster does, without
// stopping the cluster the other tests share.
class FreezableProxy {
public:
    // Relays to host:port (the cluster the PG* variables or a URI name).
    FreezableProxy(const QString &host, int port);
    ~FreezableProxy();
    FreezableProxy(const FreezableProxy &) = delete;
    FreezableProxy &operator=(const FreezableProxy &) = delete;

    int port() const { return _port; }
    // `uri` with its host and port replaced by this relay's.
    QString through(const QString &uri) const;
    void freeze() { _frozen = true; }
    void thaw() { _frozen = false; }

private:
    void run();
    QString _host;
    int _upstreamPort;
    int _listener = -1;
    int _port = 0;
    int _wake[2] = {-1, -1};
    std::atomic<bool> _frozen{false};
    std::atomic<bool> _stop{false};
    std::thread _thread;
};
