/*
 * Drives the older chat send through SchatScreenState and SchatBotController and checks what the
 * user sees and what is stored. Each send runs to its end on the test loop; afterwards the cases
 * compare the controller's history, the local conversation store, the cloud records, and the
 * dialog or toast held by the navigator. The fixture signs in and clears the conversation state
 * before each case, so a case that needs an open conversation or a signed-out user sets that up
 * itself.
 */
#include <gtest/gtest.h>

#include "features/main/view/s_page_navbar/Controller/schat_bot_controller.h"
#include "features/main/view/s_page_navbar/schat_screen_state.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "services/storage/storage_prefs.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

namespace {

// The assistant chat (no avatar on either side), signed in as "u1" (Ada).
class SchatLegacySend : public SignedInCloudTest {
protected:
    platform::Registry registry;
    // Built from the registry, so it has to be declared after it; members are constructed in
    // declaration order.
    platform::Navigator nav{registry};
    SchatScreenState state;
    QList<bool> typing;

    // The global instance points at a member of this fixture, so the destructor must clear it or
    // it would dangle once the case ends.
    SchatLegacySend() { platform::Navigator::setInstance(&nav); }
    ~SchatLegacySend() override { platform::Navigator::setInstance(nullptr); }

    void SetUp() override {
        signIn("u1", QStringLiteral("Ada"));
        state.controller().clearConversationState();
        state._isAvatarMode = false;
        QObject::connect(&state, &SchatScreenState::changed, [this] {
            // Records a value only when it differs from the last one. However often changed fires,
            // a single send that shows and then hides the row leaves exactly true, false.
            if (typing.isEmpty() || typing.last() != state.showTypingIndicator()) typing << state.showTypingIndicator();
        });
    }
    bool send(const QString &text) {
        const bool sent = runTask(state.handleMessageSend(text));
        settle();
        return sent;
    }
    // An empty string means that no dialog is showing, so a title check also proves that one is
    // open; toastText works the same way.
    QString shownTitle() { return nav.messenger().showing() ? nav.messenger().current().title : QString(); }
    QString toastText() { return nav.snackbar().showing() ? nav.snackbar().current().text : QString(); }
};

TEST_F(SchatLegacySend, BlankWordsAskForAMessageAndABusySendGivesTheWordsBack) {
    QStringList restored;
    QObject::connect(&state, &SchatScreenState::composerRestored, [&](const QString &text) { restored << text; });
    EXPECT_FALSE(send("   "));
    EXPECT_EQ(toastText(), "Please enter a message");
    EXPECT_FALSE(state._conversationId) << "nothing was started";
    EXPECT_TRUE(state.controller().chatHistory.isEmpty());
    EXPECT_TRUE(restored.isEmpty());

    // The first toast has to go, otherwise the empty-toast check below would see it. Setting
    // isLoading by hand stands for a send in progress. Blank words are not given back to the
    // composer, but words refused for being busy are.
    nav.snackbar().dismiss();
    state.controller().isLoading = true;
    EXPECT_FALSE(send("again"));
    EXPECT_EQ(toastText(), "") << "a running send drops the new one without a toast";
    EXPECT_EQ(restored, QStringList({"again"}));
    EXPECT_TRUE(state.controller().chatHistory.isEmpty());
}

TEST_F(SchatLegacySend, AFirstMessageStartsAConversationStoresTheWordsAndAsksForACharacter) {
    // The send reports true even though the dialog asks for a character, because the words were
    // accepted and stored; what is missing is someone to answer.
    EXPECT_TRUE(send("hello there"));
    ASSERT_TRUE(state._conversationId);
    const QString id = *state._conversationId;
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(state.controller().conversationId, std::optional<QString>(id));
    EXPECT_EQ(shownTitle(), "No Chat Selected");
    EXPECT_EQ(nav.messenger().current().text, "Please select a character or scene to chat with.");
    EXPECT_EQ(typing, QList<bool>({true, false})) << "the waiting row shows for the send only";
    EXPECT_FALSE(state.controller().isLoading);
    ASSERT_EQ(state.controller().chatHistory.size(), 1);
    EXPECT_EQ(state.controller().chatHistory[0]["content"], "hello there");
    EXPECT_EQ(state.controller().chatHistory[0]["senderId"], "user");

    // The local store is keyed by user and then by conversation id, and the id must be the one the
    // state and the controller share, so the words have not landed in a second conversation.
    const Json stored = StoragePrefs::readAllConversationsLocal("u1");
    ASSERT_TRUE(stored.contains(id.toStdString()));
    const Json &messages = stored[id.toStdString()]["messages"];
    ASSERT_EQ(messages.size(), 1u) << "the words were stored in the new conversation";
    EXPECT_EQ(messages[0]["content"], "hello there");
    EXPECT_TRUE(admin.read("users/u1/Conversations/" + id)) << "and the cloud has its record";
}

TEST_F(SchatLegacySend, AnOpenConversationNotYetStoredHereGetsItsRecordsFirst) {
    // Setting the id directly gives an open conversation that has no record locally or in the
    // cloud. The send must create both, titled "Chat" and with the signed-in user as the only
    // participant, and still keep the message.
    state._conversationId = "c9";
    EXPECT_TRUE(send("hi"));
    const auto cloud = admin.read("users/u1/Conversations/c9");
    ASSERT_TRUE(cloud);
    EXPECT_EQ(cloud->value("title").toString(), "Chat");
    EXPECT_EQ(cloud->value("type").toString(), "chat");
    const auto participants = cloud->value("participants").toArray();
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
    // SetUp has already signed in, so this has to come first. The send then goes straight to the
    // controller, past the checks in the screen state.
    signOut();
    SchatBotController &c = state.controller();
    bool ran = false;
    // The callback list must be empty after the run, so an action queued for one response does not
    // run again for the next.
    c.postResponseCallbacks << [&] { ran = true; };
    const auto answer = runTask(c.sendMessageWithResult("hello"));
    settle();
    EXPECT_FALSE(answer);
    EXPECT_EQ(shownTitle(), "Connection Issue");
    EXPECT_EQ(nav.messenger().current().text, "Something went wrong. Please try again.");
    EXPECT_TRUE(ran) << "the post-response actions run on this path too";
    EXPECT_TRUE(c.postResponseCallbacks.isEmpty());
    // A flag left on here would make the screen refuse later messages as busy.
    EXPECT_FALSE(c.isLoading);
}

} // namespace
