#include "thread_store_fixture.h"
#include "clock_support.h"
#include "platform/cloud/db/cloud_db.h"
#include "services/chat/message_parts.h"
#include "services/chat/thread_load.h"
#include "services/chat/thread_save.h"

namespace qh::test {
namespace {

// 2 MB of reply: markdown lines with accents and an emoji, so cuts meet multi-byte characters
// and surrogate pairs.
QString bigReply(qsizetype chars) {
    QString out;
    out.reserve(chars + 64);
    for (int line = 0; out.size() < chars; ++line)
        out += QStringLiteral("%1. Crème brûlée step — stir 🍮 and wait; line %1 of the long answer\n").arg(line);
    return out.left(chars);
}

QString joinedText(const AgentChatMessage &m) {
    QString out;
    if (m.streamingEvents)
        for (const Json &e : *m.streamingEvents)
            if (e.value("type", "") == "text_segment") out += QString::fromStdString(e.value("content", ""));
    return out;
}

class BigReplyStore : public ThreadStoreTest {
protected:
    platform::ScopedManualClock clock{Timestamp::fromMicros(1'780'000'000'123'456)};
    const QString threadId = QStringLiteral("chat_8220000000000");
    const QString cid = QStringLiteral("c_legacy_chat_8220000000000");

    bool save(QList<AgentChatMessage> messages) {
        return runWithClock(clock.clock, ThreadSave::saveConversation(threadId, std::nullopt, Timestamp::fromMillis(1'600'000'000'000),
                                                                     std::move(messages), std::nullopt, QStringLiteral("New chat"), uid));
    }
    // Bytes the message's documents hold in the store, its parts included.
    qsizetype storedBytes(const QString &rowId) {
        qsizetype bytes = 0;
        for (const auto &[path, data] : admin.dump(rowPath(cid, rowId))) bytes += qsizetype(ThreadDocuments::toJson(data).dump().size());
        return bytes;
    }
};

// The store takes at most 1 MiB a document: a 2 MB reply used to be refused, and the reopened
// thread showed the turn as never answered.
TEST_F(BigReplyStore, ATwoMegabyteReplyIsSavedOnceAndComesBackWhole) {
    const QString words = bigReply(2'000'000);
    AgentChatMessage ask = message(QStringLiteral("chat_8220000000000_msg_1"), "user", QStringLiteral("Write it all out"));
    AgentChatMessage reply = message(QStringLiteral("chat_8220000000000_msg_2"), "assistant", words, 1'700'000'000'500);
    // As the turn records it: a tool step, then the whole answer.
    reply.streamingEvents = QList<Json>{
        Json{{"type", "tool_call"}, {"execution_id", "x1"}, {"tool_name", "web_search"}, {"status", "completed"}},
        Json{{"type", "final_response"}, {"content", words.toStdString()}}};
    ASSERT_TRUE(save({ask, reply}));

    const Json stored = row(cid, "m000001");
    ASSERT_TRUE(stored.is_object()) << "the reply was not stored";
    EXPECT_LT(stored.dump().size(), size_t(1024 * 1024));
    // Once, not in the text and again in its blocks (UTF-8 is larger than the UTF-16 count).
    const qsizetype utf8 = words.toUtf8().size();
    EXPECT_LT(storedBytes("m000001"), utf8 + utf8 / 10);
    EXPECT_EQ(thread(cid)["lastMessagePreview"], Json(words.left(300).toStdString()));

    const auto loaded = run(ThreadLoad::loadConversation(cid, uid));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->messages.size(), 2);
    const AgentChatMessage &back = loaded->messages[1];
    EXPECT_EQ(back.content.size(), words.size());
    EXPECT_TRUE(back.content == words);
    EXPECT_TRUE(joinedText(back) == words);
    ASSERT_TRUE(back.streamingEvents);
    EXPECT_EQ(back.streamingEvents->at(0).value("type", ""), "tool_call");  // the step stays before the words

    // Saving the thread again with a new question neither loses nor doubles the reply.
    AgentChatMessage next = message(QStringLiteral("chat_8220000000000_msg_3"), "user", QStringLiteral("Thanks"), 1'700'000'001'000);
    QList<AgentChatMessage> again = loaded->messages;
    again << next;
    ASSERT_TRUE(save(again));
    const auto reopened = run(ThreadLoad::loadConversation(cid, uid));
    ASSERT_TRUE(reopened);
    ASSERT_EQ(reopened->messages.size(), 3);
    EXPECT_TRUE(reopened->messages[1].content == words);
}

// What a parted message keeps in its own document and how it is joined again.
TEST(MessageParts, SplitAndJoinKeepEveryWordInItsPlace) {
    const QString words = bigReply(700'000);
    struct Case {
        const char *name;
        QString content;
        QStringList texts;  // the text blocks, a tool block after the first
    };
    // An emoji right at the head's end: the cut must not split its surrogate pair.
    QString atCut = bigReply(MessageParts::kHeadChars - 1) + QStringLiteral("🍮") + words;
    const QList<Case> cases{
        {"the reply in one block", words, {words}},
        {"two blocks around a tool", words, {words.left(1000), words.mid(1000)}},
        {"a block whose words are not in the text", words.left(500'000), {QStringLiteral("A plan first."), words.left(500'000)}},
        {"a pair at the head's cut", atCut, {atCut}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json blocks = Json::array();
        for (qsizetype i = 0; i < c.texts.size(); ++i) {
            blocks.push_back({{"type", "text"}, {"text", c.texts[i].toStdString()}});
            if (i == 0) blocks.push_back({{"type", "tool"}, {"id", "x1"}, {"name", "web_search"}, {"status", "ok"}});
        }
        const Json data{{"role", "assistant"}, {"text", c.content.toStdString()}, {"blocks", blocks}, {"clientId", "c1"}};
        const MessageParts::Split split = MessageParts::split(data);
        ASSERT_FALSE(split.parts.isEmpty());
        EXPECT_LT(split.data.dump().size(), size_t(MessageParts::kWholeBytes));
        QList<QString> parts;
        for (const Json &p : split.parts) {
            EXPECT_LT(p.dump().size(), size_t(1024 * 1024));
            parts << QString::fromStdString(p.value("text", ""));
        }
        // The head an older reader shows is the text's beginning, never half a character.
        const QString head = QString::fromStdString(split.data.value("text", ""));
        EXPECT_TRUE(c.content.startsWith(head));
        EXPECT_FALSE(head.isEmpty() || head.back().isHighSurrogate());
        EXPECT_EQ(split.data.value("clientId", ""), "c1");

        Json back = MessageParts::joined(split.data, parts);
        back.erase("id");
        EXPECT_TRUE(back == data) << "not joined back as it was";
        // A missing part leaves the text short, never fails.
        const Json shortRow = MessageParts::joined(split.data, parts.mid(0, parts.size() - 1));
        EXPECT_LT(shortRow.value("text", "").size(), data.value("text", "").size());
    }
    // A message that fits is stored as it always was.
    const Json small{{"role", "assistant"}, {"text", "Hi"}, {"blocks", Json::array({{{"type", "text"}, {"text", "Hi"}}})}};
    const MessageParts::Split kept = MessageParts::split(small);
    EXPECT_TRUE(kept.parts.isEmpty());
    EXPECT_EQ(kept.data, small);
}

} // namespace
} // namespace qh::test
