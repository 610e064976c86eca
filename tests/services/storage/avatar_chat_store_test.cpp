/*
 * Checks the store that keeps a person's conversations in the preferences and mirrors them with
 * the cloud database. The fixture installs a database in the temporary home, a fake network lookup
 * and a manual clock; tests seed local JSON or cloud documents, run a pull or add a message, and
 * compare the two sides. A pull passes a time gate and a network check, lists the conversations
 * changed since a stored watermark and merges them into the local map. An added message is saved
 * locally, waits in an outbox and goes up when the network allows, where a message document and a
 * summary are written.
 */
#include <gtest/gtest.h>

#include <QHostAddress>
#include <memory>
#include <stdexcept>

#include "base/cloud/app_cloud.h"
#include "clock_support.h"
#include "cloud_admin.h"
#include "platform/async/async_mutex.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/prefs/prefs.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/storage/avatar_chat_store.h"
#include "services/storage/host_lookup.h"
#include "services/storage/storage_prefs.h"
#include "temp_home.h"

using namespace qh;
using namespace std::chrono_literals;
using platform::Timestamp;
using platform::cloud::CloudDb;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::prefs::Prefs;
using test::runTask;

namespace {

// The network check without real names: up or down, optionally held until the test lets go.
class FakeChatHostLookup : public HostLookup {
public:
    bool up = true;
    int calls = 0;
    // While a test holds this lock, lookups stay suspended. Each lookup lets go of it at once
    // after passing, so later ones are not blocked.
    platform::AsyncMutex gate;
    QCoro::Task<QList<QHostAddress>> lookup(QString) override {
        // Counted before the gate, so a lookup that has begun but is still held can be seen.
        ++calls;
        { auto pass = co_await gate.lock(); }
        // A dead network shows as an exception, not as an empty list. The flag is read after the
        // gate, so a test may change it while a lookup is held.
        if (!up) throw std::runtime_error("no route");
        co_return QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)};
    }
};

const QString kUid = QStringLiteral("ada");
// Ends in a slash so that an id can be appended directly: kConv + "c1" is the path of a
// conversation document.
const QString kConv = QStringLiteral("users/ada/Conversations/");

class AvatarChatStoreTest : public ::testing::Test {
protected:
    // A fixed start makes the times of a run repeatable; they move only as the tests drive the
    // clock.
    platform::ScopedManualClock clock{Timestamp::fromMillis(1'780'000'000'000)};
    CloudDb db{test::TempHome::current()->path() + QStringLiteral("/clouddb")};
    test::CloudAdmin admin{db};
    FakeChatHostLookup network;

    // The store finds its database and its lookup through globals, which here point at members of
    // the fixture. The destructor clears them before those members are destroyed.
    AvatarChatStoreTest() {
        AppCloud::setDb(&db);
        HostLookup::setCurrent(&network);
    }
    ~AvatarChatStoreTest() override {
        HostLookup::setCurrent(nullptr);
        AppCloud::setDb(nullptr);
    }

    Json local() { return AvatarChatStore::readAllConversationsLocal(kUid); }
    // An absent conversation gives a null value, not an empty object.
    Json record(const char *id) { return local().value(id, Json()); }
    // Keeps the stored order, so comparing the result checks the order too. A message without
    // content counts as an empty string, a record without messages as an empty list.
    static QStringList contents(const Json &record) {
        QStringList out;
        for (const Json &m : record.value("messages", Json::array())) out << QString::fromStdString(m.value("content", ""));
        return out;
    }
    // Runs a task that may wait on the manual clock (server delays).
    template <typename T> T run(QCoro::Task<T> task) { return test::runWithClock(clock.clock, std::move(task), 50ms, 1h); }
    void run(QCoro::Task<> task) { test::runWithClock(clock.clock, std::move(task), 50ms, 1h); }
    // Counts in the cloud through the admin, independent of what the local map says.
    int messageDocs(const QString &conv) { return int(admin.dump(kConv + conv + "/Messages").size()); }
    // Negative values lie in the past: at(-5) is the manual clock's now less 5,000,000
    // microseconds. The clock may move during run(), so a time needed again later is kept in a
    // variable.
    Timestamp at(qint64 secondsFromNow) { return Timestamp::fromMicros(platform::now().micros() + secondsFromNow * 1'000'000); }
};

TEST(AvatarChatStoreRules, StoryThreadsUnionAndSanitising) {
    // The type decides first: character and scenario are stories, and avatar is not, even with a
    // characterId. For chat, or with no type, an id decides: "s" or the number 7 makes a story, an
    // empty string or null does not.
    const struct {
        const char *fields;
        bool story;
    } cases[] = {
        {R"({"type":"character"})", true},   {R"({"type":"scenario"})", true},
        {R"({"type":"avatar","characterId":"c1"})", false},
        {R"({"type":"chat","scenarioId":"s"})", true}, {R"({"characterId":7})", true},
        {R"({"characterId":"","scenarioId":null})", false}, {R"({"type":"chat"})", false},
    };
    for (const auto &c : cases) EXPECT_EQ(AvatarChatStore::_isStoryThread(Json::parse(c.fields)), c.story) << c.fields;

    const QList<QList<QString>> lists{{"a1", "b1"}, {"a2", "c1"}, {"b2", "d1"}};
    // With the first letter as the id, the earliest item of each id wins: a2 and b2 give way to a1
    // and b1, while c1 and d1 are added in the order they are met.
    EXPECT_EQ(AvatarChatStore::unionById(lists, [](const QString &s) { return s.left(1); }), QList<QString>({"a1", "b1", "c1", "d1"}));

    const Timestamp t = Timestamp::fromMicros(1'700'000'000'123'456);
    // The timestamp sits in a map and again in a list inside it, so the conversion has to go down
    // through both. Null, 2 and 1.5 must pass unchanged.
    CloudMap nested{{"at", t}, {"list", CloudValue(platform::cloud::CloudArray{CloudValue(t), CloudValue(nullptr), 2})}, {"n", 1.5}};
    const Json clean = AvatarChatStore::sanitizeFirestoreData(CloudValue(CloudMap{{"outer", nested}}));
    const std::string iso = EntryDate::local(t).toIso().toStdString();
    EXPECT_EQ(clean, (Json{{"outer", {{"at", iso}, {"list", {iso, nullptr, 2}}, {"n", 1.5}}}}));
    // The fraction is .123456: cut to milliseconds the text would end in 3, and with a zone mark
    // it would not end in the fraction at all.
    EXPECT_EQ(iso.back(), '6') << "local time without a zone, to the microsecond";
}

TEST_F(AvatarChatStoreTest, UnreadableLocalRecordsReadAsEmpty) {
    // Three of these are valid JSON but not an object and one does not parse; a caller gets an
    // empty object for all four.
    for (const char *stored : {"[1,2]", "5", "{not json", "\"text\""}) {
        Prefs::instance().setString(AvatarChatStore::_localChatsKey(kUid), stored);
        EXPECT_EQ(local(), Json::object()) << stored;
    }
    // Here the preference itself holds a number instead of a string.
    Prefs::instance().setInt(AvatarChatStore::_localChatsKey(kUid), 3);
    EXPECT_EQ(local(), Json::object());
    // A valid map nested far too deep to copy is refused like malformed text.
    QString deep;
    // Builds 100,000 nested objects with as many closing braces after them. Code that walks such a
    // value by recursion could run out of stack.
    for (int i = 0; i < 100000; ++i) deep += QStringLiteral("{\"a\":");
    deep += QLatin1Char('1') + QString(100000, QLatin1Char('}'));
    Prefs::instance().setString(AvatarChatStore::_localChatsKey(kUid), deep);
    EXPECT_EQ(local(), Json::object());
}

TEST_F(AvatarChatStoreTest, PlainCallsShareOnePullAndForcedCallsRunAfterIt) {
    // Takes the gate before any pull starts, so the first lookup is counted and then hangs. The
    // guard is on the heap so that reset() can release it midway. The mutex comes in as a
    // parameter because a coroutine's frame keeps its parameters, but not a lambda's captures.
    auto held = std::make_unique<platform::AsyncMutex::Guard>(runTask([](platform::AsyncMutex &m) -> QCoro::Task<platform::AsyncMutex::Guard> { co_return co_await m.lock(); }(network.gate)));
    auto p1 = AvatarChatStore::sync_conversations(false, kUid);
    auto p2 = AvatarChatStore::sync_conversations(false, kUid);
    // Lets the started tasks run as far as the closed gate.
    test::drainEvents();
    EXPECT_EQ(network.calls, 1) << "the second plain call joins the first";
    auto f1 = AvatarChatStore::sync_conversations(true, kUid);
    auto p3 = AvatarChatStore::sync_conversations(false, kUid);  // joins the forced pull
    auto f2 = AvatarChatStore::sync_conversations(true, kUid);
    test::drainEvents();
    EXPECT_EQ(network.calls, 1) << "the forced pull waits for the plain one";
    held.reset();
    run(std::move(p1));
    run(std::move(p2));
    run(std::move(f1));
    run(std::move(p3));
    run(std::move(f2));
    // Six calls would be wrong and so would five: p1 and p2 share the first lookup, and f1, p3 and
    // f2 share the second.
    EXPECT_EQ(network.calls, 2);

    // Both ended: a plain call within the half hour does nothing; a forced one pulls.
    run(AvatarChatStore::sync_conversations(false, kUid));
    EXPECT_EQ(network.calls, 2);
    run(AvatarChatStore::sync_conversations(true, kUid));
    EXPECT_EQ(network.calls, 3);
}

TEST_F(AvatarChatStoreTest, TimeGateAndNetworkCheckStopBeforeWritingAnything) {
    const Timestamp changed = at(-5);
    admin.set(kConv + "c1", {{"type", "character"}, {"updated_at", changed}});
    // 600 seconds is inside the half hour, so the plain call must return before the network is
    // even looked up.
    const QString tenMinutesAgo = EntryDate::local(at(-600)).toIso();
    Prefs::instance().setString(AvatarChatStore::_chatSyncKey(kUid), tenMinutesAgo);
    run(AvatarChatStore::sync_conversations(false, kUid));
    EXPECT_EQ(network.calls, 0);
    // A skipped call must not renew the stored time, or frequent calls would put the next pull off
    // without end.
    EXPECT_EQ(Prefs::instance().getString(AvatarChatStore::_chatSyncKey(kUid)), tenMinutesAgo);
    EXPECT_EQ(local(), Json::object());

    // Exactly 1800 seconds ago already counts as due, so the gate opens at the half hour and not
    // just after it.
    Prefs::instance().setString(AvatarChatStore::_chatSyncKey(kUid), EntryDate::local(at(-1800)).toIso());
    network.up = false;
    run(AvatarChatStore::sync_conversations(false, kUid));
    EXPECT_EQ(network.calls, 1);
    EXPECT_EQ(local(), Json::object());
    EXPECT_FALSE(Prefs::instance().getInt(AvatarChatStore::_chatWatermarkKey(kUid)));

    network.up = true;
    // Runs without force and still pulls, which shows that the failed network check did not store
    // a new sync time.
    run(AvatarChatStore::sync_conversations(false, kUid));
    EXPECT_TRUE(local().contains("c1"));
    const auto pulledAt = EntryDate::parse(Prefs::instance().getString(AvatarChatStore::_chatSyncKey(kUid)).value_or(""));
    ASSERT_TRUE(pulledAt);
    EXPECT_FALSE(pulledAt->isUtc()) << "local time";
    EXPECT_GE(pulledAt->instant(), changed);
    // The watermark is the newest updated_at that was seen, in milliseconds, and not the time of
    // the pull. The sync time above is kept separately.
    EXPECT_EQ(Prefs::instance().getInt(AvatarChatStore::_chatWatermarkKey(kUid)), changed.millis());
}

// 401 conversations changed at the very same moment: only a cursor on the document (not on
// the value alone) pages through them all.
TEST_F(AvatarChatStoreTest, WatermarkListingPagesWithDocumentCursors) {
    const Timestamp same = at(-30);
    // The number is padded to three digits, so the ids run from c000 to c400.
    for (int i = 0; i < 401; ++i) admin.set(kConv + QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0')), {{"type", "character"}, {"updated_at", same}});
    admin.set(kConv + "old", {{"type", "character"}, {"updated_at", at(-3600)}});
    // The window starts 60 seconds back: the 401 documents at 30 seconds fall inside, and "old" at
    // 3600 falls outside.
    Prefs::instance().setInt(AvatarChatStore::_chatWatermarkKey(kUid), at(-60).millis());
    run(AvatarChatStore::sync_conversations(true, kUid));
    const Json all = local();
    EXPECT_EQ(all.size(), 401u);
    EXPECT_TRUE(all.contains("c400"));
    EXPECT_FALSE(all.contains("old")) << "changed before the watermark window";
    EXPECT_EQ(Prefs::instance().getInt(AvatarChatStore::_chatWatermarkKey(kUid)), same.millis());
}

TEST_F(AvatarChatStoreTest, FullPullMergesMessagesAndSkipsUpToDateConversations) {
    const Timestamp changed = at(-100);
    admin.set(kConv + "chat1", {{"type", "chat"}, {"title", "Cloud title"}, {"updated_at", changed}});
    admin.set(kConv + "chat1/Messages/m1", {{"content", "hi"}, {"role", "user"}, {"time", "2026-01-01T10:00:00.000"}, {"timestamp", at(-300)}});
    admin.set(kConv + "chat1/Messages/m2", {{"content", "hello"}, {"role", "assistant"}, {"time", "2026-01-01T10:00:05.000"}, {"timestamp", at(-290)}});
    // Same text and role as m1 but a minute later, so it is a message of its own and must survive
    // the removal of duplicates.
    admin.set(kConv + "chat1/Messages/m3", {{"content", "hi"}, {"role", "user"}, {"time", "2026-01-01T10:01:00.000"}, {"timestamp", at(-280)}});
    admin.set(kConv + "same", {{"type", "chat"}, {"title", "New"}, {"updated_at", changed}});
    admin.set(kConv + "story", {{"type", "character"}, {"title", "New story"}, {"updated_at", changed}});
    admin.set(kConv + "story/Messages/s1", {{"content", "cloud only"}, {"role", "user"}, {"timestamp", at(-200)}});

    Json before = Json::object();
    // Last updated 1000 seconds ago against 100 in the cloud, so this conversation is due for a
    // merge. Its "hi" is the same message as m1, while "draft" exists only here.
    before["chat1"] = {{"localOnly", true}, {"lastUpdated", EntryDate::local(at(-1000)).toIso().toStdString()},
                       {"messages", {{{"content", "hi"}, {"role", "user"}, {"time", "2026-01-01T10:00:00.000"}},
                                     {{"content", "draft"}, {"role", "user"}, {"time", "2026-01-01T09:59:00.000"}}}}};
    before["same"] = {{"title", "Old"}, {"lastUpdated", EntryDate::local(changed).toIso().toStdString()}, {"messages", Json::array()}};
    // Has no lastUpdated, just an old updated_at, and must still be taken as behind the cloud.
    before["story"] = {{"title", "Old story"}, {"updated_at", "2020-01-01T00:00:00.000"},
                       {"messages", {{{"content", "kept"}, {"role", "user"}, {"time", "2020-01-01T00:00:00.000"}}}}};
    before["deleted_in_cloud"] = {{"messages", Json::array()}};
    AvatarChatStore::saveAllConversationsLocal(before, kUid);

    run(AvatarChatStore::sync_conversations(true, kUid));
    const Json chat = record("chat1");
    // The draft of 09:59:00 comes first, then the shared "hi" of 10:00:00 once, "hello" five
    // seconds later and the second "hi" of 10:01:00.
    EXPECT_EQ(contents(chat), QStringList({"draft", "hi", "hello", "hi"})) << "one copy of the shared message, in time order";
    EXPECT_FALSE(chat.contains("localOnly"));
    EXPECT_EQ(chat["title"], "Cloud title");
    const std::string iso = EntryDate::local(changed).toIso().toStdString();
    EXPECT_EQ(chat["remoteSyncedAt"], iso);
    EXPECT_EQ(chat["lastUpdated"], iso);
    EXPECT_EQ(chat["updated_at"], iso);
    // Index 2 is "hello", which came from the cloud, where its timestamp was a real timestamp
    // value that JSON cannot hold.
    EXPECT_TRUE(chat["messages"][2]["timestamp"].is_string()) << "timestamps are stored as text";

    EXPECT_EQ(record("same")["title"], "Old") << "equal times: local is up to date";
    const Json story = record("story");
    EXPECT_EQ(story["title"], "New story");
    EXPECT_EQ(contents(story), QStringList({"kept"})) << "story threads keep their local messages";
    EXPECT_FALSE(story.contains("remoteSyncedAt"));
    // The pull adds and updates; a conversation the cloud does not have stays in the local map.
    EXPECT_TRUE(local().contains("deleted_in_cloud"));
}

// After a full pull, avatar threads ask for messages newer than the last pull by server
// timestamp, by timestamp "time", and by text "time" a day wider.
TEST_F(AvatarChatStoreTest, AvatarThreadsFetchOnlyRecentMessagesAcrossValueTypes) {
    const Timestamp synced = at(-10'000);
    const EntryDate syncedLocal = EntryDate::local(synced);
    // Gives local ISO text for a moment counted from the last pull; negative values lie before it.
    auto textTime = [&](qint64 secondsAfterSync) {
        return EntryDate::local(Timestamp::fromMicros(synced.micros() + secondsAfterSync * 1'000'000)).toIso();
    };
    admin.set(kConv + "av", {{"type", "avatar"}, {"updated_at", at(-10)}});
    const QString m = kConv + "av/Messages/";
    // Its text time is five days before the pull, too old for the text query, so it is found
    // through the server timestamp alone.
    admin.set(m + "ts", {{"content", "by timestamp"}, {"role", "user"}, {"time", textTime(-5 * 86400)}, {"timestamp", at(-20)}});
    // One minute before the last pull is still fetched, while "oldts" at ten minutes before is
    // not: the query reaches back a little past the pull.
    admin.set(m + "tt", {{"content", "timestamp time"}, {"role", "assistant"}, {"time", Timestamp::fromMicros(synced.micros() - 60'000'000)}});
    // Exactly one day before the pull is the edge of the wider text window and still counts;
    // "oldtext" at three days is left out.
    admin.set(m + "text", {{"content", "text time"}, {"role", "user"}, {"time", textTime(-86400)}});
    admin.set(m + "oldtext", {{"content", "old text"}, {"role", "user"}, {"time", textTime(-3 * 86400)}});
    admin.set(m + "oldts", {{"content", "old stamp"}, {"role", "user"}, {"time", Timestamp::fromMicros(synced.micros() - 600'000'000)}});

    Json before = Json::object();
    before["av"] = {{"remoteSyncedAt", syncedLocal.toIso().toStdString()},
                    {"lastUpdated", syncedLocal.toIso().toStdString()},
                    {"messages", Json::array()}};
    AvatarChatStore::saveAllConversationsLocal(before, kUid);
    run(AvatarChatStore::sync_conversations(true, kUid));
    QStringList got = contents(record("av"));
    // Sorted by text, since this test is about which messages arrive and not about their order.
    got.sort();
    EXPECT_EQ(got, QStringList({"by timestamp", "text time", "timestamp time"}));

    // A failing query falls back to the whole subcollection.
    admin.set(kConv + "av", {{"type", "avatar"}, {"updated_at", at(-5)}});
    admin.failNext(test::CloudOp::Query, kConv + "av/Messages", "internal");
    run(AvatarChatStore::sync_conversations(true, kUid));
    // The whole subcollection brings in the two old messages as well, and the three already held
    // are not doubled.
    EXPECT_EQ(contents(record("av")).size(), 5);
}

TEST_F(AvatarChatStoreTest, AddingAMessageWritesLocallySummarisesAndAddsOnce) {
    Json before = Json::object();
    before["c1"] = {{"title", "Mira"}, {"characterImageUrl", "https://img/m.png"}, {"scenarioImageUrl", nullptr}, {"messages", Json::array()}};
    AvatarChatStore::saveAllConversationsLocal(before, kUid);
    const QString longText = QString(80, QLatin1Char('x'));
    const Json msg{{"content", longText.toStdString()}, {"role", "user"}, {"time", "2026-02-01T10:00:00.000"},
                   {"sender_id", "ada"}, {"conversationId", "c1"}};
    run(AvatarChatStore::addMessageToConversation("c1", msg, kUid));

    EXPECT_EQ(contents(record("c1")), QStringList({longText}));
    const auto summary = admin.read(kConv + "c1");
    ASSERT_TRUE(summary);
    // The 80 characters are cut to 47 plus three dots, 50 in all.
    EXPECT_EQ(summary->value("last_message_preview"), CloudValue(QString(47, QLatin1Char('x')) + "..."));
    EXPECT_EQ(summary->value("messageCount"), CloudValue(1));
    // This field holds the role of the sender, not the text, which is in the preview.
    EXPECT_EQ(summary->value("last_message"), CloudValue("user"));
    EXPECT_EQ(summary->value("characterName"), CloudValue("Mira"));
    EXPECT_EQ(summary->value("characterImageUrl"), CloudValue("https://img/m.png"));
    // An image address that is null is left out of the summary, whereas the missing characterId
    // below is written as null.
    EXPECT_FALSE(summary->contains("scenarioImageUrl"));
    EXPECT_EQ(summary->value("characterId"), CloudValue(nullptr));
    EXPECT_EQ(summary->value("updated_at").type(), CloudValue::Type::Timestamp);
    const auto docs = admin.dump(kConv + "c1/Messages");
    ASSERT_EQ(docs.size(), 1u);
    // The message had no display name, so an empty string is written; its conversationId is
    // dropped, as the document's path already tells it.
    EXPECT_EQ(docs[0].second.value("sender_display_name"), CloudValue(""));
    EXPECT_FALSE(docs[0].second.contains("conversationId"));

    // Same time and role already in the cloud: no message document and no summary bump.
    Json again = msg;
    again["content"] = "edited";
    run(AvatarChatStore::addMessageToConversation("c1", again, kUid));
    EXPECT_EQ(messageDocs("c1"), 1);
    EXPECT_EQ(admin.read(kConv + "c1")->value("messageCount"), CloudValue(1));

    // The same text at another time is a new message, locally and in the cloud.
    Json later = msg;
    later["time"] = "2026-02-01T10:05:00.000";
    run(AvatarChatStore::addMessageToConversation("c1", later, kUid));
    // The repeat is the point: with time, role and text all equal, neither side gets a third copy.
    run(AvatarChatStore::addMessageToConversation("c1", later, kUid));
    EXPECT_EQ(contents(record("c1")).count(longText), 2);
    EXPECT_EQ(messageDocs("c1"), 2);
    EXPECT_EQ(admin.read(kConv + "c1")->value("messageCount"), CloudValue(2));
    // Also holds for the messages the cloud already had: they leave the outbox though nothing was
    // written for them.
    EXPECT_TRUE(AvatarChatStore::pendingMessages(kUid).isEmpty());
}

TEST_F(AvatarChatStoreTest, UnsentMessagesWaitInTheOutboxUntilTheNetworkReturns) {
    network.up = false;
    const Json msg{{"content", "offline hello"}, {"role", "user"}, {"time", "2026-02-01T10:00:00.000"}, {"sender_id", "ada"}};
    run(AvatarChatStore::addMessageToConversation("c1", msg, kUid));
    // The local copy does not wait for the network, so the person sees the message at once.
    EXPECT_EQ(contents(record("c1")), QStringList({"offline hello"}));
    EXPECT_EQ(AvatarChatStore::pendingMessages(kUid).size(), 1);
    EXPECT_EQ(messageDocs("c1"), 0);

    // Back online, but the first upload fails on the server: nothing is lost or counted twice.
    network.up = true;
    // Makes one batch write fail; the attempt after it goes through again.
    admin.failNext(test::CloudOp::Batch, kConv + "c1", "unavailable");
    run(AvatarChatStore::flushOutbox(kUid));
    EXPECT_EQ(AvatarChatStore::pendingMessages(kUid).size(), 1);

    run(AvatarChatStore::sync_conversations(true, kUid));
    // The pull sets off the upload of waiting messages but need not have finished it when it
    // returns, hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return AvatarChatStore::pendingMessages(kUid).isEmpty(); }));
    EXPECT_EQ(messageDocs("c1"), 1);
    // Two attempts were made but just one succeeded; the count must not have moved with the failed
    // one.
    EXPECT_EQ(admin.read(kConv + "c1")->value("messageCount"), CloudValue(1));
}

TEST_F(AvatarChatStoreTest, WritesOfOnePersonDoNotLoseEachOther) {
    admin.set(kConv + "c1", {{"type", "chat"}, {"updated_at", at(-10)}});
    // The delay runs on the manual clock, so the pull stays suspended on its read until run()
    // moves the time.
    admin.setReadDelay(std::chrono::seconds(2));
    auto pull = AvatarChatStore::sync_conversations(true, kUid);
    // Brings the pull to its first wait before the messages are added, which makes the overlap
    // certain.
    test::drainEvents();
    // Added while the pull waits on the server; two uploads with the same time and role race.
    const Json a{{"content", "mid-pull"}, {"role", "user"}, {"time", "2026-02-01T10:00:00.000"}};
    // Same time and role as the first but another text: two messages for the local list, one for
    // the cloud.
    const Json b{{"content", "mid-pull, edited"}, {"role", "user"}, {"time", "2026-02-01T10:00:00.000"}};
    auto addA = AvatarChatStore::addMessageToConversation("c1", a, kUid);
    auto addB = AvatarChatStore::addMessageToConversation("c1", b, kUid);
    run(std::move(pull));
    run(std::move(addA));
    run(std::move(addB));
    // The pull must merge into the map as it stands when it saves. Writing back what it read at
    // its start would drop both messages.
    EXPECT_EQ(contents(record("c1")), QStringList({"mid-pull", "mid-pull, edited"})) << "the pull's save keeps both";
    // If both uploads looked for an existing message before either had written, there would be two
    // documents and a count of 2.
    EXPECT_EQ(messageDocs("c1"), 1) << "the second upload saw the first";
    EXPECT_EQ(admin.read(kConv + "c1")->value("messageCount"), CloudValue(1));
}

} // namespace
