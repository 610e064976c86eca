/*
 * Checks how chat threads, their messages and attachments are read from JSON, written back and
 * copied. Reading is strict about times and value kinds but fills in defaults and accepts
 * alternative keys, while writing settles on one form. Most tests start from the thread in
 * kThread, read it with fromJson and look at fields, at toJson output or at changed copies.
 * Comparisons of dump() fix the order of the keys as well as their values.
 */
#include <gtest/gtest.h>
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/ai/events/event_json.h"
#include "services/chat/agent_chat_conversation.h"
#include "services/chat/media_attachment.h"

using namespace qh;
using platform::Timestamp;

namespace {

// Several tests count on these values: the fraction .123456, the count 4.7, the id chat_1, the
// surface video and the single message. The tool call and the source use the alternative keys
// tool, args and link.
const char *kThread = R"({"id":"chat_1","title":"T","created_at":"2024-05-01T10:00:00.123456",
    "updated_at":"2024-05-01T10:00:01Z","messages":[{"id":"m","role":"user","content":"hi",
    "timestamp":"2024-05-01T10:00:00.5","metadata":null,"streamingEvents":[{"type":"done"}],
    "media_attachments":null,"tool_calls":[{"tool":"shell","args":{"c":1}}],"sources":[{"link":"l"}]}],
    "user_id":"u","surface":"video","message_count":4.7})";

TEST(ChatModels, ReadersRefuseMissingTimesAndWrongKinds) {
    const Json good = Json::parse(kThread);
    EXPECT_NO_THROW(AgentChatConversation::fromJson(good));
    // Erases the last key of the path from a copy, so good stays whole for the next check. The
    // step "0" picks the first array element, because a string key cannot index a JSON array. The
    // path must not be empty, as its last entry is always read.
    auto without = [&](const Json &base, const std::vector<std::string> &path) {
        Json j = base;
        Json *at = &j;
        for (size_t i = 0; i + 1 < path.size(); ++i)
            at = path[i] == "0" ? &(*at)[0] : &(*at)[path[i]];
        at->erase(path.back());
        return j;
    };
    EXPECT_THROW(AgentChatConversation::fromJson(without(good, {"created_at"})), EventFormatError);
    EXPECT_THROW(AgentChatConversation::fromJson(without(good, {"updated_at"})), EventFormatError);
    EXPECT_THROW(AgentChatConversation::fromJson(without(good, {"messages", "0", "timestamp"})), EventFormatError);
    struct Bad { const char *path; Json value; };
    // The count "4" is refused for being a string, while yesterday is a string but not a time.
    const Bad bads[] = {{"title", 3}, {"message_count", "4"}, {"created_at", "yesterday"}, {"messages", "x"}};
    for (const Bad &b : bads) {
        Json j = good;
        j[b.path] = b.value;
        EXPECT_THROW(AgentChatConversation::fromJson(j), EventFormatError) << b.path;
    }
    EXPECT_THROW(AgentChatMessage::fromJson({{"timestamp", "2024-05-01T10:00:00"}, {"metadata", "text"}}), EventFormatError);
    // A fractional duration is refused, unlike a fractional message_count, which is cut to a whole
    // number.
    EXPECT_THROW(ChatMediaAttachment::fromJson({{"duration", 2.5}}), EventFormatError);
    EXPECT_EQ(ChatMediaAttachment::fromJson({{"duration", 2}}).duration, 2);
}

TEST(ChatModels, ReadingDefaultsAndAliases) {
    const auto c = AgentChatConversation::fromJson(Json::parse(kThread));
    EXPECT_EQ(c.messageCount, 4);
    // The remainder keeps just the microseconds within the second, so the zone the time was read
    // in does not matter.
    EXPECT_EQ(c.createdAt.micros() % 1'000'000, 123456);
    const AgentChatMessage &m = c.messages[0];
    EXPECT_FALSE(m.metadata);
    EXPECT_FALSE(m.mediaAttachments);
    EXPECT_EQ(m.toolCalls->at(0).name, "shell");
    EXPECT_EQ(m.toolCalls->at(0).arguments.dump(), R"({"c":1})");
    EXPECT_EQ(m.toolCalls->at(0).status, "pending");
    EXPECT_EQ(m.sources->at(0).url, "l");
    // The camel-case spellings are read as well, though toJson writes local_only.
    const auto a = ChatMediaAttachment::fromJson({{"localOnly", true}, {"thumbnailUrl", "t"}});
    EXPECT_EQ(a.type, "unknown");
    EXPECT_TRUE(a.localOnly);
    EXPECT_EQ(a.thumbnailUrl, "t");
}

TEST(ChatModels, WrittenForms) {
    AgentChatMessage m;
    m.id = "m1";
    m.role = "assistant";
    m.timestamp = Timestamp::fromMicros(1'714'557'600'000'000);
    // The time is written as local time, so the expected text comes from the same function and
    // does not depend on the machine's zone.
    const QString time = platform::text::isoLocal(m.timestamp);
    EXPECT_EQ(QString::fromStdString(m.toJson().dump()),
              QStringLiteral(R"({"id":"m1","role":"assistant","content":"","timestamp":"%1","metadata":null,)"
                             R"("streamingEvents":null,"media_attachments":null,"tool_calls":null,"sources":null})").arg(time));
    EXPECT_FALSE(AgentChatMessage::fromJson(m.toJson()).metadata);

    ChatMediaAttachment a;
    a.type = "image";
    a.url = "u";
    a.expired = true;
    a.expiredReason = "gone";
    a.context = Json{{"p", 1}};
    // The expiry fields and the context of this type are not written, so they are lost on a round
    // trip; MediaAttachment below does write its expiry.
    EXPECT_EQ(a.toJson().dump(), R"({"type":"image","url":"u"})");
    const auto back = ChatMediaAttachment::fromJson(a.toJson());
    EXPECT_FALSE(back.expired || back.expiredReason || back.context);
    a.localOnly = true;
    a.duration = 3;
    EXPECT_EQ(a.toJson().dump(), R"({"type":"image","url":"u","duration":3,"local_only":true})");

    MediaAttachment media;
    media.type = "video";
    media.executionId = "e";
    media.metadata = Json::object();
    media.expired = true;
    media.expiredReason = "r";
    EXPECT_EQ(media.toJson().dump(),
              R"({"type":"video","url":"","execution_id":"e","metadata":{},"expired":true,"expiredReason":"r"})");

    ChatWebSource s{"t", "u", std::nullopt, "f"};
    EXPECT_EQ(s.toJson().dump(), R"({"title":"t","url":"u","favicon_url":"f"})");
    ChatToolCall call;
    call.result = "r";
    EXPECT_EQ(call.toJson().dump(), R"({"id":"","name":"","arguments":{},"result":"r","status":"pending"})");

    auto c = AgentChatConversation::fromJson(Json::parse(kThread));
    // Compared with the first written form rather than with kThread, whose alternative keys and
    // count of 4.7 do not come back as they went in.
    const Json again = AgentChatConversation::fromJson(c.toJson()).toJson();
    EXPECT_EQ(again, c.toJson());
    EXPECT_EQ(again["message_count"], 4);
    EXPECT_FALSE(again.contains("source"));
}

TEST(ChatModels, TitlesAndPreviews) {
    EXPECT_EQ(AgentChatConversation::generateTitle(QString(50, u'a')), QString(50, u'a'));
    // Trimming comes before the limit of 50: the 51 letters left become 47 plus three dots.
    EXPECT_EQ(AgentChatConversation::generateTitle("  " + QString(51, u'a') + " "), QString(47, u'a') + "...");
    ChatMediaAttachment photo;
    photo.type = "image";
    photo.url = "https://x/a.png";
    // The bracketed sentence counts as no message, so the attachment's type gives the title.
    EXPECT_EQ(AgentChatConversation::titleFor("[The user sent the attached file(s) with no message.]", QList{photo}), "Photo");
    EXPECT_EQ(AgentChatConversation::titleFor("", std::nullopt), "");
    EXPECT_EQ(AgentChatConversation::titleFor(" Plan my week ", QList{photo}), "Plan my week");

    struct Case { QString in; QString out; };
    // An opening tag without a closing one cuts the rest of the text. A closed block becomes one
    // space, which with the spaces around it makes three in the second case, and its tags may
    // differ in case and in singular or plural.
    const Case cases[] = {
        {"Answer [FOLLOWUPS]\nq1\nq2", "Answer"},
        {"a [follow-up]x[/FOLLOW-UPS] b", "a   b"},
        {"a [FOLLOWUP]x\n[/FOLLOWUP]\nb [FOLLOWUPS] c", "a  \nb"},
    };
    for (const Case &c : cases) EXPECT_EQ(AgentChatConversation::withoutFollowups(c.in), c.out) << c.in.toStdString();

    AgentChatConversation c;
    EXPECT_FALSE(c.displayMessageCount());
    EXPECT_EQ(c.surfaceLabel(), "");
    c.surface = "chat";
    EXPECT_FALSE(c.isEditorThread());
    c.surface = "video";
    EXPECT_EQ(c.surfaceLabel(), "Video");
    c.lastMessagePreview = "**Hi** there [FOLLOWUPS] q";
    EXPECT_EQ(c.displayPreview(), "Hi there");
    // Without a stored preview the last message gives it: a reply of megabytes only its start.
    c.lastMessagePreview.reset();
    // The preview must begin with the cleaned text yet stay within 4000 characters of the two
    // million.
    AgentChatMessage huge;
    huge.content = QStringLiteral("**Long** answer ") + QString(2'000'000, QLatin1Char('x'));
    c.messages = {huge};
    const QString preview = c.displayPreview();
    EXPECT_TRUE(preview.startsWith("Long answer xxx"));
    EXPECT_LE(preview.size(), 4000);
}

TEST(ChatModels, CopiesAndNewMessages) {
    // Holds the time still for the whole test, so the id can end in these milliseconds and the
    // times can be compared for equality.
    platform::ScopedManualClock clock{Timestamp::fromMillis(1'700'000'000'123)};
    auto c = AgentChatConversation::fromJson(Json::parse(kThread));
    c.agentId = "agent";
    EXPECT_EQ(c.copyWith(std::nullopt, QStringLiteral("New")).surface, "video");
    EXPECT_EQ(c.copyWith(std::nullopt, QStringLiteral("New")).agentId, "agent");
    const auto msg = AgentChatConversation::createMessage("hello", c.id, std::nullopt, "user");
    EXPECT_EQ(msg.id, "chat_1_msg_1700000000123");
    EXPECT_EQ(msg.timestamp, clock.clock.now());
    const auto added = c.addMessage(msg);
    EXPECT_EQ(added.messages.size(), 2);
    EXPECT_EQ(added.updatedAt, clock.clock.now());
    // The thread keeps its own fields; the count and preview of the old messages go.
    c.messageCount = 1;
    c.lastMessagePreview = "old";
    // addMessage returns a new thread and leaves c as it was, so both entries start from one
    // message. The stored count and preview are cleared because they described the old list.
    for (const auto &next : {c.addMessage(msg), c.addMessage(msg).truncateAt(1)}) {
        EXPECT_EQ(next.agentId, "agent");
        EXPECT_EQ(next.surface, "video");
        EXPECT_EQ(next.id, c.id);
        EXPECT_EQ(next.title, c.title);
        EXPECT_FALSE(next.messageCount || next.lastMessagePreview);
    }
    EXPECT_EQ(added.truncateAt(1).messages.size(), 1);

    ChatMediaAttachment a;
    a.description = "d";
    a.expired = true;
    // With true as the second argument, giving no new description clears the old one.
    EXPECT_FALSE(a.copyWith(std::nullopt, true).description);
    EXPECT_EQ(a.copyWith(QStringLiteral("n")).description, "n");
    // expired is carried over although the call does not mention it.
    EXPECT_TRUE(a.copyWith(std::nullopt, false, Json{{"k", 1}}).expired);
}

} // namespace
