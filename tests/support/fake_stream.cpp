/*
 * Builds the script of a streamed body: content, waiting and cut calls append steps to one list,
 * and nothing is sent until FakeServer walks that list in order.
 */
#include "fake_stream.h"

namespace qh::test {

FakeStream &FakeStream::data(QByteArrayView payload) {
    return raw(QByteArray("data: ") + payload.toByteArray() + "\n\n");
}

FakeStream &FakeStream::event(const Json &message) { return data(QByteArray::fromStdString(message.dump())); }

FakeStream &FakeStream::raw(QByteArrayView bytes) {
    // The chunk settings are copied into the step, so a later chunkSize() leaves it alone. After
    // chunkSize(2), raw("hello") goes out as 2, 2 and 1 bytes.
    _steps.push_back({Step::Kind::Write, bytes.toByteArray(), Micros(0), _chunk, _chunkDelay});
    return *this;
}

FakeStream &FakeStream::pause(Micros duration) {
    _steps.push_back({Step::Kind::Pause, {}, duration});
    return *this;
}

FakeStream &FakeStream::hold() {
    _steps.push_back({Step::Kind::Hold, {}});
    return *this;
}

FakeStream &FakeStream::cut() {
    _steps.push_back({Step::Kind::Cut, {}});
    return *this;
}

FakeStream &FakeStream::awaitRead() {
    _steps.push_back({Step::Kind::AwaitRead, {}});
    return *this;
}

FakeStream &FakeStream::chunkSize(int bytes, Micros delay) {
    _chunk = bytes;
    _chunkDelay = delay;
    return *this;
}

FakeStream &FakeStream::contentType(QByteArray type) {
    _type = std::move(type);
    return *this;
}

} // namespace qh::test
