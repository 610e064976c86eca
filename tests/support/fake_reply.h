#pragma once
#include <QByteArray>
#include <chrono>
#include <optional>
#include "fake_stream.h"
#include "platform/json.h"
#include "platform/net/headers.h"

namespace qh::test {

// What the fake server answers to one request.
struct FakeReply {
    using Micros = std::chrono::microseconds;

    int status = 200;
    platform::net::Headers headers;  // a Content-Type here wins over the default
    QByteArray body;
    Micros delay{0};          // wait before answering, on the platform Clock
    // Never answer; the connection is dropped at shutdown. Each such request holds one of the
    // server's 16 threads until then.
    bool noAnswer = false;
    // Close the connection without an answer (the client's stack may resend the request once
    // or twice before it reports the failure, so the route can see more than one hit).
    bool drop = false;
    std::optional<FakeStream> stream;  // a streamed body instead of body

    // JSON text as given ("" for an empty body), sent as application/json.
    static FakeReply json(int status, QByteArray jsonText);
    static FakeReply jsonValue(int status, const Json &body);
    static FakeReply text(int status, QByteArray body, QByteArray contentType = "text/plain");
    // A status with a Retry-After header (429 and 503 are the usual ones).
    static FakeReply retryAfter(int status, QByteArray retryAfter, QByteArray jsonText = {});
    static FakeReply streamed(FakeStream stream, int status = 200);
    static FakeReply never();
    static FakeReply dropConnection();

    FakeReply &header(QByteArray name, QByteArray value);
    FakeReply &after(Micros wait);
};

} // namespace qh::test
