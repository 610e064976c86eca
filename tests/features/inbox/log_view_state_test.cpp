/*
 * Runs a LogViewState for the signed-in user ada and checks the inbox it builds from conversation
 * records in the local cache and documents in the test cloud. A test first seeds its sources, then
 * loads, opens, deletes or switches, and reads the outcome from chatHistory, conversationMetadata,
 * unreadByConversation and the row model. The age of the last_chat_sync_ada preference decides
 * whether a load stays with the cache or also pulls, so it has to be written before the load. The
 * Navigator and the Registry are shared instances, so tests that open a page go back and settle
 * before they end.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHostAddress>
#include <algorithm>
#include "base/api/home_controller_port.h"
#include "features/inbox/log_view_state.h"
#include "features/home/home_controller.h"
#include "features/journal/question_suggestion_chat_controller.h"
#include "features/avatar_chat/schat_bot_controller.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/navigator.h"
#include "platform/registry/route.h"
#include "platform/text/text_forms.h"
#include "services/storage/conversation_cache.h"
#include "services/storage/host_lookup.h"
#include "services/storage/storage_prefs.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace std::chrono_literals;
using platform::Timestamp;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using qh::test::CloudOp;
using qh::test::runTask;
using qh::test::waitUntil;

namespace {

// Stands in for the network check. The constructor installs this object as the current lookup and
// the destructor clears it, so only one may live at a time and it must outlive whatever looks
// hosts up.
class OnlineLookup final : public HostLookup {
public:
    OnlineLookup() { HostLookup::setCurrent(this); }
    ~OnlineLookup() override { HostLookup::setCurrent(nullptr); }
    QCoro::Task<QList<QHostAddress>> lookup(QString) override {
        // The co_return below makes this a coroutine, so the exception is kept in the task and
        // comes out where the caller awaits it, not at the call itself.
        if (offline) throw std::runtime_error("no network");
        co_return QList<QHostAddress>{QHostAddress(QStringLiteral("93.184.216.34"))};
    }
    // Read on each lookup, so a test can go offline for one load and back online for the next.
    bool offline = false;
};

// The name is built from the id ("nell" gives "Name of nell"), which lets a test tell a name taken
// from the cache from the one in the character's cloud document. The messages stay empty, so the
// preview is the record's only text.
Json storyRecord(const QString &characterId, const QString &updated, const QString &preview = "It rains.") {
    return Json{{"type", "character"},
                {"characterId", characterId.toStdString()},
                {"characterName", ("Name of " + characterId).toStdString()},
                {"lastUpdated", updated.toStdString()},
                {"last_message_preview", preview.toStdString()},
                {"messages", Json::array()}};
}

// Takes every switch it is asked for and remembers the avatar.
class SwitchingHome final : public HomeControllerPort {
public:
    // Both the record of what was asked for and the answer of getCurrentAvatar. It is set even
    // when the switch is refused.
    std::optional<Json> switchedTo;
    // Runs in the middle of setCurrentAvatar, after the avatar is noted and before the result goes
    // back, so a test can change the inbox while a switch is under way.
    std::function<void()> whileSwitching;
    // What setCurrentAvatar reports. False plays a refused switch.
    bool answer = true;
    bool hasCurrentAvatar() const override { return switchedTo.has_value(); }
    // A copy: co_return of a member moves it out.
    QCoro::Task<std::optional<Json>> getCurrentAvatar(bool) override { co_return std::optional<Json>(switchedTo); }
    QString getCombinedUserId() const override { return {}; }
    QCoro::Task<bool> setCurrentAvatar(Json avatar) override {
        switchedTo = avatar;
        if (whileSwitching) whileSwitching();
        co_return answer;
    }
};

class LogViewStateTest : public test::SignedInCloudTest {
protected:
    // Member initializers run before this body, so the LogViewState already exists when ada signs
    // in.
    LogViewStateTest() { signIn("ada"); }
    // Destroys the state while the lookup and the base fixture are still there, then settles, so
    // that work it left queued runs before they go.
    ~LogViewStateTest() override {
        state.reset();
        settle();
    }
    platform::prefs::Prefs &prefs() { return platform::prefs::Prefs::instance(); }
    // The LL suffix keeps the product in 64 bits: 60 minutes are 3,600,000,000 microseconds, more
    // than a 32-bit int holds.
    QString minutesAgo(int minutes) { return platform::text::isoLocal(Timestamp::fromMicros(platform::now().micros() - minutes * 60'000'000LL)); }
    void cache(const Json &records) { StoragePrefs::saveAllConversationsLocal(records, "ada"); }
    // Both times are set to now, so a story from here sorts ahead of cached ones dated with
    // minutesAgo. The character document is not created; a test that needs the character to exist
    // has to add it.
    void cloudStory(const QString &id, const QString &characterId, CloudMap extra = {}) {
        CloudMap data{{"type", "character"},
                      {"characterId", characterId},
                      {"characterName", "Name of " + characterId},
                      {"lastUpdated", platform::text::isoLocal(platform::now())},
                      {"updated_at", platform::now()},
                      {"last_message_preview", "From the cloud"}};
        for (const auto &[k, v] : extra) data.insert(k, v);
        admin.set("users/ada/Conversations/" + id, data);
    }
    // Reads the whole chatHistory in its order, not the row model. It therefore also names rows
    // the model leaves out: stories marked deleted and rows past the visible page.
    QStringList listed() const {
        QStringList out;
        for (const InboxEntry &e : state->chatHistory) out << e.conversationId;
        return out;
    }
    // A failed ASSERT leaves only this helper. The test that called it is marked as failed but
    // carries on with its next line.
    void waitLoaded() { ASSERT_TRUE(waitUntil([&] { return !state->isLoadingChatHistory; }, 15s)); }

    // Declared before state, so it is installed before LogViewState is built and removed only
    // after that has been destroyed.
    OnlineLookup lookup;
    std::unique_ptr<LogViewState> state = std::make_unique<LogViewState>();
};

} // namespace

// The story t2 is in the cloud from the beginning, so its absence after the first load shows that
// nothing was pulled. A stamp 10 minutes old counts as recent, one 31 minutes old as due.
TEST_F(LogViewStateTest, TheCacheShowsAtOnceAndTheCloudIsPulledOnlyWhenASyncIsDue) {
    Json records = Json::object();
    records["t1"] = storyRecord("nell", minutesAgo(60));
    cache(records);
    // A character without a document counts as deleted and its row is hidden, so nell needs one
    // for the model to keep a row. The differing name shows below that the row takes its name from
    // the cached record.
    admin.set("characters/nell", CloudMap{{"name", "Nell"}});
    cloudStory("t2", "bram");
    prefs().setString("last_chat_sync_ada", minutesAgo(10));

    runTask(state->loadChatHistory());
    EXPECT_EQ(listed(), QStringList{"t1"}) << "a recent sync: the cache only";
    EXPECT_FALSE(state->isLoadingChatHistory);
    EXPECT_FALSE(state->showLoading());
    EXPECT_EQ(state->model()->count(), 1);
    EXPECT_EQ(state->model()->get(0).value("name"), "Name of nell");

    prefs().setString("last_chat_sync_ada", minutesAgo(31));
    runTask(state->loadChatHistory());
    waitLoaded();
    // Newest first: t2 is dated now, t1 an hour ago. The character bram has no document, but
    // chatHistory lists a story whether or not its character exists.
    EXPECT_EQ(listed(), (QStringList{"t2", "t1"}));
    // The pull has stamped the preference anew: the age falls from 31 minutes to 0.
    EXPECT_EQ(InboxCache::minutesSince(prefs().getString("last_chat_sync_ada", QString()), platform::now()), 0);
}

TEST_F(LogViewStateTest, AnEmptyCacheEndsInTheEmptyState) {
    // The recent stamp keeps this load to the cache, so the empty list is the final result and not
    // a stage before a pull.
    prefs().setString("last_chat_sync_ada", minutesAgo(1));
    EXPECT_TRUE(state->showLoading()) << "before the first list";
    runTask(state->loadChatHistory());
    EXPECT_TRUE(state->chatHistory.isEmpty());
    EXPECT_FALSE(state->showLoading());
    EXPECT_TRUE(state->showEmpty());
}

// No stamp is written beforehand, so one found after a load must come from that load. The offline
// round has to leave none; the online round has to leave one and bring t2 in.
TEST_F(LogViewStateTest, ASyncThatFoundNoNetworkIsNotStampedAsDone) {
    lookup.offline = true;
    runTask(state->loadChatHistory(true));
    waitLoaded();
    EXPECT_FALSE(prefs().getString("last_chat_sync_ada")) << "nothing was pulled, so the next load tries again";

    lookup.offline = false;
    cloudStory("t2", "bram");
    runTask(state->loadChatHistory(true));
    waitLoaded();
    EXPECT_TRUE(prefs().getString("last_chat_sync_ada"));
    EXPECT_EQ(listed(), QStringList{"t2"});
}

// There are three possible answers to whether a character exists: yes, no and unknown. A failed
// read is unknown, so it must neither mark the story nor enter characterExistsCache, where it
// would pass for a real answer on the next load.
TEST_F(LogViewStateTest, OnlyRealExistenceAnswersMarkStoriesDeleted) {
    Json records = Json::object();
    records["t1"] = storyRecord("nell", minutesAgo(5));
    cache(records);
    // Fails a single read. The character has no document either, so the second load, whose read
    // goes through, gets a true "not there" for the same path.
    admin.failNext(CloudOp::Get, "characters/nell", "unavailable");
    runTask(state->_loadCachedChatHistoryImmediately("ada", false, false));
    EXPECT_FALSE(state->conversationMetadata["t1"]["isDeleted"].toBool()) << "a failed read is no answer";
    EXPECT_FALSE(state->characterExistsCache.contains("nell"));
    EXPECT_EQ(state->model()->count(), 1);

    runTask(state->_loadCachedChatHistoryImmediately("ada", true, false));
    EXPECT_TRUE(state->conversationMetadata["t1"]["isDeleted"].toBool()) << "the character really is gone";
    // The default of true makes a missing entry fail the check too: only a stored false passes.
    EXPECT_EQ(state->characterExistsCache.value("nell", true), false);
    EXPECT_EQ(state->model()->count(), 0) << "a deleted story is hidden";
}

// Once each story has an answer, a reload has nothing left to ask about, so it must notice records
// added later, whichever cache object wrote them.
TEST_F(LogViewStateTest, AfterEveryStoryHadAnAnswerAReloadAsksAboutTheStoriesWrittenSince) {
    Json records = Json::object();
    records["t1"] = storyRecord("nell", minutesAgo(5));
    records["t2"] = storyRecord("bram", minutesAgo(6));
    cache(records);
    admin.set("characters/nell", CloudMap{{"name", "Nell"}});
    runTask(state->_loadCachedChatHistoryImmediately("ada", false, false));
    EXPECT_FALSE(state->conversationMetadata["t1"]["isDeleted"].toBool());
    EXPECT_TRUE(state->conversationMetadata["t2"]["isDeleted"].toBool());

    // Written since, in this window and in another one on the same file.
    ConversationCache::instance().put("ada", "t3", storyRecord("gone", minutesAgo(1)));
    // A second ConversationCache on the same file plays the other window. Its write does not pass
    // through instance(), so the reload can learn of t4 only from the file.
    ConversationCache(ConversationCache::instance().path()).put("ada", "t4", storyRecord("lost", minutesAgo(2)));
    runTask(state->_loadCachedChatHistoryImmediately("ada", true, false));
    // Ordered by age: 1, 2, 5 and 6 minutes. Three of the four are marked deleted and still listed
    // here, because only the row model hides them.
    EXPECT_EQ(listed(), (QStringList{"t3", "t4", "t1", "t2"}));
    EXPECT_TRUE(state->conversationMetadata["t3"]["isDeleted"].toBool());
    EXPECT_TRUE(state->conversationMetadata["t4"]["isDeleted"].toBool());
    EXPECT_EQ(state->characterExistsCache.value("lost", true), false);

    // Answers dropped since: every story is asked again.
    state->characterExistsCache.clear();
    runTask(state->_loadCachedChatHistoryImmediately("ada", true, false));
    // One answer for each of nell, bram, gone and lost. No record changed since the last load, so
    // it is the emptied answers alone that make the reload ask again.
    EXPECT_EQ(state->characterExistsCache.size(), 4);
    EXPECT_TRUE(state->conversationMetadata["t2"]["isDeleted"].toBool());
}

// A deletion has to reach four places: the list, the metadata, the cloud with the messages below
// the conversation, and the local cache.
TEST_F(LogViewStateTest, DeletingAStoryRemovesEveryMessageThenTheConversation) {
    Json records = Json::object();
    records["t1"] = storyRecord("nell", minutesAgo(5));
    records["t2"] = storyRecord("bram", minutesAgo(6));
    cache(records);
    cloudStory("t1", "nell");
    for (int i = 0; i < 450; ++i)
        admin.set(QStringLiteral("users/ada/Conversations/t1/Messages/m%1").arg(i, 3, 10, QChar('0')), CloudMap{{"role", "user"}, {"content", "x"}});
    // With true as the last argument the list shows without the check for existing characters, so
    // nell and bram need no documents here.
    runTask(state->_loadCachedChatHistoryImmediately("ada", false, true));
    ASSERT_EQ(listed(), (QStringList{"t1", "t2"}));

    runTask(state->_deleteConversation("t1"));
    EXPECT_EQ(listed(), QStringList{"t2"});
    EXPECT_FALSE(state->conversationMetadata.contains("t1"));
    // A single dump covers the conversation and what lies below it, so one forgotten message out
    // of m000 to m449 would fail the test.
    EXPECT_TRUE(admin.dump("users/ada/Conversations/t1").empty()) << "no message is left behind";
    // Read from storage again, because a record left there would bring the row back with the next
    // load.
    const Json local = StoragePrefs::readAllConversationsLocal("ada");
    EXPECT_FALSE(local.contains("t1"));
    EXPECT_TRUE(local.contains("t2"));
}

// The local removal is not undone when the server refuses: the person gets a message, and the row
// stays out of both the list and the cache.
TEST_F(LogViewStateTest, AFailedAvatarClearTellsThePersonAndTheRowStaysGone) {
    Json records = Json::object();
    // An avatar chat has no characterId. Whose chat it is follows from the participants: the entry
    // with ada's user id is her own side, the other one is the person she talks to.
    records["c1"] = Json{{"type", "avatar"},
                         {"lastUpdated", minutesAgo(5).toStdString()},
                         {"participants", Json::array({Json{{"userId", "ada"}, {"avatarId", "ada_a"}, {"avatarName", "Ada"}},
                                                       Json{{"userId", "bo"}, {"avatarName", "Bo"}}})}};
    cache(records);
    server.on("POST", "/api/v1/avatar/conversations/c1/clear").reply(500, R"({"detail":"nope"})");
    runTask(state->_loadCachedChatHistoryImmediately("ada", false, true));
    ASSERT_EQ(listed(), QStringList{"c1"});
    runTask(state->_deleteConversation("c1"));
    // Exactly one request: a refused clear is not sent again on its own.
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/avatar/conversations/c1/clear").size(), 1);
    EXPECT_EQ(state->snack(), "Could not delete the chat. Try again.");
    EXPECT_TRUE(state->chatHistory.isEmpty());
    EXPECT_FALSE(StoragePrefs::readAllConversationsLocal("ada").contains("c1"));
}

// The stamp is one minute old, so the load in start() reads the cache only. What changes on screen
// after that must come through the listeners.
TEST_F(LogViewStateTest, TheListenersKeepCountsFreshAndBringInNewConversations) {
    Json records = Json::object();
    records["t1"] = storyRecord("nell", minutesAgo(5));
    cache(records);
    cloudStory("t1", "nell", CloudMap{{"unreadCount", std::int64_t(0)}});
    admin.set("characters/nell", CloudMap{{"name", "Nell"}});
    admin.set("characters/bram", CloudMap{{"name", "Bram"}});
    prefs().setString("last_chat_sync_ada", minutesAgo(1));
    state->start();
    ASSERT_TRUE(waitUntil([&] { return state->listening() && !state->isLoadingChatHistory; }, 15s));
    EXPECT_EQ(listed(), QStringList{"t1"});
    // A count of zero has no entry in the map, so contains() is enough to tell whether a chat is
    // unread.
    EXPECT_FALSE(state->unreadByConversation.contains("t1"));

    admin.update("users/ada/Conversations/t1", CloudMap{{"unreadCount", std::int64_t(3)}, {"last_message_preview", "Nell knocks"}});
    // The update carries the count and the preview together, so once the count has arrived the row
    // can be checked for both.
    ASSERT_TRUE(waitUntil([&] { return state->unreadByConversation.value("t1") == 3; }));
    EXPECT_EQ(state->model()->get(0).value("badge"), "3");
    EXPECT_EQ(state->model()->get(0).value("preview"), "Nell knocks");

    // An id the list does not know yet. The recent stamp would rule out a pull, so t9 can appear
    // only if its arrival overrides the stamp.
    cloudStory("t9", "bram");
    ASSERT_TRUE(waitUntil([&] { return listed().contains("t9") && !state->isLoadingChatHistory; }, 15s))
        << "a new conversation forces a sync";
}

TEST_F(LogViewStateTest, ComingBackToTheAppReloadsTheList) {
    Json records = Json::object();
    records["t1"] = storyRecord("nell", minutesAgo(5));
    cache(records);
    // Already in the cloud when the listeners start. A story that was there before does not count
    // as a new arrival and forces no sync, which is why t1 stays alone until the app comes back.
    cloudStory("t2", "bram");
    prefs().setString("last_chat_sync_ada", minutesAgo(1));
    state->start();
    ASSERT_TRUE(waitUntil([&] { return state->listening() && !state->isLoadingChatHistory; }, 15s));
    EXPECT_EQ(listed(), QStringList{"t1"}) << "a recent sync: the cache only";

    // Away long enough for a sync to be due.
    prefs().setString("last_chat_sync_ada", minutesAgo(31));
    // Emitting the signal by hand does not change what QGuiApplication reports as its state, so
    // the reaction tested here depends on the value the signal carries.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    settle();
    EXPECT_EQ(listed(), QStringList{"t1"}) << "only a return to the app reloads";
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(waitUntil([&] { return listed().size() == 2 && !state->isLoadingChatHistory; }, 15s));
    EXPECT_EQ(listed(), (QStringList{"t2", "t1"}));
    EXPECT_TRUE(state->listening()) << "the listeners keep running";
}

// The route is filled with the character's id, nell, while the thread to show, t1, travels in the
// arguments. With t1 in the route, the wait for the page would time out.
TEST_F(LogViewStateTest, OpeningAStoryClearsItsUnreadCountAndOpensItsThread) {
    platform::Navigator::instance().addRoute(platform::Route{.pattern = QStringLiteral("/character/:id")});
    Json records = Json::object();
    records["t1"] = storyRecord("nell", minutesAgo(5));
    cache(records);
    cloudStory("t1", "nell", CloudMap{{"unreadCount", std::int64_t(3)}});
    runTask(state->_loadCachedChatHistoryImmediately("ada", false, true));
    // Set by hand because start() is not called here, so no listener fills the map.
    state->unreadByConversation.insert("t1", 3);
    state->open("t1");
    ASSERT_TRUE(waitUntil([] { return !platform::Navigator::instance().pages().isEmpty()
                                      && platform::Navigator::instance().pages().last().name == "/character/nell"; }));
    EXPECT_EQ(platform::Navigator::instance().pages().last().arguments.toMap().value("conversationId"), "t1");
    EXPECT_FALSE(state->unreadByConversation.contains("t1"));
    // open() does not wait for the cloud, so the reset to 0 may land after the page is up.
    ASSERT_TRUE(waitUntil([&] { return admin.read("users/ada/Conversations/t1")->value("unreadCount").toInt() == 0; }));
    // The Navigator outlives the fixture. A page left behind would still be the last one when the
    // next test looks for its own.
    platform::Navigator::instance().back();
    settle();
}

// The metadata is filled directly, without cache or cloud, and no current avatar is set, so there
// is nothing for ada_a to clash with and the chat opens without asking.
TEST_F(LogViewStateTest, OpeningAnAvatarChatHandsOverTheOtherSide) {
    platform::Navigator::instance().addRoute(platform::Route{.pattern = QStringLiteral("/chat")});
    // The id is the other person's, not the conversation's. The record has no otherAvatarId; the
    // page is nevertheless expected to get "bo" for it.
    state->conversationMetadata.insert("c1", QVariantMap{{"type", "avatar"}, {"id", "bo"}, {"otherUserId", "bo"}, {"otherAvatarName", "Bo"},
                                                         {"imageUrl", "https://x/bo.png"}, {"myAvatarId", "ada_a"}});
    state->chatHistory = {InboxEntry{"c1", {}}};
    state->unreadByConversation.insert("c1", 2);
    state->open("c1");
    ASSERT_TRUE(waitUntil([] { return !platform::Navigator::instance().pages().isEmpty()
                                      && platform::Navigator::instance().pages().last().name == "/chat"; }));
    const QVariantMap args = platform::Navigator::instance().pages().last().arguments.toMap();
    EXPECT_EQ(args.value("conversationId"), "c1");
    EXPECT_EQ(args.value("isAvatarMode"), true);
    EXPECT_EQ(args.value("otherAvatarName"), "Bo");
    EXPECT_EQ(args.value("otherUserId"), "bo");
    EXPECT_EQ(args.value("otherAvatarId"), "bo");
    EXPECT_FALSE(state->unreadByConversation.contains("c1"));
    EXPECT_TRUE(platform::Registry::instance().isCreated<SchatBotController>()) << "the chat reads its messages from it";
    EXPECT_EQ(admin.read("users/ada/Conversations/c1"), std::nullopt) << "an avatar chat's read state is the chat's own";
    platform::Navigator::instance().back();
    settle();
}

// Goes from the server's suggestions to an open chat. The current avatar supplies the id in the
// request path, and its owner decides which suggestions are dropped: ada_b belongs to ada and is
// left out, so one of two remains.
TEST_F(LogViewStateTest, NewMessageListsOtherPeoplesAvatarsAndOpensTheChosenOnesChat) {
    platform::Navigator::instance().addRoute(platform::Route{.pattern = QStringLiteral("/chat")});
    state->currentUserAvatar = LogViewState::CurrentAvatar{"ada_a", "Ada", "", "ada"};
    server.on("GET", "/avatars/recommendations/{id}")
        .replyJson(200, {{"avatars", {{{"id", "bo_a"}, {"name", "Bo"}, {"user_id", "bo"}, {"description", "Sails"}},
                                      {{"id", "ada_b"}, {"name", "Ada B"}, {"user_id", "ada"}}}}});
    state->findPeople();
    // Has to be true as soon as findPeople returns, otherwise the wait below would pass before the
    // reply is in.
    EXPECT_TRUE(state->peopleLoading());
    ASSERT_TRUE(waitUntil([&] { return !state->peopleLoading(); }));
    ASSERT_EQ(state->people().size(), 1) << "the person's own avatars are not offered";
    EXPECT_EQ(state->people()[0].toMap().value("name"), "Bo");
    EXPECT_EQ(server.requestsTo("GET", "/avatars/recommendations/{id}").first().path, "/avatars/recommendations/ada_a");

    // The argument is an index into people(), that is, into the list after ada's own avatars were
    // dropped.
    state->messagePerson(0);
    ASSERT_TRUE(waitUntil([] { return !platform::Navigator::instance().pages().isEmpty()
                                      && platform::Navigator::instance().pages().last().name == "/chat"; }));
    const QVariantMap args = platform::Navigator::instance().pages().last().arguments.toMap();
    EXPECT_EQ(args.value("startWithAvatar"), true);
    EXPECT_EQ(args.value("avatar").toMap().value("id"), "bo_a");
    // The server sends user_id, the chat page receives userId: the key is renamed on the way.
    EXPECT_EQ(args.value("avatar").toMap().value("userId"), "bo");
    platform::Navigator::instance().back();
    settle();

    // Nobody else here: the list says so instead of staying blank.
    server.on("GET", "/avatars/recommendations/{id}").replyJson(200, {{"avatars", Json::array()}});
    state->findPeople();
    ASSERT_TRUE(waitUntil([&] { return !state->peopleLoading(); }));
    EXPECT_TRUE(state->people().isEmpty());
    EXPECT_TRUE(state->peopleNote().startsWith("Nobody else has an avatar")) << state->peopleNote().toStdString();
}

// The chat is held as ada_a while ada_b is current. Opening it must emit avatarMismatch and push
// no page; the switch happens only when switchAndOpen is called.
TEST_F(LogViewStateTest, AnAvatarChatHeldAsAnotherAvatarAsksBeforeSwitching) {
    state->currentUserAvatar = LogViewState::CurrentAvatar{"ada_b", "Ada B", "", "ada"};
    state->conversationMetadata.insert("c1", QVariantMap{{"type", "avatar"}, {"id", "bo"}, {"otherUserId", "bo"}, {"otherAvatarName", "Bo"},
                                                         {"myAvatarId", "ada_a"}, {"myAvatarName", "Ada A"}});
    state->chatHistory = {InboxEntry{"c1", {}}};
    QStringList asked;
    QObject::connect(state.get(), &LogViewState::avatarMismatch, state.get(),
                     [&](const QString &id, const QString &avatarId, const QString &mine, const QString &, const QString &other) {
                         asked << id << avatarId << mine << other;
                     });
    const qsizetype pages = platform::Navigator::instance().pages().size();
    // The task is run to its end, so the page count checked below is final and not merely early.
    runTask(state->_open("c1"));
    EXPECT_EQ(asked, (QStringList{"c1", "ada_a", "Ada A", "Bo"}));
    EXPECT_EQ(platform::Navigator::instance().pages().size(), pages);
    // A chat held by an own avatar other than the current one is what makes the filter bar show.
    EXPECT_TRUE(state->filterBarShown());

    // The conversation's avatar was deleted: the switch fails and nothing opens.
    state->switchAndOpen("c1", "ada_a", "Bo");
    // The cloud holds no document for ada_a in this test, which is what makes the switch fail.
    ASSERT_TRUE(waitUntil([&] { return !state->snack().isEmpty(); }));
    EXPECT_EQ(state->snack(), "Failed to switch avatar. Please try again.");
    EXPECT_FALSE(state->mismatchShown()) << "the failure closes the dialog it came from";
    // A failed switch leaves the current avatar as it was.
    EXPECT_EQ(state->currentUserAvatar->id, "ada_b");
}

// The fixture has only built a LogViewState and signed in. Neither start() nor a load is needed
// for the two controllers to be there.
TEST_F(LogViewStateTest, TheInboxRegistersTheJournalsQuestionControllerAndAHomeController) {
    auto &registry = platform::Registry::instance();
    EXPECT_TRUE(registry.isCreated<QuestionSuggestionChatController>());
    EXPECT_TRUE(registry.isCreated<HomeController>());
}

// The metadata record can vanish at two moments before the chat opens. The chat must open all the
// same, with the name passed to switchAndOpen in place of the record's and with empty values for
// what only the record knew.
TEST_F(LogViewStateTest, SwitchingAvatarOpensTheChatWithTheRecordOrTheNameTheDialogShowed) {
    platform::Navigator::instance().addRoute(platform::Route{.pattern = QStringLiteral("/chat")});
    auto home = std::make_shared<SwitchingHome>();
    // Takes the place of the real home controller, so the test decides how a switch ends and what
    // happens during it.
    platform::Registry::instance().put<HomeControllerPort>(home);
    // Gives the new avatar its name. When the record is gone before the switch starts, this
    // document is what can still supply "Ada A".
    admin.set("users/ada/avatars/ada_a", CloudMap{{"name", "Ada A"}, {"imageUrl", "https://x/a.png"}});
    // The name differs from the "Bo" handed to switchAndOpen, so the page's arguments reveal which
    // of the two was used.
    const QVariantMap record{{"type", "avatar"}, {"id", "bo"}, {"otherUserId", "bo"}, {"otherAvatarName", "Bo of the record"},
                             {"imageUrl", "https://x/bo.png"}, {"myAvatarId", "ada_a"}, {"myAvatarName", "Ada A"}};
    enum class Gone { Never, WhileTheDialogIsOpen, DuringTheSwitch };
    struct Case {
        const char *what;
        Gone gone;
        QString name;
        QVariant image, userId, avatarId;
    };
    const Case cases[] = {
        {"record kept", Gone::Never, "Bo of the record", "https://x/bo.png", "bo", "bo"},
        {"record gone while the dialog is open", Gone::WhileTheDialogIsOpen, "Bo", QVariant(), QVariant(), QVariant()},
        {"record gone during the switch", Gone::DuringTheSwitch, "Bo", QVariant(), QVariant(), QVariant()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each round ends with ada_a as the current avatar, so ada_b has to be put back or there
        // would be nothing left to switch.
        state->currentUserAvatar = LogViewState::CurrentAvatar{"ada_b", "Ada B", "", "ada"};
        state->conversationMetadata.insert("c1", record);
        state->chatHistory = {InboxEntry{"c1", {}}};
        state->unreadByConversation.insert("c1", 3);
        // Removed so that finding the controller created at the end of the round shows this round
        // made it, not an earlier one.
        platform::Registry::instance().remove<SchatBotController>({}, true);
        home->switchedTo.reset();
        home->whileSwitching = [&] {
            if (c.gone == Gone::DuringTheSwitch) state->conversationMetadata.remove("c1");
        };
        if (c.gone == Gone::WhileTheDialogIsOpen) state->conversationMetadata.remove("c1");
        // The wait looks for a longer page list than this, because a page name alone would not
        // tell a new chat from an earlier one.
        const qsizetype before = platform::Navigator::instance().pages().size();
        state->switchAndOpen("c1", "ada_a", "Bo");
        ASSERT_TRUE(waitUntil([&] { return platform::Navigator::instance().pages().size() > before; }));
        const auto &page = platform::Navigator::instance().pages().last();
        ASSERT_EQ(page.name, "/chat");
        const QVariantMap args = page.arguments.toMap();
        EXPECT_EQ(args.value("isAvatarMode"), true);
        EXPECT_EQ(args.value("otherAvatarName"), c.name);
        // QVariantMap::value gives an invalid QVariant for a missing key as well as for an empty
        // value, so the comparisons below cannot tell them apart. The keys are checked separately.
        for (const char *key : {"otherAvatarImageUrl", "otherUserId", "otherAvatarId"})
            EXPECT_TRUE(args.contains(key)) << key << " goes over, empty when the record has gone";
        EXPECT_EQ(args.value("otherAvatarImageUrl"), c.image);
        EXPECT_EQ(args.value("otherUserId"), c.userId);
        EXPECT_EQ(args.value("otherAvatarId"), c.avatarId);
        ASSERT_TRUE(home->switchedTo);
        EXPECT_EQ(home->switchedTo->value("id", ""), "ada_a");
        EXPECT_EQ(state->currentUserAvatar->id, "ada_a");
        EXPECT_EQ(state->currentUserAvatar->name, "Ada A");
        EXPECT_FALSE(state->unreadByConversation.contains("c1"));
        EXPECT_TRUE(platform::Registry::instance().isCreated<SchatBotController>());
        platform::Navigator::instance().back();
        settle();
    }
}

// Closing the dialog does not cancel the switch it started. That switch must finish, and if it
// fails it must neither close nor speak for a dialog that another chat has opened meanwhile.
TEST_F(LogViewStateTest, AMismatchDialogTappedAwayLetsItsSwitchGoOn) {
    platform::Navigator::instance().addRoute(platform::Route{.pattern = QStringLiteral("/chat")});
    auto home = std::make_shared<SwitchingHome>();
    platform::Registry::instance().put<HomeControllerPort>(home);
    admin.set("users/ada/avatars/ada_a", CloudMap{{"name", "Ada A"}});
    const auto heldAs = [](const char *avatarId) {
        return QVariantMap{{"type", "avatar"}, {"id", "bo"}, {"otherUserId", "bo"}, {"otherAvatarName", "Bo"}, {"myAvatarId", avatarId}};
    };
    struct Case {
        const char *what;
        bool switches;
    };
    for (const Case c : {Case{"the switch succeeds", true}, Case{"the switch fails", false}}) {
        SCOPED_TRACE(c.what);
        state->currentUserAvatar = LogViewState::CurrentAvatar{"ada_b", "Ada B", "", "ada"};
        // The two chats are held as ada_a and ada_c. ada_c never becomes current, so opening c2
        // asks in both rounds, whether or not the switch to ada_a succeeds.
        state->conversationMetadata = {{"c1", heldAs("ada_a")}, {"c2", heldAs("ada_c")}};
        state->chatHistory = {InboxEntry{"c1", {}}, InboxEntry{"c2", {}}};
        runTask(state->_open("c1"));
        ASSERT_TRUE(state->mismatchShown());
        home->answer = c.switches;
        // Tapped away mid-switch, then another card asks again: the running switch must leave
        // the newer dialog alone.
        home->whileSwitching = [&] {
            state->closeMismatch();
            EXPECT_FALSE(state->mismatchShown());
            state->open("c2");
        };
        const qsizetype before = platform::Navigator::instance().pages().size();
        state->switchAndOpen("c1", "ada_a", "Bo");
        // switchedTo is set for a refused switch too, so this wait ends in both rounds. The settle
        // after it lets the result reach the inbox before the checks.
        ASSERT_TRUE(waitUntil([&] { return home->switchedTo.has_value(); }));
        settle();
        EXPECT_TRUE(state->mismatchShown()) << "the second card's dialog stays";
        EXPECT_EQ(state->snack(), "") << "a failure with no dialog says nothing";
        EXPECT_EQ(state->currentUserAvatar->id, c.switches ? "ada_a" : "ada_b");
        // A successful switch opens exactly one page, the chat c1. The refused one opens none, and
        // neither does c2, which is still waiting for its answer.
        EXPECT_EQ(platform::Navigator::instance().pages().size(), before + (c.switches ? 1 : 0));
        if (c.switches) {
            EXPECT_EQ(platform::Navigator::instance().pages().last().name, "/chat");
            platform::Navigator::instance().back();
        }
        state->closeMismatch();
        // Without the reset, the wait in the second round would be met at once by the value of the
        // first.
        home->switchedTo.reset();
        settle();
    }
}

// Pages hold ten rows. Of 12 stories 10 show first, then visibleCount rises to 20 and the
// remaining 2 appear at once; the spinner runs beside them and does not hold them back.
TEST_F(LogViewStateTest, LoadMoreShowsTenMoreAfterAShortSpinner) {
    Json records = Json::object();
    for (int i = 0; i < 12; ++i) records[QStringLiteral("t%1").arg(i).toStdString()] = storyRecord(QStringLiteral("c%1").arg(i), minutesAgo(i + 1));
    cache(records);
    runTask(state->_loadCachedChatHistoryImmediately("ada", false, true));
    EXPECT_EQ(state->model()->count(), 10);
    EXPECT_TRUE(state->showLoadMore());
    state->loadMore();
    EXPECT_EQ(state->model()->count(), 12);
    EXPECT_TRUE(state->isLoadingMore());
    EXPECT_FALSE(state->showLoadMore());
    // Moves the test's time on far enough for the spinner to end.
    advance(500ms);
    EXPECT_FALSE(state->isLoadingMore());
    // Still false, now for another reason: 20 visible rows cover all 12 stories.
    EXPECT_FALSE(state->showLoadMore());
    EXPECT_EQ(state->visibleCount, 20);
}

// A large cache is listed in parts, the first rows at once and the rest in later turns of the
// event loop. What matters is that the final list, the filter bar and a deletion in between come
// out as if it had been built in one go.
TEST_F(LogViewStateTest, ALargeCacheShowsItsFirstPageThenListsTheRestAsBefore) {
    // More stories than the first rows; an avatar chat of another own avatar only near the end.
    const int stories = LogViewState::FirstRows + LogViewState::TailRows + 5;
    Json records = Json::object();
    for (int i = 0; i < stories; ++i) records[QStringLiteral("t%1").arg(i).toStdString()] = storyRecord(QStringLiteral("c%1").arg(i), minutesAgo(i + 1));
    // Dated ten minutes before the oldest story, so it sorts last and is found only when the rest
    // is listed.
    records["old-avatar"] = Json{{"type", "avatar"},
                                 {"lastUpdated", minutesAgo(stories + 10).toStdString()},
                                 {"last_message_preview", "hi"},
                                 {"participants", Json::array({Json{{"userId", "ada"}, {"avatarId", "ada_b"}, {"avatarName", "B"}},
                                                               Json{{"userId", "bo"}, {"avatarName", "Bo"}}})}};
    cache(records);
    // The old chat is held as ada_b, so it turns the filter bar on, but only once it has been
    // read.
    state->currentUserAvatar = LogViewState::CurrentAvatar{"ada_a", "A", {}, "ada"};
    runTask(state->_loadCachedChatHistoryImmediately("ada", false, true));
    // Checked before settle(), so these rows come from the first part alone.
    EXPECT_EQ(state->model()->count(), 10);
    EXPECT_EQ(state->model()->get(0).value("conversationId"), "t0");
    EXPECT_TRUE(state->showLoadMore());

    settle();
    QStringList expected;
    for (int i = 0; i < stories; ++i) expected << QStringLiteral("t%1").arg(i);
    expected << "old-avatar";
    EXPECT_EQ(listed(), expected);
    EXPECT_TRUE(state->filterBarShown()) << "the avatar chat past the first rows counts";

    // A load whose rest is not listed yet: deleting keeps the deleted row out once the rest comes.
    runTask(state->_loadCachedChatHistoryImmediately("ada", false, true));
    // Called before settle(), while the row may not be listed yet. The rest must not bring it back
    // from the records the load had already read.
    state->deleteChat("old-avatar");
    settle();
    EXPECT_FALSE(listed().contains("old-avatar"));
    // The stories plus one avatar chat, less the deleted chat.
    EXPECT_EQ(listed().size(), stories);
}

// A reload compares the cache with the list it already has instead of starting over. After each
// change its result must equal a fresh build, in order and in text.
TEST_F(LogViewStateTest, AReloadListsWhatAWholeBuildOfTheCacheAsItIsNowLists) {
    // More rows than a reload compares in its first turns; ties in time, undated records and
    // older threads of one story among them.
    const int n = LogViewState::FirstRows + 2 * LogViewState::TailRows;
    const auto record = [&](int i, const QString &preview) {
        // Every seventh record, starting with t3, shares one character, and t5, t102 and so on
        // have a date that cannot be read. i / 3 + 1 gives three neighbours the same minute: t0,
        // t1 and t2 are all one minute old.
        return storyRecord(i % 7 == 3 ? QStringLiteral("shared") : QStringLiteral("c%1").arg(i), i % 97 == 5 ? "not a time" : minutesAgo(i / 3 + 1),
                           preview);
    };
    Json records = Json::object();
    for (int i = 0; i < n; ++i) records[QStringLiteral("t%1").arg(i).toStdString()] = record(i, QStringLiteral("Line %1").arg(i));
    cache(records);
    ConversationCache &stored = ConversationCache::instance();
    // The yardstick: a full build from what the store holds at the moment of the call, with fresh
    // metadata, so nothing remembered by the state can leak into it.
    const auto whole = [&] {
        InboxCache::Metadata metadata;
        return InboxCache::build(stored.readAll("ada"), "ada", metadata, {}, {}, platform::now()).entries;
    };
    // Joins each id with the text of its first message, so a row in the right place with an
    // outdated preview still counts as a difference.
    const auto texts = [](const QList<InboxEntry> &entries) {
        QStringList out;
        for (const InboxEntry &e : entries) out << e.conversationId + ':' + (e.messages.isEmpty() ? QString() : e.messages.first().content);
        return out;
    };
    runTask(state->_loadCachedChatHistoryImmediately("ada", false, true));
    settle();
    ASSERT_EQ(texts(state->chatHistory), texts(whole()));

    // The changes add up, since nothing is put back between cases: t30 stays removed in the ones
    // that follow. The last case alters only the list on screen and leaves the store as it is, so
    // the reload may not take the old order for granted.
    const struct {
        const char *name;
        std::function<void()> change;
    } cases[] = {
        {"nothing changed", [] {}},
        {"a row far past the first page says something new", [&] { stored.put("ada", "t700", record(700, "Said later")); }},
        {"a conversation removed", [&] { stored.remove("ada", "t30"); }},
        {"an old one updated to the top", [&] { stored.put("ada", "t500", storyRecord("c500", minutesAgo(0), "Newest")); }},
        {"an undated one added", [&] { stored.put("ada", "fresh", storyRecord("fresh", "", "Undated")); }},
        {"another window wrote a row", [&] { ConversationCache(stored.path()).put("ada", "t600", record(600, "From the other window")); }},
        {"the list on screen was put in another order since", [&] { std::reverse(state->chatHistory.begin(), state->chatHistory.end()); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        runTask(state->_loadCachedChatHistoryImmediately("ada", true, true));
        // The first page is there before settle(), even though the comparison of the later rows
        // may still be running.
        EXPECT_EQ(state->model()->count(), 10);
        settle();
        EXPECT_EQ(texts(state->chatHistory), texts(whole()));
        EXPECT_EQ(state->model()->get(0).value("conversationId"), whole().first().conversationId);
    }

    // A change past the first page, with the comparison still under way when a deletion needs
    // every row.
    stored.put("ada", "t800", record(800, "Said at the end"));
    runTask(state->_loadCachedChatHistoryImmediately("ada", true, true));
    // No settle() comes before this, so the deletion meets a half-finished comparison. It must
    // lose neither the new text of t800 nor its own removal of t1.
    state->deleteChat("t1");
    settle();
    EXPECT_EQ(texts(state->chatHistory), texts(whole()));
    EXPECT_FALSE(listed().contains("t1"));
}

// Avatar chats live in the shared conversations collection, not below the user's own documents, so
// the listener has to work out from the participants which side is ada's.
TEST_F(LogViewStateTest, TheAvatarListenerKeepsChatsOfBothOwnAvatarsAndDropsClearedOnes) {
    const auto participant = [](const char *uid, const char *avatar, const char *name) {
        return CloudValue(CloudMap{{"userId", QString(uid)}, {"avatarId", QString(avatar)}, {"avatarName", QString(name)}});
    };
    const Timestamp base = platform::now();
    // Times are counted from one base, so each write is newer than the one before it no matter how
    // fast the test runs.
    const auto later = [&](int seconds) { return Timestamp::fromMicros(base.micros() + seconds * 1'000'000LL); };
    // Both participants are ada's avatars, while her user id stands only once in
    // participantUserIds.
    admin.set("conversations/own", CloudMap{{"type", "avatar"},
                                           {"participantUserIds", platform::cloud::CloudArray{"ada"}},
                                           {"participants", platform::cloud::CloudArray{participant("ada", "ada_a", "Ada A"),
                                                                                        participant("ada", "ada_b", "Ada B")}},
                                           {"updatedAt", later(1)}});
    prefs().setString("last_chat_sync_ada", minutesAgo(1));
    state->start();
    ASSERT_TRUE(waitUntil([&] { return state->listening() && !state->isLoadingChatHistory; }, 15s));

    // A chat with another person arrives, unread, then the person clears it.
    admin.set("conversations/bo", CloudMap{{"type", "avatar"},
                                          {"participantUserIds", platform::cloud::CloudArray{"ada", "bo"}},
                                          {"participants", platform::cloud::CloudArray{participant("ada", "ada_a", "Ada A"),
                                                                                       participant("bo", "bo_a", "Bo")}},
                                          {"unreadCounts", CloudMap{{"ada", std::int64_t(2)}}},
                                          {"lastMessage", CloudMap{{"preview", "hey"}, {"at", platform::text::isoUtc(later(2))}}},
                                          {"updatedAt", later(2)}});
    ASSERT_TRUE(waitUntil([&] { return state->conversationMetadata.contains("bo") && state->conversationMetadata.contains("own"); }));
    // unreadCounts is keyed by user id; the 2 under "ada" is the figure that belongs in this
    // inbox.
    EXPECT_EQ(state->unreadByConversation.value("bo"), 2);
    EXPECT_EQ(state->conversationMetadata["bo"]["otherUserId"], "bo");
    EXPECT_EQ(state->previewByConversation.value("bo"), "hey");
    const QVariantList ownIds = state->conversationMetadata["own"]["myAvatarIds"].toList();
    EXPECT_EQ(ownIds.size(), 2) << "a chat between two of the person's avatars belongs to both";

    // Ada cleared the chat at +3 seconds and its last message is from +2, so nothing is left for
    // her to see and the chat leaves her list, though its document remains.
    admin.update("conversations/bo", CloudMap{{"clearedAt", CloudMap{{"ada", later(3)}}}, {"updatedAt", later(3)}});
    ASSERT_TRUE(waitUntil([&] { return !state->conversationMetadata.contains("bo"); }));
    // The count has to go along with the chat, or an unread entry would remain for a row that no
    // longer exists.
    EXPECT_FALSE(state->unreadByConversation.contains("bo"));
}

// Cached ids become part of a document path. Appended to users/ada/Conversations/, this id would
// name message m1 of t1, so an id containing a slash must stay out of cloud calls.
TEST_F(LogViewStateTest, ACachedIdThatIsNoPlainSegmentNeverReachesTheCloud) {
    Json records = Json::object();
    records["t1/Messages/m1"] = storyRecord("nell", minutesAgo(5));
    cache(records);
    admin.set("users/ada/Conversations/t1/Messages/m1", CloudMap{{"role", "user"}, {"content", "kept"}});
    runTask(state->_loadCachedChatHistoryImmediately("ada", false, true));
    // Were the id used in a path, this call would write unreadCount into the message and the next
    // would delete it. The checks below look for each of these traces.
    runTask(state->_resetUnreadCount("t1/Messages/m1"));
    runTask(state->_deleteConversation("t1/Messages/m1"));
    const auto kept = admin.read("users/ada/Conversations/t1/Messages/m1");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->value("content").toString(), "kept");
    EXPECT_FALSE(kept->contains("unreadCount"));
    // Only the cloud part is skipped. Keeping the record as well would leave a row the person
    // could not get rid of.
    EXPECT_FALSE(StoragePrefs::readAllConversationsLocal("ada").contains("t1/Messages/m1")) << "the local record still goes";
}
