/*
 * Saves message lists through ThreadSave::saveConversation and compares the rows, the thread
 * document and the journal of writes. A test usually lays down what the store already holds, then
 * saves a list as one computer has it. The thread's messageCount, called W in these tests, decides
 * where new messages go: slots run from 0, so the next one is W, and stored slots below W - 1 are
 * left alone unless a rewind point says otherwise. Slots given and rewind points are remembered in
 * the process between saves, which is why some tests save twice or read that memory directly.
 */
#include "thread_store_fixture.h"
#include "clock_support.h"
#include "services/chat/thread_edits.h"
#include "services/chat/thread_load.h"
#include "services/chat/thread_save.h"
#include "services/agent/runs/turn_stopped.h"

namespace qh::test {
namespace {

const Timestamp kNow = Timestamp::fromMicros(1'780'000'000'123'456);

class ThreadSaveTest : public ThreadStoreTest {
protected:
    // Holds the time at kNow for the whole test, so updatedAt can be compared exactly.
    platform::ScopedManualClock clock{kNow};
    const QString threadId = QStringLiteral("chat_8220000000000");
    // Callers use threadId and the store uses this longer form. Saves and slotOf are given
    // threadId, while rows, documents and rewindTo are looked up by cid; mixing them up would find
    // nothing.
    const QString cid = QStringLiteral("c_legacy_chat_8220000000000");

    // An empty id stands for threadId. The fixed time passed here is the thread's creation time,
    // which shows up as createdAt in a new document.
    bool save(QList<AgentChatMessage> messages, const QString &title = QStringLiteral("New chat"), const QString &id = {}) {
        return runWithClock(clock.clock, ThreadSave::saveConversation(id.isEmpty() ? threadId : id, std::nullopt, Timestamp::fromMillis(1'600'000'000'000),
                                                                     std::move(messages), std::nullopt, title, uid));
    }
    // A stored row of the thread as another writer or an earlier run left it.
    void stored(const char *rowId, const char *role, const char *text, const char *clientId, qint64 ms, Json extra = Json::object()) {
        // The row goes straight into the store, so the save has no memory of having given it a
        // slot. Fields in extra replace the defaults.
        Json data = {{"role", role}, {"text", text}, {"blocks", Json::array({{{"type", "text"}, {"text", text}}})},
                     {"clientId", clientId}, {"createdAt", ts(ms)}};
        for (auto it = extra.begin(); it != extra.end(); ++it) data[it.key()] = it.value();
        putRow(cid, QString::fromLatin1(rowId), data);
    }
    // n stored rows m000000… alternating user and assistant, and the thread's count.
    QList<AgentChatMessage> storedThread(int n) {
        // The list returned mirrors the stored rows in id, role, text and time, as if the thread
        // had just been loaded. The client ids c0, c1 and so on exist only in the store.
        QList<AgentChatMessage> loaded;
        for (int i = 0; i < n; ++i) {
            const char *role = i % 2 ? "assistant" : "user";
            const QString id = ThreadDocuments::msgId(i);
            const QString text = QStringLiteral("text %1").arg(i);
            stored(id.toLatin1().constData(), role, text.toUtf8().constData(), ("c" + std::to_string(i)).c_str(), 1'700'000'000'000 + i);
            loaded << message(id, QString::fromLatin1(role), text, 1'700'000'000'000 + i);
        }
        putThread(cid, {{"title", "Trip plans"}, {"messageCount", n}});
        return loaded;
    }
    // Keeps the last part of each path, which is the row id for a message and cid for the thread
    // document, in the order written.
    QStringList writtenPaths() {
        QStringList out;
        for (const auto &e : admin.journal()) out << e.path.section('/', -1);
        return out;
    }
};

TEST_F(ThreadSaveTest, ANewThreadGetsItsDocumentsInTheStoredForm) {
    // The agent set here is the source of agentId in the thread document and of senderId on the
    // reply.
    AgentRegistry::instance().talkTo(AgentProfile{QStringLiteral("agent-7"), QStringLiteral("Scout")});
    const AgentChatMessage ask = message(QStringLiteral("chat_8220000000000_msg_1"), "user", QStringLiteral("Plan a trip to Rome"));
    ASSERT_TRUE(save({ask}));
    EXPECT_EQ(row(cid, "m000000"), Json::parse(R"({"id":"m000000","role":"user","text":"Plan a trip to Rome",
        "blocks":[{"type":"text","text":"Plan a trip to Rome"}],"surface":"chat","runId":"","clientId":"chat_8220000000000_msg_1",
        "senderKind":"user","createdAt":{"__timestamp":1700000000000000}})"));
    // The title given to the save is "New chat", which counts as no real title, so the first user
    // message supplies it.
    Json expected = Json::parse(R"({"id":"c_legacy_chat_8220000000000","title":"Plan a trip to Rome","surface":"chat","visible":true,
        "messageCount":1,"lastMessagePreview":"Plan a trip to Rome","lastMessageRole":"user","lastMessageFailed":false,"lastMessageId":"m000000"})");
    expected["updatedAt"] = ThreadDocuments::timestampJson(kNow);
    expected["createdAt"] = ts(1'600'000'000'000);
    const Json tail = Json::parse(R"({"origin":"app","agentId":"agent-7","source":"","chatKind":"","resume":{"surface":"chat","projectId":""}})");
    for (auto it = tail.begin(); it != tail.end(); ++it) expected[it.key()] = it.value();
    EXPECT_EQ(thread(cid), expected);

    // The reply: the user message is written again (this process gave it its slot), the reply goes next.
    admin.merge(threadPath(cid), ThreadDocuments::toCloudMap({{"visible", false}, {"resume", {{"projectId", "p1"}}}}));
    // The text ends with the stop marker, and that is what puts the stopped flag on the stored
    // row; the message carries no such flag itself.
    AgentChatMessage reply = message(QStringLiteral("chat_8220000000000_msg_2"), "assistant", QStringLiteral("Here is a plan\n\n_Stopped._"), 1'700'000'000'500);
    // The link lies in the metadata locally but becomes a field of the row itself, which is where
    // loading expects it.
    reply.metadata = Json{{"replyToClientId", "chat_8220000000000_msg_1"}};
    admin.clearJournal();
    ASSERT_TRUE(save({ask, reply}));
    // The rows come before the thread document, which names the last message and the new count.
    EXPECT_EQ(writtenPaths(), (QStringList{"m000000", "m000001", cid}));
    const Json r = row(cid, "m000001");
    EXPECT_EQ(r["replyToClientId"], Json("chat_8220000000000_msg_1"));
    EXPECT_EQ(r["stopped"], Json(true));
    EXPECT_EQ(r["senderKind"], Json("agent"));
    EXPECT_EQ(r["senderId"], Json("agent-7"));
    const Json t = thread(cid);
    EXPECT_EQ(t["messageCount"], Json(2));
    EXPECT_EQ(t["lastMessageRole"], Json("assistant"));
    EXPECT_EQ(t["visible"], Json(false));  // a hidden thread stays hidden
    EXPECT_EQ(t["createdAt"], ts(1'600'000'000'000));
    EXPECT_EQ(t["resume"], Json::parse(R"({"surface":"chat","projectId":"p1"})"));  // merged, not replaced
}

// A reply that is its turn's error is marked on the row, so a reader of the preview does not take
// it for something the agent said; a stop by the person is no failure.
TEST_F(ThreadSaveTest, TheRowMarksALastReplyThatIsAnError) {
    const AgentChatMessage ask = message(QStringLiteral("chat_8220000000000_msg_1"), "user", QStringLiteral("hi"));
    AgentChatMessage failed = message(QStringLiteral("chat_8220000000000_msg_2"), "assistant",
                                      QStringLiteral("The model endpoint refused the request (HTTP 401)."), 1'700'000'000'500);
    // The event is a fatal error with the same words as the reply's text.
    failed.streamingEvents = QList<Json>{Json{{"type", "error"}, {"message", "The model endpoint refused the request (HTTP 401)."},
                                              {"isFatal", true}}};
    ASSERT_TRUE(save({ask, failed}));
    EXPECT_EQ(thread(cid)["lastMessageFailed"], Json(true));

    // Keeps the id of the failed reply, so the second save goes over the same slot and the flag
    // has to return from true to false. This event carries the stop word and is not fatal.
    AgentChatMessage stopped = failed;
    stopped.content = QStringLiteral("Half an answer");
    stopped.streamingEvents = QList<Json>{Json{{"type", "error"}, {"message", TurnStopped::word().toStdString()}, {"isFatal", false}}};
    ASSERT_TRUE(save({ask, stopped}));
    EXPECT_EQ(thread(cid)["lastMessageFailed"], Json(false));
}

TEST_F(ThreadSaveTest, OnlyTheLastStoredSlotAndNewMessagesAreConsidered) {
    // W is 10 here. Slot 9 is the last stored one and may still grow, as a reply does, while the
    // new message takes slot 10.
    QList<AgentChatMessage> loaded = storedThread(10);
    loaded[8].content = QStringLiteral("changed locally");  // below W - 1: left alone
    loaded[9].content = QStringLiteral("text 9 and more");
    loaded << message(QStringLiteral("new-1"), "user", QStringLiteral("next question"), 1'700'000'001'000);
    ASSERT_TRUE(save(loaded));
    EXPECT_EQ(writtenPaths(), (QStringList{"m000009", "m000010", cid}));
    // The local change to message 8 is not sent, so the store keeps its own text.
    EXPECT_EQ(row(cid, "m000008")["text"], Json("text 8"));
    EXPECT_EQ(thread(cid)["messageCount"], Json(11));
    EXPECT_EQ(thread(cid)["title"], Json("Trip plans"));
    // A thread stored without the visible field does not get one from a later save.
    EXPECT_EQ(thread(cid).count("visible"), 0u);
}

TEST_F(ThreadSaveTest, AStoredCopyIsNotOverwritten) {
    // The list holds a longer local text for slot 9 than the store does. As W is 10, that slot is
    // within reach of the save, so only the checks on the stored copy can keep the text.
    QList<AgentChatMessage> loaded = storedThread(9);
    stored("m000009", "assistant", "The answer", "u8:reply", 1'700'000'000'009);
    loaded << message(QStringLiteral("m000009"), "assistant", QStringLiteral("The answer, as this computer has it"));
    putThread(cid, {{"title", "Trip plans"}, {"messageCount", 10}});
    // Unchanged text with as many blocks: nothing to write.
    QList<AgentChatMessage> same = storedThread(10);
    admin.clearJournal();
    ASSERT_TRUE(save(same));
    // Not even the thread document is touched, so saving an unchanged thread does not move its
    // updatedAt.
    EXPECT_TRUE(admin.journal().empty());
    // A stored reply and a stopped turn are kept whatever this computer holds.
    stored("m000009", "assistant", "The answer", "u8:reply", 1'700'000'000'009);
    // The client id "u8:reply" marks the stored row as a reply put there by another writer, so the
    // local text gives way.
    ASSERT_TRUE(save(loaded));
    EXPECT_EQ(row(cid, "m000009")["text"], Json("The answer"));
    // Here the client id is an ordinary one, and the stopped flag alone protects the row.
    stored("m000009", "assistant", "The answer", "c9", 1'700'000'000'009, {{"stopped", true}});
    ASSERT_TRUE(save(loaded));
    EXPECT_EQ(row(cid, "m000009")["text"], Json("The answer"));
}

// A stored copy that cannot be read or understood does not hold the message back.
TEST_F(ThreadSaveTest, AFailedStoredCopyCheckStillWritesTheMessage) {
    struct Case { const char *name; Json storedText; bool readFails; };
    // In the first case reading the row fails, in the second its text is a number. Either way the
    // comparison gives no answer, and the save must write: giving up here would lose the fuller
    // local text.
    const Case cases[] = {{"unreadable", "The answer", true}, {"text not a string", 42, false}};
    for (const Case &c : cases) {
        QList<AgentChatMessage> loaded = storedThread(10);
        putRow(cid, "m000009", {{"role", "assistant"}, {"text", c.storedText}, {"clientId", "c9"}, {"blocks", Json::array()}});
        loaded[9].content = QStringLiteral("The answer, in full");
        // The failure is set on the path of the row and not of the thread, so the save still
        // learns its count and reaches the check of the stored copy.
        if (c.readFails) admin.failNext(CloudOp::Get, rowPath(cid, "m000009"), QStringLiteral("unavailable"));
        admin.clearJournal();
        ASSERT_TRUE(save(loaded)) << c.name;
        EXPECT_EQ(writtenPaths(), (QStringList{"m000009", cid})) << c.name;
        EXPECT_EQ(row(cid, "m000009")["text"], Json("The answer, in full")) << c.name;
    }
}

TEST_F(ThreadSaveTest, WithoutACountTheMessagesAreCounted) {
    for (int i = 0; i < 7; ++i) stored(ThreadDocuments::msgId(i).toLatin1().constData(), "user", "x", "o", 1'700'000'000'000 + i);
    // The document has no messageCount, so the seven rows are counted and the new message goes to
    // slot 7. Taking the missing count as zero would aim at slot 0, which is in use.
    putThread(cid, {{"title", "T"}});
    ASSERT_TRUE(save({message(QStringLiteral("n1"), "user", QStringLiteral("hello"))}));
    EXPECT_EQ(row(cid, "m000007")["clientId"], Json("n1"));
    EXPECT_EQ(thread(cid)["messageCount"], Json(8));
}

TEST_F(ThreadSaveTest, MessagesStoredBeforeARestartAreFoundByClientId) {
    storedThread(6);
    stored("m000004", "user", "What now?", "u-local", 1'700'000'000'004);
    // This computer stored both before it restarted.
    stored("m000005", "assistant", "Sure", "a-local", 1'700'000'000'005);
    // These ids are local and name no slot. Only the clientId of the stored rows ties them to
    // slots 4 and 5; without that match both messages would be stored again as 6 and 7.
    const QList<AgentChatMessage> local{message(QStringLiteral("u-local"), "user", QStringLiteral("What now?")),
                                        message(QStringLiteral("a-local"), "assistant", QStringLiteral("Sure thing, done"))};
    admin.clearJournal();
    ASSERT_TRUE(save(local));
    EXPECT_EQ(writtenPaths(), (QStringList{"m000005", cid}));  // slot 4 sits below W - 1 = 5
    EXPECT_EQ(row(cid, "m000005")["clientId"], Json("a-local"));
    EXPECT_EQ(thread(cid)["messageCount"], Json(6));
    EXPECT_EQ(ThreadEdits::slotOf(threadId, local[0]), std::nullopt);  // matched, not given
}

TEST_F(ThreadSaveTest, RepliesThatAnotherWriterStoredAreRememberedNotWritten) {
    storedThread(2);
    stored("01HZY3K8R9V6Q2W4E5T7Y8Z9V0", "assistant", "Server reply", "u1:reply", 1'700'000'000'010);
    AgentChatMessage reply = message(QStringLiteral("local-reply"), "assistant", QStringLiteral("Server reply"));
    // The local id and the row id have nothing in common. replyClientId equals the clientId of the
    // stored row, which shows that the reply is already there.
    reply.metadata = Json{{"replyClientId", "u1:reply"}};
    admin.clearJournal();
    ASSERT_TRUE(save({reply}));
    // No row is written and the thread document is left alone too.
    EXPECT_EQ(writtenPaths(), QStringList{});
    EXPECT_TRUE(ThreadDocuments::isStoredElsewhere(threadId, QStringLiteral("local-reply")));
    // The two questions differ: the reply is known to be stored elsewhere, but "local-reply" is
    // not itself the id of a stored row.
    EXPECT_FALSE(ThreadLoad::isStoredRecord(threadId, QStringLiteral("local-reply")));
}

TEST_F(ThreadSaveTest, MediaContextsMergeWithTheStoredCard) {
    storedThread(1);
    // The first card is also in the message being saved, with another context; the second exists
    // only in the store and must not be lost.
    putRow(cid, "m000001", Json::parse(R"({"role":"assistant","text":"Old","clientId":"c1","blocks":[
        {"type":"media","url":"https://m/1.png","context":{"takes":[1,2,3],"publishedIds":["p1","p2"]}},
        {"type":"media","url":"https://m/old.png"}]})"));
    putThread(cid, {{"title", "T"}, {"messageCount", 2}});
    AgentChatMessage m = message(QStringLiteral("m000001"), "assistant", QStringLiteral("New text"));
    m.streamingEvents = QList<Json>{Json::parse(R"({"type":"media_generated","url":"https://m/1.png","media_type":"image",
        "context":{"takes":[1,2],"publishedIds":["p2","p3"]}})")};
    // The longer takes list wins, so the stored three stay over the new two. The published ids are
    // joined without repeats, stored ones first: p1, p2 and p2, p3 give p1, p2, p3. In the direct
    // call below, the number 1 among the ids is dropped because it is not a string.
    ASSERT_TRUE(save({m}));
    EXPECT_EQ(row(cid, "m000001")["blocks"], Json::parse(R"([{"type":"text","text":"New text"},
        {"type":"media","mediaType":"image","url":"https://m/1.png","context":{"takes":[1,2,3],"publishedIds":["p1","p2","p3"]}},
        {"type":"media","url":"https://m/old.png"}])"));
    // A new context with more takes wins; the ids are still united.
    EXPECT_EQ(ThreadSave::mergeCardContext(Json::parse(R"({"takes":[1],"publishedIds":["a",1]})"), Json::parse(R"({"takes":[1,2],"x":1})")),
              Json::parse(R"({"takes":[1,2],"x":1,"publishedIds":["a"]})"));
}

TEST_F(ThreadSaveTest, AnEditAndResendRewritesFromTheRewindPoint) {
    QList<AgentChatMessage> loaded = storedThread(9);
    // Sets the rewind point to slot 5. Without it the save would leave the old rows below W - 1 =
    // 8 as they are.
    ThreadEdits::rewindBefore(threadId, loaded[5]);
    QList<AgentChatMessage> kept = loaded.mid(0, 5);
    kept << message(QStringLiteral("edited"), "user", QStringLiteral("Edited question"), 1'700'000'002'000)
         << message(QStringLiteral("answer"), "assistant", QStringLiteral("New answer"), 1'700'000'003'000);
    // Messages 0 to 4 stay, the two new ones take slots 5 and 6, and the old rows 7 and 8 are
    // removed, so the count falls from 9 to 7.
    ASSERT_TRUE(save(kept));
    EXPECT_EQ(rowIds(cid), (QStringList{"m000000", "m000001", "m000002", "m000003", "m000004", "m000005", "m000006"}));
    EXPECT_EQ(row(cid, "m000005")["clientId"], Json("edited"));
    EXPECT_EQ(thread(cid)["messageCount"], Json(7));
    // The point is dropped once it has been used; otherwise it would still apply to the next save.
    EXPECT_FALSE(ThreadDocuments::registries().rewindTo.contains(cid));
    EXPECT_EQ(ThreadEdits::slotOf(threadId, kept[6]), 6);
}

TEST_F(ThreadSaveTest, ARewindPointAtOrAboveTheCountWaits) {
    storedThread(4);
    // Equal to the count of 4, so there is no stored slot from 4 upwards to rewrite. The save goes
    // through and the point is kept rather than used up.
    ThreadDocuments::registries().rewindTo.insert(cid, 4);
    ASSERT_TRUE(save({message(QStringLiteral("n"), "user", QStringLiteral("q"))}));
    EXPECT_EQ(ThreadDocuments::registries().rewindTo.value(cid), 4);
}

TEST_F(ThreadSaveTest, PreviewAndTitleRules) {
    const QString long301 = QString(300, QLatin1Char('a')) + QLatin1Char('b');
    ASSERT_TRUE(save({message(QStringLiteral("u"), "user", long301)}));
    // The preview is cut at 300 characters, so the closing b is gone from it.
    EXPECT_EQ(thread(cid)["lastMessagePreview"], Json(std::string(300, 'a')));
    EXPECT_EQ(row(cid, "m000000")["text"], Json(long301.toStdString()));  // the message itself is whole

    // A real stored title wins. "Untitled" and "New Chat ", whatever the case and spaces, count as
    // none, and then a real given title is used, trimmed. After that comes the first user message,
    // and last "Untitled".
    const struct { const char *stored, *given, *firstUser, *expected; } titles[] = {
        {"Untitled", "", "Book a table", "Book a table"},
        {nullptr, " Chat ", nullptr, "Chat"},
        {nullptr, "  ", nullptr, "Untitled"},
        {"Trip plans", "Other", "Book a table", "Trip plans"},
        {"New Chat ", "Given title", "Book a table", "Given title"},
    };
    int n = 0;
    for (const auto &c : titles) {
        // Each case has a thread of its own, because a title stored by one case would decide the
        // next.
        const QString id = QStringLiteral("c_title_%1").arg(n++);
        if (c.stored) putThread(id, {{"title", c.stored}});
        // An assistant message comes first, so a title taken from the first message of any role
        // would read "hi" and fail.
        QList<AgentChatMessage> list{message(QStringLiteral("a"), "assistant", QStringLiteral("hi"))};
        if (c.firstUser) list << message(QStringLiteral("u"), "user", QString::fromUtf8(c.firstUser));
        ASSERT_TRUE(save(list, QString::fromUtf8(c.given), id));
        EXPECT_EQ(thread(id)["title"], Json(c.expected)) << id.toStdString();
    }
}

TEST_F(ThreadSaveTest, NothingIsWrittenForEditorThreadsOrMessagesStoredElsewhere) {
    // The result tells two cases apart: false means that this kind of thread is not saved here,
    // while true below means that there was nothing to write.
    EXPECT_FALSE(save({message(QStringLiteral("u"), "user", QStringLiteral("x"))}, {}, QStringLiteral("c_image_1")));
    EXPECT_TRUE(save({message(QStringLiteral("01HZY3K8R9V6Q2W4E5T7Y8Z9V0"), "assistant", QStringLiteral("x"))}));
    EXPECT_TRUE(save({message(QStringLiteral("e"), "assistant", QString())}));  // no blocks
    EXPECT_TRUE(admin.journal().empty());
}

// A failed transaction never makes the save write over another writer's message.
TEST_F(ThreadSaveTest, TheFallbackAfterAFailedTransactionOnlyCreates) {
    putThread(cid, {{"title", "T"}, {"messageCount", 2}});
    stored("m000000", "user", "a", "c0", 1);
    stored("m000001", "assistant", "b", "c1", 2);
    // Another writer's rows above the count fill the whole window: the transaction finds no slot.
    for (const char *id : {"m000002", "m000003", "m000004"}) stored(id, "assistant", "theirs", id, 3);
    const AgentChatMessage ask = message(QStringLiteral("mine"), "user", QStringLiteral("my question"));
    // W is 2 and slots 2, 3 and 4 are taken. The save must not use the count as a free slot; it
    // passes the rows it finds and creates slot 5.
    ASSERT_TRUE(save({ask}));
    for (const char *id : {"m000002", "m000003", "m000004"}) EXPECT_EQ(row(cid, id)["text"], Json("theirs")) << id;
    EXPECT_EQ(row(cid, "m000005")["clientId"], Json("mine"));
    // The count follows the highest slot used, 5 + 1, and so takes in the three rows it had not
    // covered before.
    EXPECT_EQ(thread(cid)["messageCount"], Json(6));
    EXPECT_EQ(ThreadEdits::slotOf(threadId, ask), 5);
}

// A transaction that committed after its time limit is not written a second time.
TEST_F(ThreadSaveTest, ACommitThatOutlivedTheTimeLimitIsNotWrittenAgain) {
    putThread(cid, {{"title", "T"}, {"messageCount", 1}});
    stored("m000000", "user", "a", "c0", 1);
    // The server stores a row while the transaction runs: it places the message at 2, not 1.
    admin.beforeNextTransactionCommit([this] { stored("m000001", "assistant", "server row", "srv", 2); });
    // The acknowledgement comes so late that the save stops waiting, although the commit has gone
    // through. It has to look for its message in the store before trying again.
    admin.setAckDelay(std::chrono::seconds(10));
    const AgentChatMessage ask = message(QStringLiteral("mine"), "user", QStringLiteral("hello"));
    ASSERT_TRUE(save({ask}));
    // Three rows show that the message was stored once; a second write would leave another copy or
    // replace the server's row.
    EXPECT_EQ(rowIds(cid), (QStringList{"m000000", "m000001", "m000002"}));
    EXPECT_EQ(row(cid, "m000001")["clientId"], Json("srv"));
    EXPECT_EQ(row(cid, "m000002")["clientId"], Json("mine"));
    EXPECT_EQ(thread(cid)["messageCount"], Json(3));
    // The slot remembered must be the one really used, 2, and not the 1 that was free when the
    // save began.
    EXPECT_EQ(ThreadEdits::slotOf(threadId, ask), 2);
}

TEST_F(ThreadSaveTest, AFailedSaveForgetsTheSlotsItGave) {
    // Both ways of writing are made to fail, the transaction and the batch that follows it,
    // because one failure alone would still let the message through.
    admin.failNext(CloudOp::Transaction, threadPath(cid), QStringLiteral("aborted"));
    admin.failNext(CloudOp::Batch, threadPath(cid), QStringLiteral("unavailable"));
    const AgentChatMessage ask = message(QStringLiteral("mine"), "user", QStringLiteral("hello"));
    EXPECT_ANY_THROW(save({ask}));
    // If the slot stayed in memory, later code would take the message as placed in a row that was
    // never written.
    EXPECT_EQ(ThreadEdits::slotOf(threadId, ask), std::nullopt);
    // A thread document whose count is not a number fails before anything is planned.
    putThread(cid, {{"messageCount", "3"}});
    // The count is the text "3". The save throws instead of guessing a number, since a wrong count
    // would lead to wrong slots.
    EXPECT_ANY_THROW(save({ask}));
}

TEST(ThreadSavePlanning, SlotsFollowTheBaseAndTheHighestKnownSlot) {
    // Known slots are kept, and the others are numbered from the larger of the base and the
    // highest known slot plus one. Here that is the larger of 2 and 3 + 1, so the free messages
    // get 4 and 5 around the fixed 3.
    EXPECT_EQ(ThreadSave::planSlots({std::nullopt, 3, std::nullopt}, 2), (QList<qint64>{4, 3, 5}));
    // Now the base is the larger, 5 against 1 + 1, so the slots from 2 to 4 are not handed out.
    EXPECT_EQ(ThreadSave::planSlots({1, std::nullopt}, 5), (QList<qint64>{1, 5}));
    EXPECT_EQ(ThreadSave::planSlots({}, 0), QList<qint64>{});
}

} // namespace
} // namespace qh::test
