#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <vector>
#include "platform/net/socket_write.h"
#include "run_task.h"

using qh::platform::net::writeNow;
using qh::test::waitUntil;

namespace {

// One connected pair on loopback: what the sending side writes, the other side collects.
struct Pair {
    QTcpServer server;
    QTcpSocket sender;
    QTcpSocket *receiver = nullptr;
    QByteArray received;

    Pair() {
        server.listen(QHostAddress::LocalHost, 0);
        sender.connectToHost(QHostAddress::LocalHost, server.serverPort());
        waitUntil([&] { return sender.state() == QAbstractSocket::ConnectedState && server.hasPendingConnections(); });
        receiver = server.nextPendingConnection();
        if (receiver) QObject::connect(receiver, &QTcpSocket::readyRead, receiver, [this] { received += receiver->readAll(); });
    }
};

QByteArray letterPattern(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = char('a' + (i * 7 + i / 4096) % 26);
    return bytes;
}

struct Step {
    bool throughSocket;  // the socket's own buffered write, not yet flushed
    QByteArray bytes;
};

// Direct sends never overtake bytes that wait in the socket's buffer, and what the kernel does
// not take at once still arrives, in order.
TEST(SocketWrite, BytesArriveInTheOrderWrittenWhateverWaitsInTheSocket) {
    const QByteArray big = letterPattern(24 * 1024 * 1024);
    const struct Case {
        const char *name;
        std::vector<Step> steps;
    } cases[] = {
        {"one small write", {{false, "hello"}}},
        {"several small writes", {{false, "one,"}, {false, "two,"}, {false, "three"}}},
        {"a direct write behind a buffered one", {{true, "first,"}, {false, "second"}}},
        {"more than the kernel takes, then a small write", {{false, big}, {false, "tail"}}},
        {"buffered, then more than the kernel takes", {{true, "head,"}, {false, big}, {true, ",end"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair;
        ASSERT_NE(pair.receiver, nullptr);
        QByteArray expected;
        for (const Step &step : c.steps) {
            if (step.throughSocket) pair.sender.write(step.bytes);
            else writeNow(pair.sender, step.bytes);
            expected += step.bytes;
            // The kernel cannot take this much at once: the rest must have gone to the buffer.
            if (step.bytes.size() == big.size()) EXPECT_GT(pair.sender.bytesToWrite(), 0);
        }
        ASSERT_TRUE(waitUntil([&] { return pair.received.size() >= expected.size(); }, std::chrono::seconds(30)));
        EXPECT_EQ(pair.received.size(), expected.size());
        EXPECT_TRUE(pair.received == expected);
    }
}

// A socket that is not connected takes nothing and does not crash; the socket says why.
TEST(SocketWrite, AnUnconnectedSocketTakesNothing) {
    QTcpSocket socket;
    writeNow(socket, "lost");
    EXPECT_EQ(socket.bytesToWrite(), 0);
}

} // namespace

TEST(SocketRead, WhatTheSocketHoldsComesOutWholeInOrderAndUpToTheLimit) {
    // Sizes around the socket's 16 KiB chunks, read whole or in limited pieces.
    struct Case {
        qsizetype size;
        qint64 max;
    };
    const Case cases[] = {{1, -1}, {300, -1}, {16384, -1}, {16385, -1}, {200000, -1}, {300, 7}, {40000, 16384}, {5000, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " / " + std::to_string(c.max));
        Pair pair;
        ASSERT_NE(pair.receiver, nullptr);
        QObject::disconnect(pair.receiver, &QTcpSocket::readyRead, nullptr, nullptr);
        const QByteArray sent = letterPattern(c.size);
        pair.sender.write(sent);
        ASSERT_TRUE(waitUntil([&] {
            pair.received += qh::platform::net::readHeld(*pair.receiver, c.max);
            return pair.received.size() >= sent.size() || (c.max == 0 && pair.receiver->bytesAvailable() > 0);
        }));
        if (c.max == 0) {
            EXPECT_TRUE(pair.received.isEmpty());
            EXPECT_GT(pair.receiver->bytesAvailable(), 0) << "a limit of nothing leaves everything held";
            continue;
        }
        EXPECT_EQ(pair.received, sent);
        EXPECT_EQ(pair.receiver->bytesAvailable(), 0);
    }
    Pair idle;
    ASSERT_NE(idle.receiver, nullptr);
    EXPECT_TRUE(qh::platform::net::readHeld(*idle.receiver).isEmpty());
}
