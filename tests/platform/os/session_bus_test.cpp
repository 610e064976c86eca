#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include "own_x_server.h"
#include "platform/os/session_bus.h"

using qh::platform::os::SessionBus;

namespace {

// A listening Unix socket at path, as a session bus's is.
int listenAt(const QByteArray &path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(SessionBus, NamesTheBusThereIsOrOneNobodyLaunches) {
    QTemporaryDir runtime(QStringLiteral("/tmp/qh-bus XXXXXX"));  // a space, to be escaped
    QTemporaryDir empty;
    const int bus = listenAt(QFile::encodeName(runtime.path() + QStringLiteral("/bus")));
    ASSERT_GE(bus, 0);
    QFile notASocket(empty.path() + QStringLiteral("/bus"));
    ASSERT_TRUE(notASocket.open(QIODevice::WriteOnly));
    notASocket.close();
    const QByteArray escaped = "unix:path=" + QFile::encodeName(runtime.path()).replace(" ", "%20") + "/bus";
    const struct {
        QByteArray named;
        QString runtimeDir;
        std::optional<QByteArray> set;
    } cases[] = {
        {"unix:path=/run/user/1000/bus", runtime.path(), std::nullopt},  // what is named stays
        {"", runtime.path(), escaped},
        {"  ", runtime.path(), escaped},
        {"", empty.path(), QByteArray("disabled:")},  // a file that is no socket
        {"", QString(), QByteArray("disabled:")},
        {"", QStringLiteral("/nonexistent"), QByteArray("disabled:")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SessionBus::_addressFor(c.named, c.runtimeDir), c.set) << c.named.toStdString() << " " << c.runtimeDir.toStdString();
    ::close(bus);
}

// Runs only as the child of the next test: says whether a session bus answers once the app's
// start-up named one.
TEST(SessionBus, ChildConnectsAfterTheStartUp) {
    if (qEnvironmentVariableIsEmpty("QH_SESSION_BUS_CHILD")) GTEST_SKIP() << "runs as the child of NoBusIsLaunchedForTheApp";
    SessionBus::keepFromAutolaunching();
    std::printf("connected %d\n", QDBusConnection::sessionBus().isConnected() ? 1 : 0);
    std::fflush(stdout);
}

// With a display and no bus, a D-Bus library launches a bus of its own, which outlives the
// app; after the start-up's step nothing connects, so nothing is launched.
TEST(SessionBus, NoBusIsLaunchedForTheApp) {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-launch")).isEmpty()) GTEST_SKIP() << "dbus-launch is not installed";
    qh::test::OwnXServer x;
    if (x.display.isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
    QTemporaryDir runtime;
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x.display));
    env.insert(QStringLiteral("QH_SESSION_BUS_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SessionBus.ChildConnectsAfterTheStartUp")});
    ASSERT_TRUE(child.waitForFinished(60'000));
    const QByteArray out = child.readAllStandardOutput();
    EXPECT_TRUE(out.contains("connected 0")) << out.toStdString() << child.readAllStandardError().toStdString();
}

} // namespace
