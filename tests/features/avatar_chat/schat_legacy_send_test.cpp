/*
 * Drives a chat screen state with avatar mode off against a signed-in test cloud, and checks what
 * a send leaves behind in the controller, the local store, the cloud and the navigator's messages.
 * The first fixture runs a send task to its end and settles before returning, so the checks read a
 * finished state. Several screen states share the registered controller, so a message sent by one
 * is visible through another. The second fixture derives from the first and replaces that
 * controller with one it builds itself, to watch the start-up. The navigator is reached through a
 * static instance, which has to be installed before a test and cleared after it.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModel>

#include "base/api/home_controller_port.h"
#include "features/avatar_chat/schat_bot_controller.h"
#include "features/avatar_chat/schat_screen_state.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/registry.h"
#include "services/chat/chat_mode_controller.h"
#include "services/storage/storage_prefs.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

namespace {

// The assistant chat (no avatar on either side), signed in as "u1" (Ada).
class SchatLegacySend : public SignedInCloudTest {
protected:
    // The order of these members matters: nav is built from registry, and since members are
    // destroyed in reverse, state goes before both.
    platform::Registry registry;
    platform::Navigator nav{registry};
    SchatScreenState state;
    // Holds the changes of the waiting row, not one entry per signal; the handler in SetUp fills
    // it.
    QList<bool> typing;

    SchatLegacySend() { platform::Navigator::setInstance(&nav); }
    // This body runs before the members are destroyed, so the static instance no longer points at
    // nav when nav goes away.
    ~SchatLegacySend() override { platform::Navigator::setInstance(nullptr); }

    // The steps depend on each other: sign in, clear what an earlier test left, let the first load
    // finish, and only then set the mode. The recorder is connected last, so changes signalled
    // during this preparation do not end up in typing.
    void SetUp() override {
        signIn("u1", QStringLiteral("Ada"));
        state.controller().clearConversationState();
        // The controller's own first load keeps it busy for a moment.
        ASSERT_TRUE(waitUntil([&] { return !state.controller().isLoading; }));
        state._isAvatarMode = false;
        QObject::connect(&state, &SchatScreenState::changed, [this] {
            // changed() is emitted for more than the waiting row, so a value equal to the last one
            // is skipped. Signals seen with true, true, false, false leave {true, false}. An empty
            // list takes whatever value comes first.
            if (typing.isEmpty() || typing.last() != state.showTypingIndicator()) typing << state.showTypingIndicator();
        });
    }
    bool send(const QString &text) {
        // The result is kept before settling, because work that the send has started may still
        // change the screen after the task itself has returned.
        const bool sent = runTask(state.handleMessageSend(text));
        settle();
        return sent;
    }
    // current() is read only while a message is showing; otherwise the result is a null string,
    // which compares equal to "" in the checks.
    QString shownTitle() { return nav.messenger().showing() ? nav.messenger().current().title : QString(); }
    QString toastText() { return nav.snackbar().showing() ? nav.snackbar().current().text : QString(); }
};

// Two refusals that differ in what the person gets: blank words bring a toast and are not handed
// back, while words sent during a running send come back through composerRestored without a toast.
// Neither leaves a trace in the history.
TEST_F(SchatLegacySend, BlankWordsAskForAMessageAndABusySendGivesTheWordsBack) {
    QStringList restored;
    QObject::connect(&state, &SchatScreenState::composerRestored, [&](const QString &text) { restored << text; });
    EXPECT_FALSE(send("   "));
    EXPECT_EQ(toastText(), "Please enter a message");
    EXPECT_FALSE(state._conversationId) << "nothing was started";
    EXPECT_TRUE(state.controller().chatHistory.isEmpty());
    EXPECT_TRUE(restored.isEmpty());

    // Without this the toast from the blank send would still be showing and the next toast check
    // would read its text.
    nav.snackbar().dismiss();
    // Raising the flag by hand is enough to make the controller look busy; no real send has to be
    // held open.
    state.controller().isLoading = true;
    EXPECT_FALSE(send("again"));
    EXPECT_EQ(toastText(), "") << "a running send drops the new one without a toast";
    EXPECT_EQ(restored, QStringList({"again"}));
    EXPECT_TRUE(state.controller().chatHistory.isEmpty());
}

// With no character chosen the send still does its storage work: it makes a conversation, keeps
// the words in history, local store and cloud, and ends with a message asking for a choice instead
// of an answer.
TEST_F(SchatLegacySend, AFirstMessageStartsAConversationStoresTheWordsAndAsksForACharacter) {
    EXPECT_TRUE(send("hello there"));
    ASSERT_TRUE(state._conversationId);
    // The id is made during the send, so it is read back here and then used as the key for the
    // controller, the local store and the cloud path.
    const QString id = *state._conversationId;
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(state.controller().conversationId, std::optional<QString>(id));
    EXPECT_EQ(shownTitle(), "No Chat Selected");
    EXPECT_EQ(nav.messenger().current().text, "Please select a character or scene to chat with.");
    EXPECT_EQ(typing, QList<bool>({true, false})) << "the waiting row shows for the send only";
    EXPECT_FALSE(state.controller().isLoading);
    // ASSERT stops the test here on a wrong size, since the next lines index element 0.
    ASSERT_EQ(state.controller().chatHistory.size(), 1);
    EXPECT_EQ(state.controller().chatHistory[0]["content"], "hello there");
    EXPECT_EQ(state.controller().chatHistory[0]["senderId"], "user");

    // Reads the store again instead of trusting the screen's memory, so the check covers what a
    // later opening would find.
    const Json stored = StoragePrefs::readAllConversationsLocal("u1");
    ASSERT_TRUE(stored.contains(id.toStdString()));
    const Json &messages = stored[id.toStdString()]["messages"];
    ASSERT_EQ(messages.size(), 1u) << "the words were stored in the new conversation";
    EXPECT_EQ(messages[0]["content"], "hello there");
    EXPECT_TRUE(admin.read("users/u1/Conversations/" + id)) << "and the cloud has its record";
}

TEST_F(SchatLegacySend, AnOpenConversationNotYetStoredHereGetsItsRecordsFirst) {
    // Only the id is set; neither the local store nor the cloud knows "c9". The send therefore has
    // to create both records before it can add the message to them.
    state._conversationId = "c9";
    EXPECT_TRUE(send("hi"));
    const auto cloud = admin.read("users/u1/Conversations/c9");
    ASSERT_TRUE(cloud);
    EXPECT_EQ(cloud->value("title").toString(), "Chat");
    EXPECT_EQ(cloud->value("type").toString(), "chat");
    const auto participants = cloud->value("participants").toArray();
    // The signed-in person is the sole participant because this chat has no avatar on either side.
    // The display name is the one given to signIn() in SetUp.
    ASSERT_EQ(participants.size(), 1u);
    const CloudMap me = participants[0].toMap();
    EXPECT_EQ(me.value("id").toString(), "u1");
    EXPECT_EQ(me.value("type").toString(), "user");
    EXPECT_EQ(me.value("displayName").toString(), "Ada");

    const Json stored = StoragePrefs::readAllConversationsLocal("u1");
    ASSERT_TRUE(stored.contains("c9"));
    EXPECT_EQ(stored["c9"]["title"], "Chat");
    EXPECT_EQ(stored["c9"]["messages"].size(), 1u);
    EXPECT_EQ(shownTitle(), "No Chat Selected");
}

TEST_F(SchatLegacySend, TheControllersSendWithNobodySignedInSaysConnectionIssue) {
    // Signing out after SetUp means the controller is past its first load, so only the send itself
    // meets the missing user.
    signOut();
    SchatBotController &c = state.controller();
    bool ran = false;
    // The list is a queue for one answer: the controller runs its entries and empties it, even
    // when the send ends without an answer.
    c.postResponseCallbacks << [&] { ran = true; };
    // Calls the controller directly, past handleMessageSend(), so the state's own handling of a
    // send plays no part in the result.
    const auto answer = runTask(c.sendMessageWithResult("hello"));
    settle();
    EXPECT_FALSE(answer);
    EXPECT_EQ(shownTitle(), "Connection Issue");
    EXPECT_EQ(nav.messenger().current().text, "Something went wrong. Please try again.");
    EXPECT_TRUE(ran) << "the post-response actions run on this path too";
    EXPECT_TRUE(c.postResponseCallbacks.isEmpty());
    EXPECT_FALSE(c.isLoading);
}

// Separates the two lists: messages holds the bubbles that are drawn, chatHistory the words that
// were sent. _submit() adds the bubble, and a refused send has to remove it again while handing
// the words back.
TEST_F(SchatLegacySend, TheComposerShowsTheWordsAtOnceAndTakesTheBubbleBackWhenTheyReturn) {
    QStringList restored;
    QObject::connect(&state, &SchatScreenState::composerRestored, [&](const QString &text) { restored << text; });
    runTask(state._submit("hello there"));
    settle();
    ASSERT_EQ(state.controller().messages.size(), 1);
    EXPECT_EQ(state.controller().messages[0].content, "hello there");
    EXPECT_EQ(state.controller().messages[0].role, "user");
    // The same model pointer is used again after the second submit, so the row count there shows
    // that the bubble left the drawn list as well as the controller's.
    auto *rows = qobject_cast<QAbstractItemModel *>(state.messagesModel());
    ASSERT_EQ(rows->rowCount(), 1) << "the bubble is drawn";
    EXPECT_EQ(state.controller().chatHistory.size(), 1) << "and the words were sent once";

    state.controller().isLoading = true;
    runTask(state._submit("second"));
    settle();
    EXPECT_EQ(restored, QStringList({"second"}));
    EXPECT_EQ(state.controller().messages.size(), 1) << "words given back leave no bubble behind";
    EXPECT_EQ(rows->rowCount(), 1);
    state.controller().isLoading = false;
}

TEST_F(SchatLegacySend, TheModePillFlipsTheStoredModeAndTheOpeningLoadsIt) {
    auto &mode = ChatModeController::instance();
    auto &prefs = platform::prefs::Prefs::instance();
    // The mode and the preferences are shared instances, so the starting value is read, not
    // assumed, and all checks are relative to it.
    const bool before = mode.isPublic();
    int redraws = 0;
    QObject::connect(&state, &SchatScreenState::changed, [&] { ++redraws; });
    runTask(state._toggleMode());
    EXPECT_EQ(state.isPublicMode(), !before);
    // The second argument is what a missing key yields. If the mode was public, false is expected
    // here, and that cannot come from the default.
    EXPECT_EQ(prefs.getBool(ChatModeController::PrefKey, true), !before);
    EXPECT_GT(redraws, 0);

    // Stored elsewhere (another run of the app): the opening reads it back.
    prefs.setBool(ChatModeController::PrefKey, before);
    // The value was written past the mode controller, so the opening has to be what brings it
    // back. It also returns the stored mode to where the test found it.
    runTask(state._initializeEverything());
    EXPECT_EQ(state.isPublicMode(), before);
    EXPECT_FALSE(state.isInitializing());
}

// A waiting row left up by a send that never took it down goes once the controller's send ends.
TEST_F(SchatLegacySend, AWaitingRowLeftUpGoesWhenTheControllerStopsLoading) {
    // start() has to come first, because it sets up the listening to the controller that leave()
    // ends further down.
    state.start({});
    settle();
    SchatBotController &c = state.controller();
    // The row is raised directly, with no send behind it that could lower it. Changing isLoading
    // is not enough either: the screen looks at it when updated() is emitted.
    state._showTypingIndicator = true;
    c.isLoading = true;
    emit c.updated();
    EXPECT_TRUE(state.showTypingIndicator()) << "still loading";
    c.isLoading = false;
    emit c.updated();
    EXPECT_FALSE(state.showTypingIndicator());

    // After leaving, the screen hears nothing more.
    state._showTypingIndicator = true;
    // The same rise and fall of isLoading that cleared the row above must now leave it standing,
    // which shows that the screen has let go of the signal.
    state.leave();
    c.isLoading = true;
    emit c.updated();
    c.isLoading = false;
    emit c.updated();
    EXPECT_TRUE(state._showTypingIndicator);
}

// An opening's initial message goes out once, through the same send as typed words, whether
// it came in a map or as the whole argument with a controller already registered.
TEST_F(SchatLegacySend, AnOpeningsInitialMessageIsSentOnce) {
    // Reads the history anew on each call, so it can serve as a polling condition as well as the
    // final check. A message without content yields an empty string instead of throwing.
    const auto sentTexts = [&] {
        QStringList out;
        for (const Json &m : state.controller().chatHistory) out << QString::fromStdString(m.value("content", ""));
        return out;
    };
    {
        SchatScreenState opened;
        opened.start({{"initialMessage", "from a map"}});
        // Both halves are needed: before the send begins the controller may already be idle, and
        // once the words are in the history the send may still be running.
        ASSERT_TRUE(waitUntil([&] { return !sentTexts().isEmpty() && !state.controller().isLoading; }));
        settle();
        EXPECT_EQ(sentTexts(), QStringList({"from a map"}));
    }
    // The controller outlives the first screen, so its history must be emptied or the wait below
    // would be satisfied by the first message.
    state.controller().clearConversationState();
    SchatScreenState again;
    // A controller started with a text argument sends that text itself, as a later test shows. One
    // entry in the history proves that the screen and the controller did not both send it.
    again.start({{"initialMessage", "a whole text"}, {"textArgument", true}});
    ASSERT_TRUE(waitUntil([&] { return !sentTexts().isEmpty() && !state.controller().isLoading; }));
    settle();
    EXPECT_EQ(sentTexts(), QStringList({"a whole text"})) << "the registered controller does not send it as well";
}

// The controller's start-up, as the registry runs it when the chat registers one.
class SchatControllerStart : public SchatLegacySend {
protected:
    std::shared_ptr<SchatBotController> registerController(std::optional<QString> routeText, QList<Json> journal = {}) {
        // The registered controller is removed first so that obtain() has to run the factory. The
        // journal reader is set inside the factory, before the registry gets hold of the
        // controller and starts it.
        platform::Registry::instance().remove<SchatBotController>();
        auto made = platform::Registry::instance().obtain<SchatBotController>([&] {
            auto c = std::make_shared<SchatBotController>(routeText);
            c->setJournalReadForTesting([journal]() -> QCoro::Task<QList<Json>> { co_return journal; });
            return c;
        });
        // EXPECT is used because ASSERT returns without a value and so cannot stand in a function
        // that returns one.
        EXPECT_TRUE(waitUntil([&] { return !made->isLoading; }));
        settle();
        return made;
    }
};

TEST_F(SchatControllerStart, AMapArgumentAsksTheDefaultQuestionAndLoadsAnswersAndJournalNewestFirst) {
    // Three entries, one usable: the first joins its two filled answers and skips the empty one,
    // giving "Autumn, Spring"; the second has no filled answer; the third has no question to file
    // its answer under.
    admin.set("users/u1", CloudMap::fromJson(Json::parse(R"({"prefs": [
        {"question": "Favourite season?", "selected_1": "Autumn", "selected_2": "Spring", "selected_3": ""},
        {"question": "Pets?", "selected_1": ""},
        {"selected_1": "Orphan answer"}
    ]})")));
    // The dates run March, May, April, neither rising nor falling, so the expected order cannot
    // come from keeping or reversing the input.
    const QList<Json> journal = {
        Json{{"entry", "older"}, {"date", "2024-03-01T10:00:00Z"}},
        Json{{"entry", "newest"}, {"date", "2024-05-01T10:00:00Z"}},
        Json{{"entry", "middle"}, {"date", "2024-04-01T10:00:00Z"}},
    };
    auto c = registerController(std::nullopt, journal);
    EXPECT_EQ(c->firstQuestion, "How can I help you today?");
    EXPECT_TRUE(c->chatHistory.isEmpty()) << "nothing is sent without a text argument";
    ASSERT_EQ(c->userPrefs.size(), 1);
    EXPECT_EQ(c->userPrefs[0], (Json{{"Favourite season?", "Autumn, Spring"}}));
    QStringList order;
    for (const Analysis &a : c->journalEntries) order << a.entry.value_or(QString());
    EXPECT_EQ(order, QStringList({"newest", "middle", "older"}));
}

TEST_F(SchatControllerStart, ATextArgumentIsTheFirstQuestionAndGoesOutThroughTheLegacySend) {
    auto c = registerController(QStringLiteral("plan my week"));
    // registerController() waits only until loading is over, which can be true before the question
    // is sent; the wait on the history covers that gap.
    ASSERT_TRUE(waitUntil([&] { return !c->chatHistory.isEmpty() && !c->isLoading; }));
    EXPECT_EQ(c->firstQuestion, "plan my week");
    EXPECT_EQ(c->chatHistory[0]["content"], "plan my week");
    EXPECT_EQ(shownTitle(), "No Chat Selected");
    EXPECT_TRUE(c->userPrefs.isEmpty()) << "no user document: no answers";
}

// The hub's avatar cache is warmed through its port: once, with a forced reload.
struct AvatarAskingHome : HomeControllerPort {
    // One entry per call, holding the flag it was given, so a single comparison checks both the
    // number of calls and the forced reload.
    QList<bool> asked;
    bool hasCurrentAvatar() const override { return false; }
    QCoro::Task<std::optional<Json>> getCurrentAvatar(bool forceReload) override {
        asked << forceReload;
        co_return std::nullopt;
    }
    QString getCombinedUserId() const override { return {}; }
    QCoro::Task<bool> setCurrentAvatar(Json) override { co_return false; }
};

TEST_F(SchatControllerStart, StartingWarmsTheRegisteredHubsAvatarWithAForcedReload) {
    auto home = std::make_shared<AvatarAskingHome>();
    // The hub has to be registered before the controller starts, since the start-up is what looks
    // for it.
    platform::Registry::instance().put<HomeControllerPort>(home);
    registerController(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !home->asked.isEmpty(); }));
    settle();
    // The test's own shared pointer keeps the hub alive after removal, so its list can still be
    // read. The second start must leave that list at one entry.
    platform::Registry::instance().remove<HomeControllerPort>();
    EXPECT_EQ(home->asked, QList<bool>{true});
    registerController(std::nullopt);
    EXPECT_EQ(home->asked, QList<bool>{true}) << "with no hub registered nothing is asked";
}

} // namespace
