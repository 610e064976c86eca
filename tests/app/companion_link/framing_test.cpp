/*
 * Checks the two ways a message is put together from Bluetooth chunks: frames with a length in
 * front, and JSON objects found by their closing brace. Both keep unfinished bytes for the next
 * chunk. The JSON buffer is also given times, which decide when a partial object is too old to
 * keep.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "app/companion_link/ble_frame.h"
#include "app/companion_link/json_chunk_buffer.h"

using qh::BleFrame;
using qh::JsonChunkBuffer;
using qh::platform::Timestamp;

namespace {
// Writes n least significant byte first and does not check it against the body, so a frame can be
// cut short on purpose.
QByteArray frame(quint32 n, QByteArray body) {
    QByteArray bytes;
    for (int i = 0; i < 4; ++i) bytes.append(static_cast<char>((n >> (8 * i)) & 0xFF));
    return bytes + body;
}
// The base is arbitrary, as the tests depend on differences between times; the LL suffix keeps the
// product in 64 bits.
Timestamp at(int seconds) { return Timestamp::fromMillis(1'780'000'000'000 + seconds * 1000LL); }
QStringList dumps(const QList<qh::Json> &objects) {
    QStringList out;
    for (const auto &o : objects) out << QString::fromStdString(o.dump());
    return out;
}
} // namespace

TEST(BleFrame, CompleteOnceNPlusFourBytesHaveArrived) {
    const QByteArray eleven = frame(11, QByteArray(11, 'x'));
    struct Case {
        const char *name;
        QByteArray bytes;
        bool complete;
    };
    // A frame needs N + 4 bytes: N = 256 with 255 body bytes is one short. For the largest N that
    // sum wraps to 3 in 32 bits, which would make seven bytes look complete. The first row gives
    // its size because the literal contains zero bytes.
    const Case cases[] = {
        {"three bytes", QByteArray("\x01\x00\x00", 3), false},
        {"N = 11 at 14 bytes", eleven.left(14), false},
        {"N = 11 at 15 bytes", eleven, true},
        {"N = 11 at 16 bytes", eleven + 'y', true},
        {"N = 0 at 4 bytes", frame(0, {}), true},
        {"length read least significant byte first", frame(0x0100, QByteArray(255, 'x')), false},
        {"largest N never overflows", frame(0xFFFFFFFF, "abc"), false},
    };
    for (const Case &c : cases) EXPECT_EQ(BleFrame::isCompleteMessage(c.bytes), c.complete) << c.name;
}

TEST(BleFrame, TakesWholeFramesAndKeepsTheBytesOfTheNext) {
    // The last frame announces three bytes but has one, so it must stay behind. The literals are
    // split because a, b and c would be read as part of the hex escape.
    QByteArray buffer = frame(4, "\x02" "abc") + frame(0, {}) + frame(2, "\x03" "z") + frame(3, "\x01");
    const QList<BleFrame> frames = BleFrame::takeFrames(buffer);
    ASSERT_EQ(frames.size(), 2);  // the empty frame has no type byte and is dropped
    EXPECT_EQ(frames[0].typeByte, 2);
    EXPECT_EQ(frames[0].payload, "abc");
    EXPECT_EQ(frames[1].typeByte, 3);
    EXPECT_EQ(frames[1].payload, "z");
    EXPECT_EQ(buffer, frame(3, "\x01"));

    // With q the frame has six of its seven bytes; r completes it.
    buffer.append("q");
    EXPECT_TRUE(BleFrame::takeFrames(buffer).isEmpty());
    buffer.append("r");
    const QList<BleFrame> last = BleFrame::takeFrames(buffer);
    ASSERT_EQ(last.size(), 1);
    EXPECT_EQ(last[0].payload, "qr");
    EXPECT_TRUE(buffer.isEmpty());
}

TEST(BleFrame, TypeByteNamesTheItemAndItsFileExtension) {
    const std::tuple<quint8, const char *, const char *> cases[] = {
        {1, "metadata", ".json"}, {2, "audio", ".mp3"}, {3, "image", ".jpg"}, {0, "unknown", ".dat"}, {255, "unknown", ".dat"},
    };
    for (const auto &[byte, type, ext] : cases) {
        EXPECT_EQ(BleFrame::itemType(byte), type);
        EXPECT_EQ(BleFrame::fileExtension(byte), ext);
    }
}

TEST(JsonChunkBuffer, ReassemblesObjectsAcrossAndWithinChunks) {
    JsonChunkBuffer buffer;
    EXPECT_TRUE(buffer.append(R"({"t":"he)", at(0)).objects.isEmpty());
    EXPECT_TRUE(buffer.hasPartial());
    // The braces inside strings, and the one after an escaped quote, must not count; the outer
    // object is still open here.
    EXPECT_TRUE(buffer.append(R"(llo } {","n":[1,{"a":"\"}"}])", at(1)).objects.isEmpty());
    // One chunk ends an object, holds a whole one and starts a third.
    const auto outcome = buffer.append(R"(} {"b":2}{"c")", at(2));
    EXPECT_FALSE(outcome.discarded);
    EXPECT_EQ(dumps(outcome.objects), (QStringList{R"({"t":"hello } {","n":[1,{"a":"\"}"}]})", R"({"b":2})"}));
    // The line break after the object is not kept as the start of another.
    EXPECT_EQ(dumps(buffer.append(":3}\n", at(3)).objects), QStringList{R"({"c":3})"});
    EXPECT_FALSE(buffer.hasPartial());
    EXPECT_EQ(buffer.size(), 0);
}

TEST(JsonChunkBuffer, ThrowsAwayWhatCanNeverDecodeInsteadOfSticking) {
    JsonChunkBuffer buffer(/*maxBytes=*/64, std::chrono::seconds(30));
    // Bytes before an object are dropped.
    EXPECT_EQ(dumps(buffer.append(R"(tail of an old one"} {"ok":1})", at(0)).objects), QStringList{R"({"ok":1})"});

    // A span whose braces close but which is no JSON goes, and the next object still decodes.
    const auto broken = buffer.append(R"({oops}{"ok":2})", at(1));
    EXPECT_TRUE(broken.discarded);
    EXPECT_EQ(dumps(broken.objects), QStringList{R"({"ok":2})"});

    // An object that stopped arriving is stale once 30 s pass without a chunk.
    buffer.append(R"({"lost":)", at(2));
    // The chunk at 31 s comes 29 s after the last and restarts the wait. The one at 61 s comes
    // exactly 30 s later, which already counts as stale.
    EXPECT_FALSE(buffer.append(R"( 1, "more": )", at(31)).discarded);
    const auto fresh = buffer.append(R"({"ok":3})", at(61));
    EXPECT_TRUE(fresh.discarded);
    EXPECT_EQ(dumps(fresh.objects), QStringList{R"({"ok":3})"});

    // Past the size limit the unfinished object is dropped.
    const auto overflow = buffer.append("{\"big\":\"" + QByteArray(80, 'x'), at(62));
    EXPECT_TRUE(overflow.discarded);
    EXPECT_FALSE(buffer.hasPartial());
    EXPECT_EQ(dumps(buffer.append(R"({"ok":4})", at(63)).objects), QStringList{R"({"ok":4})"});
}
