/*
 * Pins down the rules for thread and message ids, stored values and titles that the chat store
 * code shares. Most checks are tables of inputs with the expected answer, including near misses
 * that must be refused. They need no store; the one piece of shared state touched is the registry
 * of messages stored elsewhere, which is keyed by conversation id. The last test takes a document
 * to its cloud form and back.
 */
#include <gtest/gtest.h>
#include "platform/cloud/db/cloud_map.h"
#include "services/chat/thread_documents.h"

namespace qh::test {
namespace {

using TD = ThreadDocuments;
using platform::Timestamp;

class ThreadDocumentsTest : public ::testing::Test {};

TEST_F(ThreadDocumentsTest, ConversationIdsMapAppThreadsOnceAndLeaveOthers) {
    const struct { const char *in, *out; } cases[] = {
        {"chat_8219999999999", "c_legacy_chat_8219999999999"},
        {"c_legacy_chat_5", "c_legacy_chat_5"},
        {"chat_x", "chat_x"},
        {"chat_12a", "chat_12a"},
        {"c_board_3", "c_board_3"},
        {"chat_", "chat_"},
    };
    for (const auto &c : cases) {
        // Only "chat_" followed by nothing but digits gets the prefix. Mapping the result again
        // must change nothing, since callers may pass either form of the id.
        const QString once = TD::conversationIdFor(QString::fromLatin1(c.in));
        EXPECT_EQ(once, QString::fromLatin1(c.out)) << c.in;
        EXPECT_EQ(TD::conversationIdFor(once), once) << c.in;
    }
    // A final line feed does not make an app id (the pattern anchors at the very end).
    EXPECT_EQ(TD::conversationIdFor(QStringLiteral("chat_12\n")), QStringLiteral("chat_12\n"));
}

TEST_F(ThreadDocumentsTest, PositionalIdsAndSlots) {
    EXPECT_EQ(TD::indexOfMessageId(QStringLiteral("m000042")), 42);
    EXPECT_EQ(TD::indexOfMessageId(QStringLiteral("m000000")), 0);
    // A positional id is a lower-case m and six digits, with nothing after them, not even a line
    // feed.
    for (const char *bad : {"m42", "m0000042", "M000042", "m00004x", "m000042\n", ""})
        EXPECT_FALSE(TD::indexOfMessageId(QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(TD::msgId(0), QStringLiteral("m000000"));
    EXPECT_EQ(TD::msgId(999999), QStringLiteral("m999999"));
    // Six digits is a minimum width. Cutting 1234567 down to six would give it the id of another
    // slot.
    EXPECT_EQ(TD::msgId(1234567), QStringLiteral("m1234567"));
    EXPECT_EQ(TD::storedBase(std::nullopt, 7), 7);
    // A stored base wins even when it is smaller than the fallback of 7.
    EXPECT_EQ(TD::storedBase(3, 7), 3);
}

TEST_F(ThreadDocumentsTest, EditorThreads) {
    // The prefix counts up to its last underscore and must stand at the start: "c_video_" passes
    // with nothing after it, "c_video" and "xc_image_1" do not.
    for (const char *id : {"c_image_7f3a", "c_music_1", "c_board_x", "c_video_"}) EXPECT_TRUE(TD::isEditorThread(QString::fromLatin1(id))) << id;
    for (const char *id : {"c_video", "chat_123", "c_images_1", "xc_image_1"}) EXPECT_FALSE(TD::isEditorThread(QString::fromLatin1(id))) << id;
}

TEST_F(ThreadDocumentsTest, StoredElsewhereTrustsSlotsUlidsAndTheRegistry) {
    const QString thread = QStringLiteral("chat_1700000000000");
    const QString cid = TD::conversationIdFor(thread);
    TD::registries().storedElsewhere[cid] = {QStringLiteral("m000007"), QStringLiteral("01hzy3k8r9v6q2w4e5t7y8u9i0"), QStringLiteral("srv-9")};
    // A positional id is refused although the registry lists it: it names a slot, so the registry
    // has no say.
    EXPECT_FALSE(TD::isStoredElsewhere(thread, QStringLiteral("m000007")));
    EXPECT_TRUE(TD::isStoredElsewhere(thread, QStringLiteral("01HZY3K8R9V6Q2W4E5T7Y8Z9V0")));
    EXPECT_TRUE(TD::isStoredElsewhere(thread, QStringLiteral("01hzy3k8r9v6q2w4e5t7y8u9i0")));  // lower case: via the registry
    EXPECT_FALSE(TD::isStoredElsewhere(thread, QStringLiteral("01hzy3k8r9v6q2w4e5t7y8u9zz")));
    EXPECT_TRUE(TD::isStoredElsewhere(thread, QStringLiteral("srv-9")));
    // "srv-9" is registered under the first thread only, so another thread does not see it.
    EXPECT_FALSE(TD::isStoredElsewhere(QStringLiteral("chat_other"), QStringLiteral("srv-9")));
    EXPECT_FALSE(TD::isStoredElsewhere(thread, QString()));
    // "I", "L", "O" and "U" are not in the alphabet of a ULID.
    EXPECT_FALSE(TD::isUlid(QStringLiteral("01HZY3K8R9V6Q2W4E5T7Y8U9I0")));
}

TEST_F(ThreadDocumentsTest, StoredValuesReadAsTextAndTime) {
    // Numbers keep their kind as text, 3 against "3.0". Booleans, lists, objects and null read as
    // empty text instead of failing.
    const struct { Json value; const char *text; } texts[] = {
        {Json("a b"), "a b"}, {Json(3), "3"}, {Json(3.0), "3.0"}, {Json(0.5), "0.5"}, {Json(true), ""},
        {Json::array({1}), ""}, {Json::object({{"a", 1}}), ""}, {Json(), ""},
    };
    for (const auto &c : texts) EXPECT_EQ(TD::text(&c.value), QString::fromUtf8(c.text)) << c.value.dump();
    EXPECT_EQ(TD::text(nullptr), QString());

    // Microseconds are cut, not rounded: 123'999 past the second gives 123 ms. Values that cannot
    // be read as a time give 0.
    const struct { Json value; qint64 millis; } times[] = {
        {TD::timestampJson(Timestamp::fromMicros(1'700'000'000'123'999)), 1'700'000'000'123},
        {Json(1'700'000'000), 1'700'000'000'000},            // ten digits: seconds
        {Json(1'700'000'000'123LL), 1'700'000'000'123},      // thirteen digits: milliseconds
        {Json(1'000'000'000'000LL), 1'000'000'000'000'000},  // not above the bound: seconds
        {Json(1.7e9), 0},                                    // a fraction of any kind reads 0
        {Json("2024-01-02T03:04:05.678Z"), 1'704'164'645'678},
        {Json("not a date"), 0},
        {Json(true), 0},
    };
    for (const auto &c : times) EXPECT_EQ(TD::millis(&c.value), c.millis) << c.value.dump();
    // A time of 0 is "now".
    const Json zero = 0;
    EXPECT_GT(TD::time(&zero).millis(), 1'600'000'000'000);
}

TEST_F(ThreadDocumentsTest, PlaceholderTitles) {
    // Spaces at the ends are ignored, but the whole title must match, so "chats" and "New chat 2"
    // count as real titles.
    for (const char *t : {"", "  ", "Untitled", "chat", "New Chat ", "new conversation"}) EXPECT_TRUE(TD::isPlaceholderTitle(QString::fromLatin1(t))) << t;
    for (const char *t : {"Trip plans", "chats", "New chat 2"}) EXPECT_FALSE(TD::isPlaceholderTitle(QString::fromLatin1(t))) << t;
}

TEST_F(ThreadDocumentsTest, CloudFormKeepsTimestampsNumberKindsAndKeyOrder) {
    const Json doc = {{"z", 1}, {"a", 1.0}, {"at", TD::timestampJson(Timestamp::fromMicros(1'700'000'000'000'001))},
                      {"list", Json::array({TD::timestampJson(Timestamp::fromMicros(5)), "x"})}};
    const auto cloud = TD::toCloudMap(doc);
    // "z" stays ahead of "a": keys keep the order they were written in and are not sorted.
    EXPECT_EQ(cloud.keys(), (QStringList{"z", "a", "at", "list"}));
    // 1.0 must stay a Double although its value is whole.
    EXPECT_EQ(cloud.value(QStringLiteral("a")).type(), platform::cloud::CloudValue::Type::Double);
    EXPECT_EQ(cloud.value(QStringLiteral("at")).toTimestamp().micros(), 1'700'000'000'000'001);
    // The conversion reaches into lists, so a time inside one becomes a real Timestamp too.
    EXPECT_EQ(cloud.value(QStringLiteral("list")).toArray().front().type(), platform::cloud::CloudValue::Type::Timestamp);
    EXPECT_EQ(TD::toJson(cloud), doc);
}

} // namespace
} // namespace qh::test
