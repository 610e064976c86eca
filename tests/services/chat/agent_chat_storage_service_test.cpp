/*
 * Tests the storage of agent chats, which live as cloud threads with a local list cache for each
 * account. Saving writes a thread and its message rows, then updates the cache; loading answers
 * from the cache and syncs behind it, or goes straight to the cloud when forced. Tests plant cloud
 * threads directly or save through the service, then inspect rows, cached ids and callback lists.
 * Several depend on a manual clock, since sync intervals, message dates and generated ids come
 * from the time.
 */
#include "thread_store_fixture.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/db_core.h"
#include "platform/prefs/prefs.h"
#include "stream_server.h"
#include "services/ai/events/tool_call_event.h"
#include "services/chat/agent_chat_storage_service.h"

namespace qh::test {
namespace {

using Service = AgentChatStorageService;

class AgentChatStorageTest : public ThreadStoreTest {
protected:
    platform::prefs::Prefs &prefs() { return platform::prefs::Prefs::instance(); }
    AgentChatConversation conversation(const QString &id, qint64 updatedMs = 1'000, std::optional<QString> source = std::nullopt,
                                       std::optional<QString> kind = std::nullopt) {
        AgentChatConversation c;
        c.id = id;
        c.title = QStringLiteral("T ") + id;
        c.createdAt = Timestamp::fromMillis(500);
        c.updatedAt = Timestamp::fromMillis(updatedMs);
        c.userId = uid;
        c.source = source;
        c.chatKind = kind;
        return c;
    }
    // Puts a thread straight into the cloud without going through the service, so the cache knows
    // nothing of it. Fields in extra are copied last and can replace the defaults.
    void stored(const QString &cid, qint64 updatedMs, Json extra = Json::object()) {
        Json data = {{"title", "T " + cid.toStdString()}, {"messageCount", 1}, {"updatedAt", ts(updatedMs)}};
        for (auto it = extra.begin(); it != extra.end(); ++it) data[it.key()] = it.value();
        putThread(cid, data);
    }
    QStringList ids(const QList<AgentChatConversation> &list) {
        QStringList out;
        for (const auto &c : list) out << c.id;
        return out;
    }
    // Reads the stored text itself, as asking the service could start a sync and change the cache.
    // No cache and an empty one both give an empty list.
    QStringList cachedIds(const QString &who) {
        QStringList out;
        const auto text = prefs().getString(Service::cacheKey(who));
        if (!text) return out;
        for (const Json &e : Json::parse(text->toStdString())) out << QString::fromStdString(e["id"].get<std::string>());
        return out;
    }
};

// The person talks on two computers by turns, 3 s apart, and B's clock runs 10 minutes fast:
// each message is dated on the server's clock, so the thread opens on its newest messages, in
// the order they were said (by B's own clock B's old messages would pass for the newest).
TEST_F(AgentChatStorageTest, AThreadTypedOnTwoComputersByTurnsOpensOnItsNewestWhateverTheirClocks) {
    platform::ScopedManualClock clock;
    StreamServer server(TempHome::current()->path() + QStringLiteral("/srv"));
    // The real time is the server's; the process's clock reads as the computer acting reads it.
    Timestamp real = clock->now();
    // The server follows this variable by reference, so moving it forward moves the server's time
    // at once, whichever computer is acting.
    platform::cloud::AdminAccess::core(server.db()).setServerClockForTesting([&real] { return real; });
    const std::int64_t bAhead = std::chrono::duration_cast<platform::Micros>(std::chrono::minutes(10)).count();
    // Clock and database have to be switched together, or one computer would act with the other's
    // time. This is called before each turn, since both are global to the process.
    const auto actAs = [&](CloudDb *on, std::int64_t ahead) {
        clock->setNow(Timestamp::fromMicros(real.micros() + ahead));
        AppCloud::setDb(on);
    };
    // Opens a separate local database on the same server and waits for its stream, so the computer
    // has met the server before it writes a message.
    const auto computer = [&](const QString &name, std::int64_t ahead) {
        auto app = std::make_unique<CloudDb>(TempHome::current()->path() + QStringLiteral("/") + name, server.settingsFor(uid));
        actAs(app.get(), ahead);
        platform::cloud::AdminAccess::core(*app).ensureOpen();
        EXPECT_TRUE(settleStream(*app)) << name.toStdString();
        return app;
    };
    auto a = computer(QStringLiteral("a"), 0), b = computer(QStringLiteral("b"), bAhead);
    AgentChatConversation c = conversation(QStringLiteral("chat_bytwocomputers"));
    QStringList said;
    for (int i = 0; i < 30; ++i) {
        if (i % 2 == 0) actAs(b.get(), bAhead);
        else actAs(a.get(), 0);
        c.messages << AgentChatConversation::createMessage(QStringLiteral("%1 says %2").arg(i % 2 == 0 ? "B" : "A").arg(i), c.id, std::nullopt,
                                                           QStringLiteral("user"));
        said << c.messages.last().content;
        // Three seconds a turn makes the talk 90 s long, far less than B's lead of 600 s. Dated by
        // B's own clock, B's 15 messages would therefore sort after all of A's.
        real = Timestamp::fromMicros(real.micros() + 3'000'000);
    }
    actAs(a.get(), 0);
    ASSERT_TRUE(run(Service::saveConversation(c)).ok);
    for (const auto &[on, ahead] : {std::pair{a.get(), std::int64_t(0)}, std::pair{b.get(), bAhead}}) {
        actAs(on, ahead);
        // The thread was saved on A, so B has to catch up with the server before it can open it.
        ASSERT_TRUE(settleStream(*on));
        const auto opened = run(Service::loadConversation(c.id));
        ASSERT_TRUE(opened);
        QStringList shown;
        for (const AgentChatMessage &m : opened->messages) shown << m.content;
        // An opened thread shows its newest 24 messages: of 30 said, the first 6 are left out.
        EXPECT_EQ(shown, said.mid(6)) << "the newest messages, in the order said";
    }
}

// A thread with an id of its own keeps one stored copy however often it is saved.
TEST_F(AgentChatStorageTest, AForeignThreadIdIsReplacedOnceAndKept) {
    // This id lacks the chat_ form the service gives its own threads, so saving assigns a new one.
    AgentChatConversation c = conversation(QStringLiteral("draft-7"));
    c.messages << message(QStringLiteral("u1"), "user", QStringLiteral("hello"));
    const auto first = run(Service::saveConversation(c));
    ASSERT_TRUE(first.ok);
    EXPECT_TRUE(first.threadId.startsWith(QLatin1String("chat_")));
    // Five characters of "chat_" and 13 digits.
    EXPECT_EQ(first.threadId.size(), 18);
    c.messages << message(QStringLiteral("a1"), "assistant", QStringLiteral("hi"));
    // The conversation still carries "draft-7", so the service has to recall the replacement it
    // made. A fresh id here would leave two copies of the thread.
    const auto second = run(Service::saveConversation(c));
    EXPECT_EQ(second.threadId, first.threadId);
    EXPECT_EQ(rowIds(ThreadDocuments::conversationIdFor(first.threadId)), (QStringList{"m000000", "m000001"}));
    EXPECT_EQ(admin.dump("users/" + uid).size(), 3u);  // one thread, two messages
    EXPECT_EQ(cachedIds(uid), QStringList{first.threadId});
}

TEST_F(AgentChatStorageTest, SavingNeedsAUserAndSkipsEditorThreads) {
    AgentChatConversation editor = conversation(QStringLiteral("c_video_1"));
    editor.messages << message(QStringLiteral("u"), "user", QStringLiteral("x"));
    // Editor threads are reported as saved so that the caller sees no error, though neither cloud
    // nor cache receives anything.
    EXPECT_TRUE(run(Service::saveConversation(editor)).ok);
    EXPECT_TRUE(admin.dump().empty());
    EXPECT_FALSE(prefs().getString(Service::cacheKey(uid)));
    auth.signOut();
    EXPECT_FALSE(run(Service::saveConversation(conversation(QStringLiteral("chat_1")))).ok);
    EXPECT_TRUE(run(Service::loadConversations(false, 10)).isEmpty());
    // Signed out, nothing can be compared, and the answer is "changed". Whether the thread is gone
    // stays unknown, which is kept apart from yes and no.
    EXPECT_TRUE(run(Service::threadChangedSinceRead(QStringLiteral("chat_1"))));
    EXPECT_EQ(run(Service::conversationIsGone(QStringLiteral("chat_1"))), std::nullopt);
    EXPECT_FALSE(run(Service::loadConversation(QStringLiteral("chat_1"))));
}

TEST_F(AgentChatStorageTest, TheLiveEventsOfTheLastAnswerAreStoredWithIt) {
    AgentChatConversation c = conversation(QStringLiteral("chat_8220000000002"));
    c.messages << message(QStringLiteral("u1"), "user", QStringLiteral("draw"));
    c.messages << message(QStringLiteral("a1"), "assistant", QStringLiteral("Done"));
    auto call = std::make_shared<ToolCallEvent>();
    call->toolName = QStringLiteral("draw");
    call->status = QStringLiteral("completed");
    call->executionId = QStringLiteral("e1");
    ASSERT_TRUE(run(Service::saveConversation(c, QList<AnswerEngineEventPtr>{call})).ok);
    // The cloud document is named after the thread with a c_legacy_ prefix.
    const QString cid = QStringLiteral("c_legacy_chat_8220000000002");
    // The call comes before the text it led to, and the event's "completed" is stored as "ok".
    EXPECT_EQ(row(cid, "m000001")["blocks"], Json::parse(R"([{"type":"tool","id":"e1","name":"draw","status":"ok"},{"type":"text","text":"Done"}])"));

    // The list the chat reads back from the cache.
    const auto cachedEvents = [&]() -> std::optional<QList<Json>> {
        for (const AgentChatConversation &t : run(Service::loadConversations(false, 10)))
            if (t.id == c.id && !t.messages.isEmpty()) return t.messages.last().streamingEvents;
        return std::nullopt;
    };
    const std::optional<QList<Json>> converted = cachedEvents();
    ASSERT_TRUE(converted && converted->size() == 2);
    // A message that holds the same events, converted at another time, keeps its own list (one
    // copy, not two); events that differ are replaced.
    QList<Json> earlier = *converted;
    // Only the time differs from the converted events, and that must not count as a difference in
    // content.
    for (Json &e : earlier) e["timestamp"] = "2026-12-31T10:00:00.000000";
    c.messages.last().streamingEvents = earlier;
    ASSERT_TRUE(run(Service::saveConversation(c, QList<AnswerEngineEventPtr>{call})).ok);
    ASSERT_TRUE(cachedEvents());
    // Compares addresses, not values. Qt lists share their data until one is changed, so equal
    // pointers show that the cache holds the message's own list and no second copy.
    EXPECT_EQ(cachedEvents()->constData(), earlier.constData());
    QList<Json> stale = earlier;
    // A status is real content, so this list no longer matches the live events and gives way to
    // the newly converted ones.
    stale[0]["status"] = "running";
    c.messages.last().streamingEvents = stale;
    ASSERT_TRUE(run(Service::saveConversation(c, QList<AnswerEngineEventPtr>{call})).ok);
    ASSERT_TRUE(cachedEvents() && cachedEvents()->size() == 2);
    EXPECT_EQ((*cachedEvents())[0]["status"], "completed");
    c.messages.last().streamingEvents = std::nullopt;
    // With the person's message last, nothing is converted.
    c.messages << message(QStringLiteral("u2"), "user", QStringLiteral("again"));
    // The live call is passed again although the last message is the person's. It must not be
    // attached there, so the new row holds its text and no tool block.
    ASSERT_TRUE(run(Service::saveConversation(c, QList<AnswerEngineEventPtr>{call})).ok);
    EXPECT_EQ(row(cid, "m000002")["blocks"], Json::parse(R"([{"type":"text","text":"again"}])"));
}

// The cache belongs to one account: the next person to sign in starts from the cloud.
TEST_F(AgentChatStorageTest, TheListCacheIsKeptPerAccount) {
    stored(QStringLiteral("c_a"), 3'000);
    // A forced load reads the cloud and fills the cache, which the next step needs.
    EXPECT_EQ(ids(run(Service::loadConversations(true, 10))), QStringList{"c_a"});
    EXPECT_EQ(cachedIds(uid), QStringList{"c_a"});
    auth.signIn(QStringLiteral("u2"));
    // An unforced load shows what the cache would give: had it been shared, the first person's
    // thread would appear here.
    EXPECT_TRUE(run(Service::loadConversations(false, 10)).isEmpty());
    EXPECT_TRUE(cachedIds(QStringLiteral("u2")).isEmpty());
    auth.signIn(uid);
    Service::forgetCachedConversation(QStringLiteral("c_a"));
    EXPECT_TRUE(cachedIds(uid).isEmpty());
    // Clearing removes both the list and the time of the last sync, while forgetting one thread
    // just takes it out of the list.
    Service::clearCache();
    EXPECT_FALSE(prefs().getString(Service::cacheKey(uid)));
    EXPECT_FALSE(prefs().getString(Service::lastSyncKey(uid)));
}

TEST_F(AgentChatStorageTest, CachedListsAnswerAtOnceAndSyncAtMostEveryTwentySeconds) {
    platform::ScopedManualClock clock{Timestamp::fromMillis(1'780'000'000'000)};
    stored(QStringLiteral("c_a"), 3'000, {{"source", "device"}});
    stored(QStringLiteral("c_b"), 2'000, {{"chatKind", "specialist"}});
    stored(QStringLiteral("c_c"), 1'000, {{"source", "cloud"}});
    // This thread exists in the cache alone, so its appearance in a result shows where the answer
    // came from.
    Service::replaceCache(uid, {conversation(QStringLiteral("c_old"))});
    QList<QStringList> synced;
    auto onSync = [&](const QList<AgentChatConversation> &list) { synced << ids(list); };
    EXPECT_EQ(ids(run(Service::loadConversations(false, 10, std::nullopt, onSync))), QStringList{"c_old"});
    ASSERT_TRUE(waitUntil([&] { return synced.size() == 1; }));
    // The specialist thread c_b is left out of what callers see, while the device and cloud
    // threads pass.
    EXPECT_EQ(synced[0], (QStringList{"c_a", "c_c"}));
    EXPECT_EQ(cachedIds(uid), (QStringList{"c_a", "c_b", "c_c"}));  // the sync keeps the whole page
    EXPECT_FALSE(Service::lastSyncPageFull());
    // Within 20 seconds the cache answers the callback; the cloud is not asked.
    admin.failNext(CloudOp::Query, "users/" + uid + "/conversations", QStringLiteral("unavailable"));
    // The source filter applies to cached threads too, so c_a from the device is left out.
    EXPECT_EQ(ids(run(Service::loadConversations(false, 10, QStringLiteral("cloud"), onSync))), QStringList{"c_c"});
    ASSERT_TRUE(waitUntil([&] { return synced.size() == 2; }));
    EXPECT_EQ(synced[1], QStringList{"c_c"});
    // A forced load lists only what passes, and replaces the cache with that.
    clock->advance(std::chrono::seconds(21));
    // A forced load does not fall back on the cache when the cloud fails: the result is empty
    // although three threads are cached. The failure is spent here, so the next call succeeds.
    EXPECT_TRUE(run(Service::loadConversations(true, 10)).isEmpty());  // the cloud read fails
    EXPECT_EQ(ids(run(Service::loadConversations(true, 10))), (QStringList{"c_a", "c_c"}));
    // c_b was kept by the background sync and is now gone, since a forced load stores the filtered
    // list.
    EXPECT_EQ(cachedIds(uid), (QStringList{"c_a", "c_c"}));
}

TEST_F(AgentChatStorageTest, ConcurrentSyncsShareOneCloudRead) {
    // Twenty threads fill one sync page, and c_00 is the newest because the times fall by one.
    for (int i = 0; i < 20; ++i) stored(QStringLiteral("c_%1").arg(i, 2, 10, QLatin1Char('0')), 10'000 - i);
    Service::replaceCache(uid, {conversation(QStringLiteral("c_old"))});
    QList<QStringList> synced;
    auto onSync = [&](const QList<AgentChatConversation> &list) { synced << ids(list); };
    run(Service::loadConversations(false, 5, std::nullopt, onSync));
    // Asks while the sync begun by the first call may still be running. Both callbacks are served
    // from one page, each cut to its own limit.
    run(Service::loadConversations(false, 3, std::nullopt, onSync));
    ASSERT_TRUE(waitUntil([&] { return synced.size() == 2; }));
    EXPECT_EQ(synced[0].size(), 5);
    EXPECT_EQ(synced[1], synced[0].mid(0, 3));
    EXPECT_TRUE(Service::lastSyncPageFull());
    // The limits of 5 and 3 shape the answers, not the cache, which takes in the full page.
    EXPECT_EQ(cachedIds(uid).size(), 20);
}

TEST_F(AgentChatStorageTest, PagingSkipsUnlistedThreadsForAtMostSixPages) {
    // With a page size of 5 the 30 hidden threads fill exactly six pages, so c_z would be found on
    // the seventh. The first call gives up before that and returns nothing.
    for (int i = 0; i < 30; ++i) stored(QStringLiteral("c_s%1").arg(i, 2, 10, QLatin1Char('0')), 50'000 - i, {{"chatKind", "specialist"}});
    stored(QStringLiteral("c_z"), 100);
    EXPECT_TRUE(run(Service::getConversationsPage(5, std::nullopt, Timestamp::fromMillis(60'000))).isEmpty());
    // The cursor time remembered for a listed thread wins over the given one.
    EXPECT_EQ(ids(run(Service::getConversationsPage(5, QStringLiteral("c_s29"), Timestamp::fromMillis(0)))), QStringList{"c_z"});
    // The same position given by time alone, 50,000 - 29 = 49,971, leads to the same page.
    EXPECT_EQ(ids(run(Service::getConversationsPage(5, std::nullopt, Timestamp::fromMillis(50'000 - 29)))), QStringList{"c_z"});
    EXPECT_EQ(Service::getLastDocumentId({}), std::nullopt);
    EXPECT_EQ(Service::getLastDocumentId({conversation(QStringLiteral("a")), conversation(QStringLiteral("b"))}), QStringLiteral("b"));
}

TEST_F(AgentChatStorageTest, TimestampIdsSortNewestFirst) {
    platform::ScopedManualClock clock{Timestamp::fromMillis(1'780'000'000'000)};
    // The digits are 9,999,999,999,999 less the time in milliseconds: less 1,780,000,000,000 gives
    // 8,219,999,999,999. A later thread gets a smaller number of the same length, so plain text
    // order puts it first.
    EXPECT_EQ(Service::generateTimestampUid(), QStringLiteral("chat_8219999999999"));
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(Service::generateTimestampUid(), QStringLiteral("chat_8219999999998"));
}

} // namespace
} // namespace qh::test
