#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>

#include "own_x_server.h"

namespace qh::test {

// What a screen reader hears, for tests: Qt tells assistive technology anything only while a
// bridge has turned accessibility on, so a test starts a child of its own program (one of its
// suites) on a private X display, session bus and accessibility bus, where the AT-SPI bridge
// is live, and reads it there with pyatspi, as a screen reader reads it.
//
//   AccessibilityBus bus;
//   if (!bus.missing().isEmpty()) GTEST_SKIP() << bus.missing();
//   auto &reader = bus.python(script);
//   auto &child = bus.child("InASession.*", "QH_..._CHILD");
class AccessibilityBus {
public:
    AccessibilityBus();
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus &) = delete;
    AccessibilityBus &operator=(const AccessibilityBus &) = delete;

    // Why the bus could not be had (no dbus, at-spi2-core, Xvfb or pyatspi); empty when it runs.
    QString missing() const { return _missing; }

    // One process on the bus and the lines it printed so far, stdout and stderr merged.
    struct Peer {
        QProcess process;
        QStringList lines;
        // Reads what came; true once a line equals `line` (or `pred` holds), within `limit`.
        bool waitFor(const QString &line, std::chrono::milliseconds limit = std::chrono::seconds(30));
        bool waitFor(const std::function<bool(const QStringList &)> &pred, std::chrono::milliseconds limit);
        void read();
        // Sends one line to its standard input.
        void say(const QByteArray &line);
    };

    // Runs a Python script on the bus (pyatspi and GLib importable).
    Peer &python(const QByteArray &script);
    // Runs this test program's tests that `filter` selects, with the bridge on, `flag` set
    // in its environment and the xcb platform. Its stdin is a pipe: closing it (Peer::say is
    // the way in) is how a child that stays up is told to go.
    Peer &child(const QString &filter, const QString &flag);

    // In such a child: stays up (answering a listener's questions about its nodes) until the
    // parent closes this process's input, or `limit` passes.
    static void stayUpUntilInputCloses(std::chrono::milliseconds limit);

private:
    QString _missing;
    QString _python;
    std::unique_ptr<OwnXServer> _x;
    QProcess _bus;
    QProcess _registry;
    QTemporaryDir _dir;
    QProcessEnvironment _env;
    std::vector<std::unique_ptr<Peer>> _peers;
};

} // namespace qh::test
