#pragma once
#include <QByteArray>
#include <chrono>
#include <vector>
#include "platform/json.h"

namespace qh::test {

// A response body written step by step (chunked transfer), for streamed answers.
//
//   FakeStream().chunkSize(1).data(R"({"type":"text","content":"Hi"})").hold()
//
// Pauses and chunk delays run on the platform Clock of the test (a ManualClock stops them
// until the test advances it).
class FakeStream {
public:
    using Micros = std::chrono::microseconds;

    // Writes "data: <payload>\n\n".
    FakeStream &data(QByteArrayView payload);
    // data() with the compact JSON text of message.
    FakeStream &event(const Json &message);
    // Writes bytes as they are (no framing).
    FakeStream &raw(QByteArrayView bytes);
    FakeStream &pause(Micros duration);
    // Waits until FakeServer::release() (or the server shuts down).
    FakeStream &hold();
    // Ends the connection without the closing chunk: the client sees the body break off.
    FakeStream &cut();
    // Waits until the client, which must run in the test's process, has taken every byte
    // written so far out of its socket. A test that steps a clock past a write it means the
    // client to have read waits on this rather than on the server's next pause.
    FakeStream &awaitRead();
    // Later writes go out in pieces of this many bytes (0: as given), with delay between pieces.
    FakeStream &chunkSize(int bytes, Micros delay = Micros(0));
    FakeStream &contentType(QByteArray type);

    struct Step {
        enum class Kind { Write, Pause, Hold, Cut, AwaitRead } kind;
        QByteArray bytes;
        Micros duration{0};
        int chunk = 0;
        Micros chunkDelay{0};
    };
    const std::vector<Step> &steps() const { return _steps; }
    const QByteArray &type() const { return _type; }

private:
    std::vector<Step> _steps;
    int _chunk = 0;
    Micros _chunkDelay{0};
    QByteArray _type = QByteArrayLiteral("text/event-stream");
};

} // namespace qh::test
