/*
 * Sets up a private X server, session bus and accessibility bus, so tests can read an application
 * through the accessibility interface without touching the desktop they run on. The constructor
 * starts them in order and puts a reason in _missing when something is lacking. After that, python
 * starts a reader script and child starts this test program again, both in the same private
 * environment. Each becomes a Peer whose output lines are collected by waitFor and whose input is
 * written by say. The destructor ends the peers before the buses.
 */
#include "accessibility_bus.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <poll.h>

#include "run_task.h"

using namespace std::chrono_literals;

namespace qh::test {

namespace {

// Returns the first choice that can be found: a path starting with a slash must exist as it
// stands, and a bare name is searched for on the path. An empty result means none was found.
QString program(const QStringList &choices) {
    for (const QString &p : choices)
        if (QString found = p.startsWith(u'/') ? (QFile::exists(p) ? p : QString()) : QStandardPaths::findExecutable(p); !found.isEmpty())
            return found;
    return {};
}

} // namespace

AccessibilityBus::AccessibilityBus() {
    const QString daemon = program({QStringLiteral("dbus-daemon")});
    const QString launcher = program({QStringLiteral("/usr/libexec/at-spi-bus-launcher")});
    // The system's Python carries Debian's pyatspi, which another one on the path may not.
    _python = program({QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")});
    if (daemon.isEmpty() || launcher.isEmpty() || _python.isEmpty()) {
        _missing = QStringLiteral("needs dbus, at-spi2-core and python3");
        return;
    }
    // The import is tried in the very interpreter the readers will use, since having Python does
    // not mean having the module.
    if (QProcess::execute(_python, {QStringLiteral("-c"), QStringLiteral("import pyatspi")}) != 0) {
        _missing = QStringLiteral("needs python3-pyatspi");
        return;
    }
    _x = std::make_unique<OwnXServer>();
    if (_x->display.isEmpty()) {
        _missing = QStringLiteral("needs Xvfb");
        return;
    }
    // Without forking, the daemon stays the process that QProcess started and can be ended later.
    // It prints its address on descriptor 1, the output read below.
    _bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!_bus.waitForStarted() || !waitUntil([&] { return _bus.canReadLine(); }, 10s)) {
        _missing = QStringLiteral("the session bus did not start");
        return;
    }
    _env = QProcessEnvironment::systemEnvironment();
    _env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(_bus.readLine()).trimmed());
    _env.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(_x->display));
    // An inherited address would lead clients to the desktop's own accessibility bus instead of
    // the one started here.
    _env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    _registry.setProcessEnvironment(_env);
    _registry.start(launcher, {QStringLiteral("--launch-immediately")});
    if (!_registry.waitForStarted()) _missing = QStringLiteral("the accessibility bus did not start");
}

AccessibilityBus::~AccessibilityBus() {
    for (auto &peer : _peers) {
        // Closing the input is the signal to leave for a peer waiting in stayUpUntilInputCloses.
        // One that has not ended after ten seconds is killed.
        peer->process.closeWriteChannel();
        if (!peer->process.waitForFinished(10'000)) {
            peer->process.kill();
            peer->process.waitForFinished(5000);
        }
    }
    // The launcher is a client of the session bus, so it is stopped before the bus.
    _registry.terminate();
    _registry.waitForFinished(5000);
    _bus.terminate();
    _bus.waitForFinished(5000);
}

AccessibilityBus::Peer &AccessibilityBus::python(const QByteArray &script) {
    // The number is taken before the peer is added, so the first script is reader0.py and no later
    // one overwrites it.
    const QString path = _dir.filePath(QStringLiteral("reader%1.py").arg(_peers.size()));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(script);
    f.close();
    // Peers are held by pointer, so a reference returned earlier stays valid when the list grows.
    auto &peer = *_peers.emplace_back(std::make_unique<Peer>());
    peer.process.setProcessEnvironment(_env);
    peer.process.setProcessChannelMode(QProcess::MergedChannels);
    // Python holds back output written to a pipe; -u sends each line at once, so waitFor sees it
    // while the script is still running.
    peer.process.start(_python, {QStringLiteral("-u"), path});
    peer.process.waitForStarted();
    return peer;
}

AccessibilityBus::Peer &AccessibilityBus::child(const QString &filter, const QString &flag) {
    QProcessEnvironment env = _env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // The flag is set only in the new process, so the filtered test can tell that it runs as the
    // child.
    env.insert(flag, QStringLiteral("1"));
    auto &peer = *_peers.emplace_back(std::make_unique<Peer>());
    peer.process.setProcessEnvironment(env);
    peer.process.setProcessChannelMode(QProcess::MergedChannels);
    peer.process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    peer.process.waitForStarted();
    return peer;
}

void AccessibilityBus::stayUpUntilInputCloses(std::chrono::milliseconds limit) {
    waitUntil([] {
        // Polls standard input with no timeout of its own, so waitUntil keeps control between
        // checks. Both a closed pipe and arriving data end the wait.
        pollfd in{0, POLLIN, 0};
        return ::poll(&in, 1, 0) > 0 && (in.revents & (POLLHUP | POLLIN));
    }, limit);
}

void AccessibilityBus::Peer::read() {
    while (process.canReadLine()) lines << QString::fromUtf8(process.readLine()).trimmed();
}

// Lines are kept from one call to the next, so the predicate sees all output so far and a line
// that came earlier matches at once.
bool AccessibilityBus::Peer::waitFor(const std::function<bool(const QStringList &)> &pred, std::chrono::milliseconds limit) {
    return waitUntil([&] {
        read();
        if (pred(lines)) return true;
        // What a process that ended left without a newline.
        if (process.state() == QProcess::NotRunning && process.bytesAvailable() > 0)
            lines << QString::fromUtf8(process.readAll()).trimmed();
        return pred(lines);
    }, limit);
}

bool AccessibilityBus::Peer::waitFor(const QString &line, std::chrono::milliseconds limit) {
    // Matches a whole trimmed line: waiting for "ready" is not satisfied by "ready 2".
    return waitFor([&](const QStringList &l) { return l.contains(line); }, limit);
}

void AccessibilityBus::Peer::say(const QByteArray &line) {
    // The newline is added here, so callers pass the line without one.
    process.write(line + '\n');
    process.waitForBytesWritten(5000);
}

} // namespace qh::test
