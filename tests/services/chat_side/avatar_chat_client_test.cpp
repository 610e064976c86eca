/*
 * Checks the client side of avatar chats against a scripted server and a cloud database. Creating
 * a conversation reads the signed-in user's current avatar from the cloud, posts the pair of
 * avatars and turns the reply into a map holding either the result or an error text. Sending and
 * clearing report a refusal by throwing AvatarChatError, while marking as read lets it pass. The
 * online mark goes to the avatar's cloud document instead of the server.
 */
#include <gtest/gtest.h>

#include "features/avatar_chat/avatar_chat_helpers.h"
#include "services/presence/avatar_chat_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

namespace {

class AvatarChatClientTest : public SignedInCloudTest {
protected:
    AvatarCard target() {
        AvatarCard card;
        card.id = QStringLiteral("bo");
        return card;
    }
    // The id is stored with padding while the document is avatars/ana, so the tests that use this
    // pass only if the id is trimmed before use.
    void currentAvatar() {
        admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", " ana "}}}});
        admin.set("avatars/ana", {{"name", "Ana"}, {"userId", "u1"}});
    }
    QString errorOf(const QVariantMap &result) { return result.value("error").toString(); }
};

TEST_F(AvatarChatClientTest, GetOrCreateSendsThePairAndReadsOnlyABooleanIsNew) {
    currentAvatar();
    signIn("u1");
    server.on("POST", "/api/v1/avatar/conversations/get-or-create").replyJson(200, {{"conversationId", "c1"}, {"isNew", true}});
    const QVariantMap made = runTask(AvatarChatService().getOrCreateConversation(target()));
    EXPECT_EQ(made.value("conversationId").toString(), "c1");
    EXPECT_TRUE(made.value("isNew").toBool());
    // The whole body is compared as text, which pins the names and order of the keys as well as
    // the trimmed ana.
    const Json sent = server.requestsTo("POST", "/api/v1/avatar/conversations/get-or-create").front().json();
    EXPECT_EQ(sent.dump(), R"({"userId":"u1","avatarId":"ana","targetAvatarId":"bo"})");

    struct Row { const char *why; int status; QByteArray body; QString error; bool isNew; };
    // Only a JSON true counts as new: the text "true" and the number 1 both read as false, without
    // an error. A missing or null id is an error even with status 200. For other statuses the
    // message quotes the body, or says no body when it is empty.
    const Row rows[] = {
        {"isNew as text", 200, R"({"conversationId":"c1","isNew":"true"})", "", false},
        {"isNew as 1", 200, R"({"conversationId":"c1","isNew":1})", "", false},
        {"no id", 200, R"({"isNew":true})", "Server did not return a conversation id", false},
        {"a null id", 200, R"({"conversationId":null})", "Server did not return a conversation id", false},
        {"an empty body", 500, "", "Could not start the chat (500): no body", false},
        {"a refusal", 404, R"({"detail":"x"})", R"(Could not start the chat (404): {"detail":"x"})", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // The route is registered again for each row, so the newest reply has to replace the one
        // before it.
        server.on("POST", "/api/v1/avatar/conversations/get-or-create").reply(row.status, row.body);
        const QVariantMap result = runTask(AvatarChatService().getOrCreateConversation(target()));
        EXPECT_EQ(errorOf(result), row.error);
        // The flag is compared only for rows that succeed; an error row is judged by its text.
        if (row.error.isEmpty()) {
            EXPECT_EQ(result.value("isNew").toBool(), row.isNew);
        }
    }
}

TEST_F(AvatarChatClientTest, WithoutAPersonOrAnAvatarNothingIsAsked) {
    EXPECT_EQ(errorOf(runTask(AvatarChatService().getOrCreateConversation(target()))), "Not authenticated");
    // Signed out, these two return quietly, where getOrCreateConversation reports an error.
    runTask(AvatarChatHelpers::clearConversation("c1"));
    runTask(AvatarChatHelpers::markConversationAsRead("c1"));
    // Now there is a user but no users/u1 document, so the lookup fails one step later, still
    // before a request is made. The final check covers all four calls.
    signIn("u1");
    EXPECT_EQ(errorOf(runTask(AvatarChatService().getOrCreateConversation(target()))), "Current avatar not found");
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AvatarChatClientTest, SendClearAndReadUseAnEncodedIdAndSayWhyTheyFailed) {
    currentAvatar();
    signIn("u1");
    // The slash must become %2F, or the id would split into two path segments.
    EXPECT_EQ(AvatarChatHelpers::conversationPath("a b/c", "messages"), "/api/v1/avatar/conversations/a%20b%2Fc/messages");
    // Empty avatar and text are still sent, whereas empty attachments and a null reply id leave
    // their keys out.
    EXPECT_EQ(AvatarChatHelpers::sendBody("u1", "", "", "m1", Json::array(), QString()).dump(),
              R"({"userId":"u1","avatarId":"","text":"","clientMessageId":"m1"})");
    EXPECT_EQ(AvatarChatHelpers::sendBody("u1", "ana", "hi", "m1", Json::array({{{"url", "https://x"}}}), QString("m0")).dump(),
              R"({"userId":"u1","avatarId":"ana","text":"hi","clientMessageId":"m1","attachments":[{"url":"https://x"}],"replyToMessageId":"m0"})");

    server.on("POST", "/api/v1/avatar/conversations/c1/messages").reply(500, "");
    try {
        runTask(AvatarChatHelpers::sendAvatarMessage("c1", "u1", "ana", "hi", "m1"));
        // Reached only if the send did not throw; without it a refusal that went unnoticed would
        // pass the test.
        ADD_FAILURE() << "a refused send passed";
    } catch (const AvatarChatError &e) {
        EXPECT_STREQ(e.what(), "Send failed (500): no body");
    }
    server.on("POST", "/api/v1/avatar/conversations/c1/clear").reply(403, R"({"detail":"no"})");
    try {
        runTask(AvatarChatHelpers::clearConversation("c1"));
        ADD_FAILURE() << "a refused clear passed";
    } catch (const AvatarChatError &e) {
        EXPECT_STREQ(e.what(), R"(Could not delete the chat (403): {"detail":"no"})");
    }
    // A 500 here must not throw, since nothing catches it, yet the request must have gone out.
    server.on("POST", "/api/v1/avatar/conversations/c1/read").reply(500, "");
    runTask(AvatarChatHelpers::markConversationAsRead("c1"));
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/avatar/conversations/c1/read").front().json().dump(), R"({"userId":"u1"})");
}

TEST_F(AvatarChatClientTest, OnlineMarkUpdatesTheCurrentAvatarOnly) {
    currentAvatar();
    signIn("u1");
    runTask(AvatarChatService().updateOnlineStatus());
    settle();
    EXPECT_EQ(admin.read("avatars/ana")->value("isOnline"), platform::cloud::CloudValue(true));
    EXPECT_TRUE(admin.read("avatars/ana")->contains("lastSeen"));
    // The user now points to an avatar that has no document.
    admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "gone"}}}});
    runTask(AvatarChatService().updateOnlineStatus());
    settle();
    EXPECT_FALSE(admin.read("avatars/gone")) << "an update never creates the document";
    // An unset value gives an empty id instead of an error, and padding is trimmed.
    EXPECT_EQ(canonicalAvatarId(QVariant()), "");
    EXPECT_EQ(canonicalAvatarId(QVariant(QStringLiteral("  ana "))), "ana");
}

} // namespace
