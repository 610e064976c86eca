/*
 * Measures how many document streams can start at once from one address. Each token gets its own
 * socket, which says hello on connecting and then listens until the server reports it current or
 * the connection drops. The caller gets the count of those that are current and still open.
 */
#pragma once
#include <gtest/gtest.h>

#include <QSslConfiguration>
#include <QUrl>
#include <QWebSocket>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "platform/cloud/db/db_stream_frames.h"
#include "run_task.h"

namespace qh::test {

// Opens one document stream per token at the same moment from this computer's one address, as
// an office's computers start, and answers how many reached the present; a stream closed on the
// way is a failure, told with what the server said.
inline int streamsBecomingCurrent(const QUrl &address, const std::vector<QString> &tokens,
                                  const std::optional<QSslConfiguration> &tls = std::nullopt) {
    namespace stream = platform::cloud::detail::stream;
    struct Stream {
        QWebSocket socket;
        bool current = false;
        bool closed = false;
        QString error;
    };
    std::vector<std::unique_ptr<Stream>> streams;
    for (const QString &token : tokens) {
        // Each entry is on the heap because the handlers keep a raw pointer to it; growing the
        // vector moves the owning pointers, not the Stream objects.
        auto s = std::make_unique<Stream>();
        Stream *p = s.get();
        if (tls) p->socket.setSslConfiguration(*tls);
        QObject::connect(&p->socket, &QWebSocket::connected, &p->socket, [p, token] {
            p->socket.sendBinaryMessage(stream::encode(platform::cloud::CloudMap{
                {QStringLiteral("t"), QStringLiteral("hello")}, {QStringLiteral("token"), token}, {QStringLiteral("client"), QStringLiteral("desk")}}));
        });
        QObject::connect(&p->socket, &QWebSocket::binaryMessageReceived, &p->socket, [p](const QByteArray &bytes) {
            const auto f = stream::decode(bytes);
            if (stream::text(f, "t") == QLatin1String("current")) p->current = true;
            if (stream::text(f, "t") == QLatin1String("error")) p->error = stream::text(f, "message");
        });
        QObject::connect(&p->socket, &QWebSocket::disconnected, &p->socket, [p] { p->closed = true; });
        streams.push_back(std::move(s));
    }
    // Opened in a second loop, once the handlers of all sockets are connected, so the starts fall
    // close together and no early signal is missed.
    for (auto &s : streams) s->socket.open(address);
    // A dropped stream counts as settled too, so one failure does not hold the wait for its full
    // 60 seconds.
    const auto settled = [&] { return std::all_of(streams.begin(), streams.end(), [](const auto &s) { return s->current || s->closed; }); };
    EXPECT_TRUE(waitUntil(settled, std::chrono::seconds(60)));
    int current = 0;
    for (const auto &s : streams) {
        // A stream that became current and then closed is left out: with 5 current and 1 of them
        // closed, the result is 4.
        current += s->current && !s->closed;
        if (s->closed)
            ADD_FAILURE() << "closed with " << s->socket.closeCode() << " " << s->socket.closeReason().toStdString() << " "
                          << s->error.toStdString() << " " << s->socket.errorString().toStdString();
    }
    return current;
}

} // namespace qh::test
