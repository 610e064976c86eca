/*
 * Restores stored conversations into a chat screen state and checks who the other side is, which
 * messages show and where the navigator ends up. A test writes a local record and, where needed,
 * cloud documents first, because the load reads both; then it runs the load and settles. The cloud
 * fills in what the local record lacks. The fixture stacks two pages, so the depth tells the
 * outcome: it stays at two when the chat remains or is replaced, and falls to one when the chat
 * closes itself.
 */
#include <gtest/gtest.h>

#include <QColor>

#include <QDateTime>

#include "features/avatar_chat/schat_screen_state.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/registry/route.h"
#include "services/storage/storage_prefs.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

namespace {

// The person "u1" speaks as "mine" (Nova); the chat was opened from the inbox with a
// conversation id, over a page of its own.
class SchatRestore : public SignedInCloudTest {
protected:
    platform::Registry registry;
    platform::Navigator nav{registry};
    SchatScreenState state;

    // The members, state included, are already built when this body runs, so the navigator is in
    // place for the loads but not for the construction of state.
    SchatRestore() { platform::Navigator::setInstance(&nav); }
    ~SchatRestore() override { platform::Navigator::setInstance(nullptr); }

    // The avatar and the user document are written before signing in, so anything that reads the
    // current avatar from then on finds "mine". Routes are added before the pushes that name them.
    void SetUp() override {
        admin.set("avatars/mine", {{"name", "Nova"}, {"userId", "u1"}});
        admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "mine"}, {"name", "Nova"}}}});
        signIn("u1");
        nav.addRoute(platform::Route{.pattern = QStringLiteral("/inbox")});
        nav.addRoute(platform::Route{.pattern = QStringLiteral("/chat")});
        // The inbox lies under the chat so that closing the chat has a page to return to; the
        // depth goes from 2 to 1.
        platform::fireAndForget(nav.push("/inbox"), "inbox");
        platform::fireAndForget(nav.push("/chat"), "chat");
        // The mode is set by hand, as no opening arguments are handled here. Tests of older record
        // types switch it off again.
        state._isAvatarMode = true;
    }
    // Builds a map that holds just this record and saves it for "u1". What is stored already is
    // not read first, so a test that needs two records at once cannot get them by calling this
    // twice.
    void cache(const QString &id, Json record) {
        Json all = Json::object();
        all[id.toStdString()] = std::move(record);
        StoragePrefs::saveAllConversationsLocal(all, "u1");
    }
    // Runs the load to its end, then settles so that follow-up work such as cloud reads and live
    // messages can reach the state.
    void restore(const QString &id) {
        runTask(state._loadConversation(id));
        settle();
    }
};

TEST_F(SchatRestore, TheLocalRecordNamesTheOtherSideAtOnceAndTheFullAvatarFollows) {
    // The document's name differs from the one in the local record, so the final name tells which
    // source was used last.
    admin.set("avatars/orla", {{"name", "Orla Full"}, {"userId", "u2"}, {"description", "Paints"}});
    // The blanks around "orla" must be trimmed, or the lookup of avatars/orla would miss. The
    // sides are told apart by user id, not by position: "u1" stands second here, so the first side
    // is the other one.
    cache("c1", {{"type", "avatar"}, {"user1Id", "u2"}, {"avatar1Id", " orla "}, {"avatar1Name", "Orla"},
                 {"user2Id", "u1"}, {"avatar2Id", "mine"}, {"avatar2Name", "Nova"}});
    restore("c1");
    EXPECT_TRUE(state.hasOtherAvatar());
    EXPECT_EQ(state.otherAvatarName(), "Orla Full") << "the person is side 2 here, so side 1 is the other; then its document";
    EXPECT_EQ(state.otherAvatarDescription(), "Paints");
    EXPECT_EQ(nav.depth(), 2) << "the page stays";
}

TEST_F(SchatRestore, AnotherAvatarsConversationClosesThePageWithWrongAvatar) {
    // The record belongs to the right person, but that person's side speaks as "older" while the
    // current avatar is "mine". That mismatch alone closes the page, although the other side is
    // fully named.
    cache("c2", {{"type", "avatar"}, {"user1Id", "u1"}, {"avatar1Id", "older"}, {"user2Id", "u2"}, {"avatar2Id", "orla"},
                 {"avatar2Name", "Orla"}});
    restore("c2");
    EXPECT_FALSE(state.hasOtherAvatar());
    EXPECT_EQ(nav.depth(), 1) << "the page went back";
    ASSERT_TRUE(nav.snackbar().showing());
    EXPECT_EQ(nav.snackbar().current().title, "Wrong Avatar");
    // The error snackbar: red at 80 %, white text outside light mode.
    const QColor background = nav.snackbar().current().style.value("background").value<QColor>();
    // rgb() leaves the alpha out, so the colour and the opacity are checked apart. The opacity
    // gets a tolerance because 0.8 has no exact stored form.
    EXPECT_EQ(background.rgb(), QColor(0xF4, 0x43, 0x36).rgb());
    EXPECT_NEAR(background.alphaF(), 0.8, 0.01);
    EXPECT_EQ(nav.snackbar().current().style.value("textColor").value<QColor>(), QColor(Qt::white));
    // The argument selects light mode, where the text is dark instead of white.
    EXPECT_EQ(SchatScreenState::errorSnackbarStyle(true).value("textColor").value<QColor>(), QColor(0x1A, 0x1A, 0x2E));
}

TEST_F(SchatRestore, WithoutNamesTheParticipantsThenTheMessagesThenTheTitleNameTheOtherSide) {
    // The cloud document names the other side only among its participants.
    admin.set("conversations/c3", {{"participants", platform::cloud::CloudArray{
                                                        CloudMap{{"userId", "u1"}, {"avatarId", "mine"}, {"avatarName", "Nova"}},
                                                        CloudMap{{"userId", "u2"}, {"avatarId", "bo"}, {"avatarName", "Bo"}}}},
                                   {"participantIds", platform::cloud::CloudArray{"u1", "u2"}}});
    // The local record knows only the person's own side, which sends the screen to the cloud
    // document. There the participant with "u1" is skipped and "Bo" remains.
    cache("c3", {{"type", "avatar"}, {"user1Id", "u1"}, {"avatar1Id", "mine"}});
    restore("c3");
    ASSERT_TRUE(state.hasOtherAvatar());
    EXPECT_EQ(state.otherAvatarName(), "Bo");

    // Only a message of the other person names them.
    SchatScreenState second;
    // A fresh state is used for the next source, since the first one already has its other avatar
    // and would pass the check without looking.
    second._isAvatarMode = true;
    // Only the message is written, without participants for "c4". Its sender "u3" is not "u1", so
    // its avatar name can stand for the other side.
    admin.set("conversations/c4/messages/m1", {{"senderUserId", "u3"}, {"senderAvatarName", "Cy"}, {"content", "hi"}});
    // The record is handed over directly, past the local store and _loadConversation(), so just
    // the search for the other side is run.
    runTask(second._initializeAvatarFromConversation("c4", Json{{"avatar1Id", "mine"}, {"user1Id", "u1"}}));
    ASSERT_TRUE(second.hasOtherAvatar());
    EXPECT_EQ(second.otherAvatarName(), "Cy");

    // Nothing anywhere but the title.
    SchatScreenState third;
    // The title is the last resort: "Nova & Iri" splits into two names, Nova is the person's own
    // avatar, and Iri is left.
    runTask(third._initializeAvatarFromConversation("c5", Json{{"avatar1Id", "mine"}, {"title", "Nova & Iri"}}));
    ASSERT_TRUE(third.hasOtherAvatar());
    EXPECT_EQ(third.otherAvatarName(), "Iri") << "the part that is not my avatar's name";
}

TEST_F(SchatRestore, ACompleteLocalRecordStillKeepsClearedMessagesAwayFromThePageAndTheLiveList) {
    // The trailing Z makes the text UTC, so the order of these moments does not depend on the time
    // zone of the machine.
    const auto at = [](const char *iso) { return platform::Timestamp::fromMillis(QDateTime::fromString(iso, Qt::ISODate).toMSecsSinceEpoch()); };
    admin.set("conversations/c9", {{"participants", platform::cloud::CloudArray{
                                                        CloudMap{{"userId", "u1"}, {"avatarId", "mine"}, {"avatarName", "Nova"}},
                                                        CloudMap{{"userId", "u2"}, {"avatarId", "orla"}, {"avatarName", "Orla"}}}},
                                   {"participantIds", platform::cloud::CloudArray{"u1", "u2"}},
                                   {"clearedAt", CloudMap{{"u1", at("2026-12-01T12:00:00Z")}}}});
    // The clear for "u1" lies at 12:00. This message at 11:00 falls before it and must stay
    // hidden; the next one at 13:00 falls after it and must show.
    admin.set("conversations/c9/messages/old", {{"senderUserId", "u2"}, {"content", "before the clear"}, {"createdAt", at("2026-12-01T11:00:00Z")}});
    admin.set("conversations/c9/messages/new", {{"senderUserId", "u2"}, {"content", "after the clear"}, {"createdAt", at("2026-12-01T13:00:00Z")}});
    // Both sides known locally: nothing else makes the screen read the conversation document.
    cache("c9", {{"type", "avatar"}, {"user1Id", "u1"}, {"avatar1Id", "mine"}, {"avatar1Name", "Nova"},
                 {"user2Id", "u2"}, {"avatar2Id", "orla"}, {"avatar2Name", "Orla"}});
    restore("c9");
    QStringList shown;
    for (const auto &m : state.controller().messages) shown << m.content;
    EXPECT_EQ(shown, QStringList{"after the clear"});

    // Written after the load has finished, so it can reach the page only through the live
    // listener. The hidden message must not come in with it.
    admin.set("conversations/c9/messages/later", {{"senderUserId", "u2"}, {"content", "later"}, {"createdAt", at("2026-12-01T14:00:00Z")}});
    settle();
    shown.clear();
    for (const auto &m : state.controller().messages) shown << m.content;
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(shown, (QStringList{"after the clear", "later"})) << "the live list keeps the cleared ones out too";
}

// Opening marks the conversation read, and so does a reply that arrives while it is open; the
// person's own message written on another computer does not.
TEST_F(SchatRestore, AReplyArrivingWhileTheConversationIsOpenIsMarkedRead) {
    // The reply is prepared before the restore because opening the conversation already posts to
    // this path.
    server.on("POST", "/api/v1/avatar/conversations/c7/read").reply(200, "{}");
    const auto at = [](const char *iso) { return platform::Timestamp::fromMillis(QDateTime::fromString(iso, Qt::ISODate).toMSecsSinceEpoch()); };
    admin.set("conversations/c7", {{"participants", platform::cloud::CloudArray{
                                                        CloudMap{{"userId", "u1"}, {"avatarId", "mine"}, {"avatarName", "Nova"}},
                                                        CloudMap{{"userId", "u2"}, {"avatarId", "orla"}, {"avatarName", "Orla"}}}},
                                   {"participantIds", platform::cloud::CloudArray{"u1", "u2"}}});
    admin.set("conversations/c7/messages/m1", {{"senderUserId", "u2"}, {"content", "hello"}, {"createdAt", at("2026-12-01T11:00:00Z")}});
    cache("c7", {{"type", "avatar"}, {"user1Id", "u1"}, {"avatar1Id", "mine"}, {"avatar1Name", "Nova"},
                 {"user2Id", "u2"}, {"avatar2Id", "orla"}, {"avatar2Name", "Orla"}});
    restore("c7");
    const QString read = "/api/v1/avatar/conversations/c7/read";
    // Counts on each call, so it gives the number of requests so far and not the number at this
    // point.
    const auto reads = [&] { return server.requestsTo("POST", read).size(); };
    ASSERT_TRUE(server.waitForRequest("POST", read)) << "opened";

    admin.set("conversations/c7/messages/m2", {{"senderUserId", "u2"}, {"content", "are you there?"}, {"createdAt", at("2026-12-01T12:00:00Z")}});
    settle();
    ASSERT_EQ(state.controller().messages.size(), 2);
    EXPECT_TRUE(server.waitForRequest("POST", read, std::chrono::seconds(5))) << "the live reply is read where it shows";

    // The message carries the person's own user id but was never sent from this state, so it
    // arrives through the listener just like a reply. It must show without being reported as read.
    admin.set("conversations/c7/messages/m3", {{"senderUserId", "u1"}, {"content", "from my laptop"}, {"createdAt", at("2026-12-01T13:00:00Z")}});
    settle();
    ASSERT_EQ(state.controller().messages.size(), 3);
    // Gives a wrongly sent request time to arrive before the count. The expected 2 is one for the
    // opening and one for m2.
    settle();
    EXPECT_EQ(reads(), 2) << "the person's own message is no reply to read";
}

TEST_F(SchatRestore, ALegacyRecordShowsItsMessagesOnceWithoutOptionPrompts) {
    state._isAvatarMode = false;
    const Json hello{{"content", "Hello"}, {"role", "user"}, {"time", "2026-12-01T10:00:00.000"}, {"senderId", "u1"}, {"id", "m1"}};
    cache("legacy", {{"type", "chat"},
                     {"messages", {hello,
                                   {{"content", "Hello again"}, {"role", "user"}, {"time", "2026-12-01T10:01:00.000"}, {"id", "m1"}},
                                   {{"content", "Hello"}, {"role", "user"}, {"time", "2026-12-01T10:00:00.000"}, {"senderId", "u1"}},
                                   {{"content", "  Choose your response:  "}, {"role", "assistant"}, {"time", "2026-12-01T10:02:00.000"}},
                                   {{"content", "Pick one"}, {"role", "assistant"}, {"type", "options"}, {"time", "2026-12-01T10:03:00.000"}},
                                   {{"role", "assistant"}},
                                   {{"content", "Hi, I am here."}, {"role", "assistant"}, {"time", "2026-12-01T10:04:00.000"}, {"id", "m2"}}}}});
    restore("legacy");
    const auto &messages = state.controller().messages;
    ASSERT_EQ(messages.size(), 2) << "a repeated id, a repeated text at the same time, prompts and a broken map are dropped";
    EXPECT_EQ(messages[0].content, "Hello");
    EXPECT_EQ(messages[1].content, "Hi, I am here.");
    ASSERT_EQ(state.controller().chatHistory.size(), 2);
    // The history is filled from the same filtered list, with the stored roles, so a later send
    // builds on what the page shows.
    EXPECT_EQ(state.controller().chatHistory[1].value("role", ""), "assistant");
    EXPECT_FALSE(state.isAvatarMode());
    EXPECT_EQ(nav.depth(), 2);
}

TEST_F(SchatRestore, AStoryRecordOpensItsStoryInsteadWithTheConversation) {
    state._isAvatarMode = false;
    // The pattern takes a single segment for the id. The slash in "keeper/1" therefore has to be
    // encoded as %2F, or the path would have one segment too many.
    nav.addRoute(platform::Route{.pattern = QStringLiteral("/character/:id")});
    nav.addRoute(platform::Route{.pattern = QStringLiteral("/scenario/:id")});
    // Both ids are present so that the check below shows which one decides the page.
    cache("story", {{"type", "character"}, {"characterId", "keeper/1"}, {"scenarioId", "dawn"}, {"messages", Json::array()}});
    restore("story");
    ASSERT_TRUE(nav.top());
    EXPECT_EQ(nav.top()->name, "/character/keeper%2F1") << "the character wins and its id is one segment";
    // The story page gets the conversation id as an argument, which lets it continue this
    // conversation; the chat itself loads none of its messages.
    EXPECT_EQ(nav.top()->arguments.toMap().value("conversationId").toString(), "story");
    EXPECT_EQ(nav.depth(), 2) << "the chat page was replaced, not stacked";
    EXPECT_TRUE(state.controller().messages.isEmpty());
}

} // namespace
