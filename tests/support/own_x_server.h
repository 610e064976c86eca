#pragma once
#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <unistd.h>

namespace qh::test {

// A private Xvfb display for a test that captures or injects into a real X screen. `display`
// stays empty where this machine has no Xvfb (or it did not start).
class OwnXServer {
public:
    explicit OwnXServer(const QString &screen = QStringLiteral("1280x720x24")) {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        _process.setProgram(xvfb);
        _process.setArguments({QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                               QStringLiteral("-screen"), QStringLiteral("0"), screen});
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

} // namespace qh::test
