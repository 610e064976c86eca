/*
 * Checks that frames written straight to bytes match, byte for byte, the encoding of the
 * equivalent CloudMap, and that decoding them gives the input back. The ack and changes tests
 * build that map by hand and compare it with the output of encodeAck and encodeChanges. The bytes
 * follow key order, so the keys must be inserted in the order the direct writers emit them. The
 * last test sends text through both ValueCodec and the stream encoder, then looks up single fields
 * of a frame.
 */
#include <gtest/gtest.h>

#include "platform/cloud/db/db_stream_frames.h"
#include "platform/cloud/db/value_codec.h"

namespace qh::test {
namespace {

using platform::cloud::ChangeSetAside;
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::detail::DocumentStore;
using platform::cloud::detail::ValueCodec;
namespace stream = platform::cloud::detail::stream;

// The answers the server writes straight to bytes are the bytes of the maps the app reads.
TEST(StreamFrames, AnAckIsTheEncodingOfItsMap) {
    struct Case {
        const char *name;
        std::int64_t id;
        std::optional<std::int64_t> from;
        std::int64_t version;
        std::vector<ChangeSetAside> setAside;
    };
    const Case cases[] = {
        {"plain", 7, std::nullopt, 42, {}},
        {"large numbers", std::int64_t(1) << 40, std::nullopt, -1, {}},
        {"folded", 9, 3, 120, {}},
        {"set aside", 5, std::nullopt, 11, {ChangeSetAside{"users/ana/notes/n", {"a.b", "é"}, false, true}}},
    };
    for (const Case &c : cases) {
        CloudMap expected{{"t", "ack"}, {"id", c.id}};
        // The key is left out when there is no value, and otherwise sits between id and version;
        // inserting it elsewhere would change the bytes.
        if (c.from) expected.insert("from", *c.from);
        expected.insert("version", c.version);
        // Called for an empty list too, so the three cases without entries also pin what both
        // encoders write for none.
        stream::putSetAside(expected, c.setAside);
        const QByteArray bytes = stream::encodeAck(c.id, c.from, c.version, c.setAside);
        EXPECT_EQ(bytes, stream::encode(expected)) << c.name;
        const CloudMap back = stream::decode(bytes);
        EXPECT_EQ(stream::integer(back, "id"), c.id) << c.name;
        EXPECT_EQ(stream::setAsideOf(back), c.setAside) << c.name;
    }
}

TEST(StreamFrames, AChangesFrameIsTheEncodingOfItsMapAndReadsBack) {
    DocumentStore::Change stored{"users/ana/notes/n1", 12, false, ValueCodec::encodeMap({{"text", "héllo"}, {"i", 3}}), 1000, 2000};
    // A deletion carries no data bytes at all, unlike the next change, whose document has no
    // fields but still has an encoding.
    DocumentStore::Change deleted{"users/ana/notes/n2", 13, true, {}, 0, 0};
    DocumentStore::Change empty{"users/ana/notes/n3", 14, false, ValueCodec::encodeMap({}), -5, 0};
    const std::vector<std::vector<DocumentStore::Change>> cases{{}, {stored}, {deleted}, {stored, deleted, empty}};
    for (const auto &changes : cases) {
        // The pointers refer to elements of changes, which stays alive and unmodified for the
        // whole pass.
        std::vector<const DocumentStore::Change *> pointers;
        for (const auto &c : changes) pointers.push_back(&c);
        CloudMap expected{{"t", "changes"}, {"docs", stream::changesValue(changes)}, {"upTo", std::int64_t(99)}};
        const QByteArray bytes = stream::encodeChanges(pointers, 99);
        EXPECT_EQ(bytes, stream::encode(expected)) << changes.size();
        const CloudMap back = stream::decode(bytes);
        const auto read = stream::changesFrom(back.value("docs"));
        // Stops the test on a mismatch, because the loop below indexes changes by the size of read
        // and could run past its end.
        ASSERT_EQ(read.size(), changes.size());
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].path, changes[i].path);
            EXPECT_EQ(read[i].version, changes[i].version);
            EXPECT_EQ(read[i].deleted, changes[i].deleted);
            EXPECT_EQ(read[i].data, changes[i].data);
            EXPECT_EQ(read[i].updateMicros, changes[i].updateMicros);
        }
    }
}

// Text written in place (ASCII) and through UTF-8 reads back the same, as keys and as values.
TEST(StreamFrames, TextOfEveryKindReadsBack) {
    // The last entry is a high surrogate without its partner, which standard UTF-8 cannot
    // represent; the one before it holds a proper pair.
    const QString texts[] = {"", "t", "plain ascii text", "é", "a\u00e9b", "\u4e2d\u6587", QString::fromUtf16(u"\U0001F600 x"), QString(QChar(0xD800))};
    for (const QString &text : texts) {
        // Each text serves as a key, a plain value and an array element; the empty string
        // therefore also tests an empty key.
        const CloudMap m{{text, text}, {"k", CloudArray{text}}};
        EXPECT_EQ(ValueCodec::decodeMap(ValueCodec::encodeMap(m)), m) << text.toStdString();
        EXPECT_EQ(stream::decode(stream::encode(m)), m) << text.toStdString();
    }
    // A frame's fields are found as a map's are: the first of a key, nothing for a missing one.
    const CloudMap frame{{"t", "write"}, {"id", 4}};
    EXPECT_EQ(stream::text(frame, "t"), "write");
    EXPECT_EQ(stream::integer(frame, "id"), 4);
    EXPECT_EQ(stream::integer(frame, "missing"), 0);
    // id holds the integer 4; asking for it as text gives an empty string, not "4".
    EXPECT_TRUE(stream::text(frame, "id").isEmpty());
}

} // namespace
} // namespace qh::test
