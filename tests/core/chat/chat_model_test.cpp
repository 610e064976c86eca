/*
 * Checks how chat messages, their attachments and their options are read from loosely shaped JSON
 * and written back to a stored map. Reading goes through fromMap, listFrom and fromString, which
 * accept two spellings of some keys, convert some odd values, drop unusable attachments and throw
 * ChatModelFormatError for some wrong types. The last test sends one message out through
 * toStoredMap and back through fromMap, so the two must agree on key names.
 */
#include <gtest/gtest.h>

#include "core/entry_date.h"
#include "core/chat/chat_model.h"
#include "message_capture.h"
#include "platform/time/clock.h"

using namespace qh;
using namespace qh::chat_model;

namespace {

TEST(ChatModelMessage, AMinimalMapTakesNowAndEmptyDefaults) {
    // The clock stands still here, so the time filled in by fromMap and the later call to now give
    // the same text.
    platform::ScopedManualClock clock;
    const Message m = Message::fromMap({{"content", "hi"}, {"role", "user"}});
    EXPECT_EQ(m.time, EntryDate::local(platform::now()).toIso());
    EXPECT_TRUE(m.attachments.isEmpty());
    EXPECT_FALSE(m.senderId || m.senderDisplayName || m.id || m.options || m.messageType || m.replyToMessageId);
}

TEST(ChatModelMessage, ReadsTheSenderTimeAndOptionsFromEitherSpelling) {
    const platform::Timestamp at = platform::Timestamp::fromMillis(1'714'600'000'123);
    // Snake case and camel case keys stand in one map, the numeric sender 42 comes out as the text
    // "42", and the time arrives as a map holding microseconds.
    const Message m = Message::fromMap({{"content", "x"}, {"role", "assistant"}, {"sender_id", 42}, {"senderAvatarName", "Nova"},
                                        {"time", {{"__timestamp", at.micros()}}}, {"message_type", "card"},
                                        {"options", Json::array({{{"text", "Yes"}}, "No", 3})}, {"replyPreview", "earlier"}});
    EXPECT_EQ(m.senderId, "42");
    EXPECT_EQ(m.senderDisplayName, "Nova");
    EXPECT_EQ(m.time, EntryDate::local(at).toIso());
    EXPECT_EQ(m.messageType, "card");
    ASSERT_TRUE(m.options);
    QStringList texts;
    for (const ChatOption &o : *m.options) texts << o.text;
    EXPECT_EQ(texts, QStringList({"Yes", "No", "3"}));
    // A time that is already text is kept as it stands, with no change to local time.
    EXPECT_EQ(Message::fromMap({{"content", "x"}, {"role", "r"}, {"time", "2024-01-01T10:00:00Z"}}).time, "2024-01-01T10:00:00Z");

    EXPECT_THROW(Message::fromMap({{"content", 5}, {"role", "user"}}), ChatModelFormatError);
    EXPECT_THROW(Message::fromMap({{"content", "x"}}), ChatModelFormatError);
    // A map without text is accepted as "Option" further down, so what is refused here is the
    // number under energy.
    EXPECT_THROW(Message::fromMap({{"content", "x"}, {"role", "r"}, {"options", Json::array({{{"energy", 1}}})}}), ChatModelFormatError);
}

TEST(ChatModelAttachment, KindsBytesAndDroppedEntries) {
    // Of five entries three remain: the one with an empty url and the one that is not a map go.
    // The text "12" becomes 12, 3.5 leaves bytes unset, and the unknown kind pdf turns into
    // document.
    const auto list = MessageAttachment::listFrom(Json::array({
        {{"url", "u1"}, {"kind", "IMAGE"}, {"bytes", "12"}},
        {{"url", "u2"}, {"kind", "pdf"}, {"bytes", 3.5}},
        {{"url", ""}, {"kind", "image"}},
        "not a map",
        {{"url", "u3"}, {"name", "clip"}, {"kind", "video"}, {"bytes", 7}},
    }));
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0], (MessageAttachment{"u1", "", "image", 12}));
    EXPECT_EQ(list[1], (MessageAttachment{"u2", "", "document", std::nullopt}));
    EXPECT_EQ(list[2].toMap(), Json({{"url", "u3"}, {"name", "clip"}, {"kind", "video"}, {"bytes", 7}}));
    EXPECT_EQ(list[1].toMap(), Json({{"url", "u2"}, {"name", ""}, {"kind", "document"}}));
    EXPECT_TRUE(MessageAttachment::listFrom(Json("x")).isEmpty());
}

TEST(ChatModelOption, FromStringReadsEscapedJsonAndFallsBackToTheText) {
    EXPECT_EQ(ChatOption::fromString("Tell me more").text, "Tell me more");
    // The quotes around the whole, the backslashes and the doubled braces must all be undone
    // before this reads as JSON.
    EXPECT_EQ(ChatOption::fromString(R"("{{\"text\": \"Go on\", \"chakra\": \"heart\"}}")").text, "Go on");
    EXPECT_EQ(ChatOption::fromMap({{"chakra", "root"}}).text, "Option");
    test::MessageCapture log;
    EXPECT_EQ(ChatOption::fromString("{not json}").text, "{not json}");
    EXPECT_TRUE(log.texts().join('\n').contains("Error parsing option as JSON: "));
}

TEST(ChatModelMessage, PreviewTextTable) {
    auto with = [](QString content, QStringList kinds) {
        Message m;
        m.content = std::move(content);
        for (const QString &k : kinds) m.attachments << MessageAttachment{"u", "", k, std::nullopt};
        return m.previewText();
    };
    EXPECT_EQ(with("  word  ", {"image"}), "word");
    EXPECT_EQ(with("", {}), "");
    EXPECT_EQ(with("", {"image"}), "Photo");
    EXPECT_EQ(with("", {"image", "image"}), "2 photos");
    EXPECT_EQ(with("", {"video", "video", "video"}), "3 videos");
    EXPECT_EQ(with("", {"audio"}), "Audio");
    EXPECT_EQ(with("", {"audio", "audio"}), "2 audio files");
    EXPECT_EQ(with("", {"image", "video"}), "2 attachments");
    EXPECT_EQ(with("", {"document"}), "Attachment");
}

TEST(ChatModelMessage, StoredFormKeepsNullsAndOmitsWhatIsNotThere) {
    Message m;
    m.content = "hi";
    m.role = "user";
    m.senderDisplayName = "Nova";
    m.options = QList<ChatOption>{ChatOption{"x"}};
    // The options set above are missing from the expected map, while the unset time, senderId and
    // id are written as null.
    EXPECT_EQ(m.toStoredMap(), Json({{"content", "hi"}, {"role", "user"}, {"time", nullptr}, {"senderId", nullptr},
                                     {"senderAvatarName", "Nova"}, {"id", nullptr}}));
    m.replyToMessageId = "m1";
    m.attachments << MessageAttachment{"u", "n", "image", 4};
    const Json stored = m.toStoredMap();
    EXPECT_EQ(stored["attachments"], Json::array({{{"url", "u"}, {"name", "n"}, {"kind", "image"}, {"bytes", 4}}}));
    EXPECT_EQ(stored["replyToMessageId"], "m1");
    EXPECT_FALSE(stored.contains("replyPreview"));
    // The stored map holds null for time and id, so fromMap must take those without throwing.
    EXPECT_EQ(Message::fromMap(stored).senderDisplayName, "Nova") << "read back through senderAvatarName";
}

} // namespace
