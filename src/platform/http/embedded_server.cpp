/*
 * Runs a loopback HTTP server whose engine is loaded on the first connection. listen() binds the
 * socket and starts a thread; run() waits there for a client or for the wake descriptor, then
 * creates the engine and serves. stop() wakes that thread, stops the engine if there is one, and
 * joins. The mutex guards `_stopping` and the creation of `_engine`, while `_served` tells stop()
 * that serving is over.
 */
#include "platform/http/embedded_server.h"

#include <QByteArray>
#include <QDebug>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/http/engine.h"
#include "platform/os/shared_library.h"

namespace qh::platform::http {

namespace {

struct ModuleLoad {
    const EngineModule *module = nullptr;
    QString why;
};

// The static is initialised once per process, so all servers share the module, and a failed load
// is remembered with its reason instead of being tried again.
const ModuleLoad &engineModule() {
    static const ModuleLoad found = [] {
        ModuleLoad l;
        if (auto *entry = moduleEntry<const EngineModule *()>(reinterpret_cast<const void *>(&engineModule),
                                                              EngineModuleFile, EngineEntry, l.why))
            l.module = entry();
        return l;
    }();
    return found;
}

// Reusing an address whose old connections sit in TIME_WAIT is fine; sharing a port with a live
// socket (SO_REUSEPORT) is not: another process could take half of the connections.
int listenOn(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Asks the kernel for the real port, which is needed when port 0 let it choose one.
int boundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

} // namespace

EmbeddedServer::EmbeddedServer(ServerConfig config) : _config(std::move(config)) {}

EmbeddedServer::~EmbeddedServer() { stop(); }

int EmbeddedServer::listen(int port) {
    if (_port > 0 || port < 0 || port > 65535) return _port > 0 ? _port : 0;
    const int fd = listenOn(port);
    if (fd < 0) return 0;
    _port = boundPort(fd);
    _wake = ::eventfd(0, EFD_CLOEXEC);
    // Both members go back to their initial values so that a later listen() can try again.
    if (_port == 0 || _wake < 0) {
        ::close(fd);
        if (_wake >= 0) ::close(_wake);
        _wake = -1;
        _port = 0;
        return 0;
    }
    _thread = std::thread([this, fd] { run(fd); });
    return _port;
}

void EmbeddedServer::run(int fd) {
    // Connections wait in the socket's queue while the engine loads.
    pollfd waits[2] = {{fd, POLLIN, 0}, {_wake, POLLIN, 0}};
    // Waits without a timeout; a signal only restarts the wait.
    while (::poll(waits, 2, -1) < 0 && errno == EINTR) {}
    Engine *engine = nullptr;
    {
        // Either stop() takes the lock first and no engine is made, or the engine is stored first
        // and stop() finds it. Loading happens under the lock, so stop() may wait for it.
        std::lock_guard lock(_mutex);
        if (!_stopping && (waits[0].revents & POLLIN)) {
            const ModuleLoad &load = engineModule();
            if (load.module) {
                _engine.reset(load.module->make(_config));
                engine = _engine.get();
            } else {
                qWarning().noquote() << "[http] the HTTP engine did not load, the server on port" << _port
                                     << "refuses its connections:" << load.why;
            }
        }
    }
    if (!engine) {
        ::close(fd);
        _served = true;
        return;
    }
    // Served outside the lock, since stop() needs the lock to reach the engine.
    engine->serve(fd);
    _served = true;
}

void EmbeddedServer::stop() {
    // Makes a repeated stop(), or one before listen(), do nothing; the destructor relies on this.
    if (!_thread.joinable()) return;
    Engine *engine = nullptr;
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(_wake, &one, sizeof(one));
        engine = _engine.get();
    }
    if (engine) {
        // The engine ignores stop() until its loop runs.
        while (!_served && !engine->running()) std::this_thread::yield();
        engine->stop();
    }
    // Join comes first because the thread uses both the engine and `_wake` until it ends.
    _thread.join();
    _engine.reset();
    ::close(_wake);
    _wake = -1;
}

} // namespace qh::platform::http
