#include <gtest/gtest.h>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <unistd.h>
#include "platform/os/loopback_listener.h"

using qh::platform::os::LoopbackListener;

namespace {

const char kHeader[] = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// One row of the kernel's table: the local address as it prints it, the state, uid and inode.
QByteArray row(const char *local, const char *state, int uid, int inode) {
    return QByteArray("   0: ") + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000 "
           + QByteArray::number(uid) + "        0 " + QByteArray::number(inode) + " 1 0000000000000000 100 0 0 10 0\n";
}

TEST(LoopbackListener, OnlyTheOneSocketListeningOnLoopbackAtThePortCounts) {
    // Port 0x1F90 is 8080; addresses in this machine's byte order, as the kernel prints them.
    const QByteArray v4loop = row("0100007F:1F90", "0A", 1000, 11);
    const QByteArray v4any = row("00000000:1F90", "0A", 1000, 12);
    const QByteArray v4lan = row("0100000A:1F90", "0A", 1000, 13);              // 10.0.0.1
    const QByteArray v4conn = row("0100007F:1F90", "01", 1000, 14);             // a connection, not a listener
    const QByteArray otherPort = row("0100007F:1F91", "0A", 1000, 15);
    const QByteArray v6loop = row("00000000000000000000000001000000:1F90", "0A", 1001, 16);
    const QByteArray v6mapped = row("0000000000000000FFFF00000100007F:1F90", "0A", 1002, 17);
    const struct {
        const char *name;
        QByteArray tcp, tcp6;
        int inode;  // 0: none
    } cases[] = {
        {"v4 loopback", v4loop + v4conn + otherPort, {}, 11},
        {"any address", v4any, {}, 12},
        {"another network only", v4lan, {}, 0},
        {"nothing on the port", otherPort + v4conn, {}, 0},
        {"v6 loopback", {}, v6loop, 16},
        {"v4 mapped loopback", {}, v6mapped, 17},
        // A second socket sharing the port would take some of the connections.
        {"two listeners", v4loop, v6loop, 0},
        {"two v4 listeners", v4loop + v4any, {}, 0},
    };
    for (const auto &c : cases) {
        const auto found = LoopbackListener::inTables(kHeader + c.tcp, kHeader + c.tcp6, 8080);
        EXPECT_EQ(found ? int(found->inode) : 0, c.inode) << c.name;
    }
    EXPECT_EQ(LoopbackListener::inTables(kHeader + v6loop, kHeader, 8080)->uid, 1001u);
}

TEST(LoopbackListener, FindsThisProcessesSocketAndWhoHoldsIt) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const auto found = LoopbackListener::on(server.serverPort());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->uid, ::geteuid());
    EXPECT_TRUE(LoopbackListener::heldBy(::getpid(), found->inode));
    EXPECT_FALSE(LoopbackListener::heldBy(::getppid(), found->inode));
    EXPECT_FALSE(LoopbackListener::heldBy(::getpid(), found->inode + 1));
    server.close();
    EXPECT_FALSE(LoopbackListener::on(server.serverPort()));
}

QByteArray table(const char *path) {
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The kernel is asked directly; its answer must be the one its printed tables give.
TEST(LoopbackListener, TheKernelsAnswerIsTheTablesAnswer) {
    const struct {
        const char *name;
        QHostAddress first, second;  // second: a socket sharing the first one's port, if any
        bool found;
    } cases[] = {
        {"v4 loopback", QHostAddress(QHostAddress::LocalHost), {}, true},
        {"v6 loopback", QHostAddress(QHostAddress::LocalHostIPv6), {}, true},
        {"any v4 address", QHostAddress(QHostAddress::AnyIPv4), {}, true},
        {"any address", QHostAddress(QHostAddress::Any), {}, true},
        {"v4 and v6 loopback on one port", QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6), false},
    };
    for (const auto &c : cases) {
        QTcpServer first, second;
        std::optional<LoopbackListener> asked, printed;
        // Another program may listen on the same port number in the other family (the tests
        // beside this one make servers on ports the system picks): both answers then say "two
        // listeners", rightly, and the case takes a new port.
        for (int tries = 0; tries < 5; ++tries) {
            first.close();
            second.close();
            if (!first.listen(c.first)) break;
            const quint16 port = first.serverPort();
            if (!c.second.isNull() && !second.listen(c.second, port)) break;
            asked = LoopbackListener::on(port);
            printed = LoopbackListener::inTables(table("/proc/net/tcp"), table("/proc/net/tcp6"), port);
            if (!c.found || asked || printed) break;
        }
        if (!first.isListening() || (!c.second.isNull() && !second.isListening())) {
            ADD_FAILURE() << c.name << ": " << first.errorString().toStdString() << second.errorString().toStdString();
            continue;
        }
        EXPECT_EQ(bool(asked), c.found) << c.name;
        ASSERT_EQ(bool(asked), bool(printed)) << c.name;
        if (asked) {
            EXPECT_EQ(asked->inode, printed->inode) << c.name;
            EXPECT_EQ(asked->uid, printed->uid) << c.name;
        }
    }
}

} // namespace
