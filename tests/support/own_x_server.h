#pragma once
#include <QByteArray>
#include <QCoreApplication>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <unistd.h>

namespace qh::test {

// A private Xvfb display for a test that captures or injects into a real X screen. `display`
// stays empty where this machine has no Xvfb (or it did not start). It never resets: an X
// server resets whenever its last client leaves (the accessibility bus launcher leaves right
// after writing the bus's address on the root window, which a reset wipes), and a server that
// resets after its socket file went away (a neighbour's server given the same number in
// another network namespace, and gone, takes it along) leaves its next client hanging.
class OwnXServer {
public:
    explicit OwnXServer(const QString &screen = QStringLiteral("1280x720x24")) {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        _process.setProgram(xvfb);
        _process.setArguments({QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                               QStringLiteral("-noreset"), QStringLiteral("-screen"), QStringLiteral("0"), screen});
        _process.setChildProcessModifier([fd = fds[0]] { ::close(fd); });
        _process.start();
        ::close(fds[1]);
        QByteArray number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.isEmpty()) display = ':' + number;
    }
    ~OwnXServer() {
        _process.terminate();
        _process.waitForFinished(5000);
    }
    OwnXServer(const OwnXServer &) = delete;
    OwnXServer &operator=(const OwnXServer &) = delete;

    QByteArray display;

private:
    QProcess _process;
};

// One Xvfb display of `screen` for the rest of this process, ended by a watcher once the
// process is gone: for tests whose X clients (static readers, capture pipelines) may hold
// their connections to the end. Empty where this machine has no Xvfb.
inline QByteArray lastingXDisplay(const QString &screen = QStringLiteral("1280x720x24")) {
    static QMap<QString, QByteArray> displays;
    if (displays.contains(screen)) return displays.value(screen);
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) return {};
    auto *server = new QProcess();  // left running to the end on purpose
    const QString script = QStringLiteral("Xvfb -displayfd 1 -nolisten tcp -screen 0 %1 & x=$!; "
                                          "while kill -0 %2 2>/dev/null; do sleep 1; done; kill $x")
                               .arg(screen)
                               .arg(QCoreApplication::applicationPid());
    server->start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
    if (!server->waitForStarted(10'000)) return {};
    for (int i = 0; i < 400 && !server->canReadLine() && server->state() == QProcess::Running; ++i) server->waitForReadyRead(50);
    const QByteArray number = server->readLine().trimmed();
    const QByteArray display = number.isEmpty() ? QByteArray() : ':' + number;
    displays.insert(screen, display);
    return display;
}

} // namespace qh::test
