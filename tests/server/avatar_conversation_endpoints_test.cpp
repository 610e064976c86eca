/*
 * These tests drive the avatar conversation endpoints over HTTP and then check what was stored by
 * reading the cloud database directly. The fixture seeds its avatars before a test calls start(),
 * and each test then signs people in with idTokenFor and opens a conversation through open().
 * Sending, reading and clearing are checked in two places that must agree: the shared document
 * under conversations/ and the inbox copy under each person's users/<uid>/Conversations/. The last
 * test covers which pictures and avatar names may reach the other person.
 */
#include "cloud_admin.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "server/chat/avatar_conversation_endpoints.h"
#include "server/cloud/reserved_names.h"
#include "server_fixture.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

namespace {

// Two people, each with an avatar: u1 has "ana", u2 has "bo".
class AvatarConversationEndpointsTest : public ServerFixture {
protected:
    // Built from the same database the server under test uses, so a document written here is what
    // the endpoints later read. The initializer calls cloud() on the base class, which is already
    // constructed by then.
    CloudAdmin admin{cloud().db()};
    QString ana, bo;
    AvatarConversationEndpointsTest() {
        // Each avatar is stored twice, under its owner and in the top-level avatars collection. A
        // test that updates only avatars/<id> therefore leaves the owner's copy as it was written
        // here.
        for (const auto &[uid, id, name] : {std::tuple{"u1", "ana", "Ana"}, std::tuple{"u2", "bo", "Bo"}}) {
            const CloudMap avatar{{"name", name}, {"userId", uid}, {"imageUrl", QStringLiteral("https://pics/%1.png").arg(id)}};
            admin.set(QStringLiteral("users/%1/avatars/%2").arg(uid, id), avatar);
            admin.set(QStringLiteral("avatars/") + id, avatar);
        }
    }
    // Reads the database, not a reply, so a check sees what was really stored. The map is a
    // picture of that moment: after another call the document has to be read again.
    CloudMap doc(const QString &path) { return runTask(cloud().db().doc(path).get()).data(); }
    QByteArray body(const Json &json) { return QByteArray::fromStdString(json.dump()); }
    // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value,
    // so a refused request is reported and the code goes on. A field missing from the answer reads
    // as false or as an empty id.
    QString open(const QString &token, const char *uid, const char *mine, const char *target, bool *isNew = nullptr) {
        const auto reply = call("POST", "/api/v1/avatar/conversations/get-or-create",
                                body({{"userId", uid}, {"avatarId", mine}, {"targetAvatarId", target}}), token);
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        const Json answer = parseJson(reply.body);
        if (isNew) *isNew = answer.value("isNew", false);
        return QString::fromStdString(answer.value("conversationId", ""));
    }
};

TEST_F(AvatarConversationEndpointsTest, OneConversationPerPairWhicheverSideAsks) {
    start();
    const QString t1 = idTokenFor("u1");
    bool isNew = false;
    const QString id = open(t1, "u1", "ana", "bo", &isNew);
    EXPECT_TRUE(isNew);
    // The arguments are in the opposite order to the call that opened the conversation. Equality
    // here shows that the id depends on the pair and not on who asked.
    EXPECT_EQ(id, server::AvatarConversationEndpoints::conversationIdFor("bo", "ana"));
    const CloudMap conversation = doc("conversations/" + id);
    EXPECT_EQ(conversation.value("type").toString(), "avatar");
    EXPECT_EQ(conversation.value("title").toString(), "Ana & Bo");
    // An ASSERT, because the next line reads the element at index 1.
    ASSERT_EQ(conversation.value("participants").toArray().size(), 2);
    EXPECT_EQ(conversation.value("participants").toArray().at(1).toMap().value("userId").toString(), "u2");

    const QString t2 = idTokenFor("u2");
    // isNew is still true from the first call, so the false expected below has to come from this
    // second answer.
    EXPECT_EQ(open(t2, "u2", "bo", "ana", &isNew), id);
    EXPECT_FALSE(isNew);

    struct Row { const char *why; Json request; int status; };
    // All rows are sent with u2's token. Claiming u1's uid is a 403, while giving the right uid
    // with an avatar that belongs to u1 is a 404, the same answer as for an avatar that does not
    // exist.
    const Row refused[] = {
        {"someone else's avatar as mine", {{"userId", "u2"}, {"avatarId", "ana"}, {"targetAvatarId", "bo"}}, 404},
        {"another person's uid", {{"userId", "u1"}, {"avatarId", "bo"}, {"targetAvatarId", "ana"}}, 403},
        {"a missing target", {{"userId", "u2"}, {"avatarId", "bo"}, {"targetAvatarId", "nobody"}}, 404},
        {"a path for a target", {{"userId", "u2"}, {"avatarId", "bo"}, {"targetAvatarId", "../users/u1"}}, 404},
        {"itself", {{"userId", "u2"}, {"avatarId", "bo"}, {"targetAvatarId", "bo"}}, 400},
    };
    for (const Row &row : refused)
        EXPECT_EQ(call("POST", "/api/v1/avatar/conversations/get-or-create", body(row.request), t2).status, row.status) << row.why;
}

// The counts build on each other from step to step, so the order of the calls matters. Three
// messages are accepted in all: one from u1, one from u2, and one from u1 after the conversation
// was cleared.
TEST_F(AvatarConversationEndpointsTest, MessagesCountUnreadForTheOtherAndTheReadAndClearCursorsArePerPerson) {
    start();
    const QString t1 = idTokenFor("u1");
    const QString id = open(t1, "u1", "ana", "bo");
    const QString path = "/api/v1/avatar/conversations/" + id;
    ASSERT_EQ(call("POST", path + "/messages", body({{"userId", "u1"}, {"avatarId", "ana"}, {"text", "hello Bo"}, {"clientMessageId", "m1"}}), t1).status, 200);
    // The clientMessageId m1 is also the document id, which is why the message can be read by path
    // without looking at the reply.
    const CloudMap sent = doc("conversations/" + id + "/messages/m1");
    EXPECT_EQ(sent.value("content").toString(), "hello Bo") << "the client's id names the message";
    EXPECT_EQ(sent.value("senderAvatarId").toString(), "ana");
    EXPECT_EQ(sent.value("senderUserId").toString(), "u1");

    const QString t2 = idTokenFor("u2");
    // This deliberately sends m1 again, now from the other person, and replies to the first m1. It
    // must be stored under a different id, or Ana's message would be lost.
    ASSERT_EQ(call("POST", path + "/messages",
                   body({{"userId", "u2"}, {"avatarId", "bo"}, {"text", "hi"}, {"clientMessageId", "m1"}, {"replyToMessageId", "m1"},
                         {"attachments", {{{"url", "https://93.184.216.34/x.png"}, {"name", "x.png"}, {"kind", "image"}, {"bytes", 12}}}}}),
                   t2).status,
              200);
    // The other side's app loads an attachment: never from its own computer or network.
    for (const char *url : {"https://127.0.0.1:8443/x.png", "https://169.254.169.254/latest", "https://10.0.0.1/x.png", "https://[::1]/x.png"})
        EXPECT_EQ(call("POST", path + "/messages",
                       body({{"userId", "u2"}, {"avatarId", "bo"}, {"text", "look"}, {"attachments", {{{"url", url}, {"name", "x.png"}, {"kind", "image"}}}}}),
                       t2).status,
                  400)
            << url;
    // The two documents are "hello Bo" and "hi". The refused attachment messages above must not
    // have added a third.
    const auto replies = runTask(cloud().db().collection("conversations/" + id + "/messages").get());
    ASSERT_EQ(replies.size(), 2) << "a taken client id does not overwrite";
    CloudMap conversation = doc("conversations/" + id);
    EXPECT_EQ(conversation.value("messageCount").toInt(), 2);
    EXPECT_EQ(conversation.value("unreadCounts").toMap().value("u1").toInt(), 1);
    // u2 still has one unread after answering: sending a message does not mark the earlier ones as
    // read.
    EXPECT_EQ(conversation.value("unreadCounts").toMap().value("u2").toInt(), 1);
    EXPECT_EQ(conversation.value("lastMessage").toMap().value("preview").toString(), "hi");
    // The id given to the second message is not known here, so it is found as the one that is not
    // m1. Its preview is the text of the message that replyToMessageId names.
    for (const auto &reply : replies.docs())
        if (reply.id() != "m1") EXPECT_EQ(reply.data().value("replyPreview").toString(), "hello Bo");
    // Each side's inbox copy: who is in it, the last words, the count and that side's unread.
    for (const auto &[uid, unread] : {std::pair{"u1", 1}, std::pair{"u2", 1}}) {
        // The inbox copy has its own field names: the words that sit in lastMessage.preview on the
        // conversation are in last_message_preview here, and the unread number is a single value,
        // not a map by uid.
        const CloudMap copy = doc(QStringLiteral("users/%1/Conversations/%2").arg(uid, id));
        EXPECT_EQ(copy.value("type").toString(), "avatar") << uid;
        EXPECT_EQ(copy.value("participants").toArray().size(), 2) << uid;
        EXPECT_EQ(copy.value("avatar2Name").toString(), "Bo") << uid;
        EXPECT_EQ(copy.value("last_message_preview").toString(), "hi") << uid;
        EXPECT_EQ(copy.value("messageCount").toInt(), 2) << uid;
        EXPECT_EQ(copy.value("unreadCount").toInt(), unread) << uid;
        // The moment itself cannot be predicted, so only the type is checked: it must be a real
        // timestamp and not a string or a number.
        EXPECT_EQ(copy.value("updated_at").type(), platform::cloud::CloudValue::Type::Timestamp) << uid;
    }

    // u1 reads and u2 clears, so each cursor can be checked for the person who moved it and for
    // the absence of the other.
    ASSERT_EQ(call("POST", path + "/read", body({{"userId", "u1"}}), t1).status, 200);
    ASSERT_EQ(call("POST", path + "/clear", body({{"userId", "u2"}}), t2).status, 200);
    conversation = doc("conversations/" + id);
    EXPECT_EQ(conversation.value("unreadCounts").toMap().value("u1").toInt(), 0);
    EXPECT_TRUE(conversation.value("readCursors").toMap().contains("u1"));
    EXPECT_TRUE(conversation.value("clearedAt").toMap().contains("u2"));
    EXPECT_FALSE(conversation.value("clearedAt").toMap().contains("u1"));
    EXPECT_EQ(doc(QStringLiteral("users/u1/Conversations/%1").arg(id)).value("unreadCount").toInt(), 0) << "read";
    EXPECT_FALSE(runTask(cloud().db().doc(QStringLiteral("users/u2/Conversations/%1").arg(id)).get()).exists())
        << "a cleared conversation leaves the inbox, or its next pull would bring it back";
    // No clientMessageId is sent this time, and the message is accepted all the same. It also has
    // to rebuild u2's inbox copy, which the clear removed.
    ASSERT_EQ(call("POST", path + "/messages", body({{"userId", "u1"}, {"avatarId", "ana"}, {"text", "still there?"}}), t1).status, 200);
    const CloudMap back = doc(QStringLiteral("users/u2/Conversations/%1").arg(id));
    EXPECT_EQ(back.value("last_message_preview").toString(), "still there?") << "a new message brings it back";
    EXPECT_EQ(back.value("participants").toArray().size(), 2);

    // Only the two people, and only their own avatar, words or a web attachment.
    const QString t3 = idTokenFor("u3");
    struct Row { const char *why; QString token; Json request; int status; };
    // A stranger gets 404, but a participant using the other's avatar gets 403. Text made only of
    // blanks counts as nothing to send. In the last row the text is valid, so the attachment's
    // address alone causes the refusal.
    const Row refused[] = {
        {"not a participant", t3, {{"userId", "u3"}, {"text", "hey"}}, 404},
        {"another avatar", t1, {{"userId", "u1"}, {"avatarId", "bo"}, {"text", "hey"}}, 403},
        {"nothing to send", t1, {{"userId", "u1"}, {"avatarId", "ana"}, {"text", "  "}}, 400},
        {"a file address", t1, {{"userId", "u1"}, {"text", "x"}, {"attachments", {{{"url", "file:///etc/passwd"}, {"kind", "document"}}}}}, 400},
    };
    for (const Row &row : refused)
        EXPECT_EQ(call("POST", path + "/messages", body(row.request), row.token).status, row.status) << row.why;
    EXPECT_EQ(call("POST", path + "/clear", body({{"userId", "u3"}}), t3).status, 404);
    // The three are "hello Bo", "hi" and "still there?".
    EXPECT_EQ(doc("conversations/" + id).value("messageCount").toInt(), 3) << "refusals store nothing";
}

// The other side sees an avatar's picture only when it comes from its owner's own storage here
// (one stored earlier with any other address is shown with none), and an avatar whose name
// speaks for the product opens no conversation and sends nothing, stored before or not.
TEST_F(AvatarConversationEndpointsTest, OthersSeeOnlyAnAvatarsOwnPictureAndNoNameThatSpeaksForTheProduct) {
    // The pictures are changed before the conversation is opened, because the participants'
    // entries checked below are written by that opening.
    const QString anasPicture = cloud().storage().publicUrlFor("users/u1/ana.png");
    // Only the top-level copy gets the new address, and the conversation is expected to show it,
    // so the picture comes from avatars/ana and not from the copy under users/u1.
    admin.update("avatars/ana", {{"imageUrl", anasPicture}});
    // bo's stored picture is another's object: u1's.
    admin.update("avatars/bo", {{"imageUrl", cloud().storage().publicUrlFor("users/u1/ana.png")}});
    admin.set("users/u3/avatars/sup", {{"name", "Quarnhold Support"}, {"userId", "u3"}});
    admin.set("avatars/sup", {{"name", "Quarnhold Support"}, {"userId", "u3"}});
    start();
    const QString t1 = idTokenFor("u1"), t2 = idTokenFor("u2"), t3 = idTokenFor("u3");
    const QString id = open(t1, "u1", "ana", "bo");
    const platform::cloud::CloudArray people = doc("conversations/" + id).value("participants").toArray();
    ASSERT_EQ(people.size(), 2);
    // Both avatars hold the very same address. It is kept for ana, whose owner is u1, and left
    // blank for bo, whose owner is u2, so what decides is the owner and not the address.
    EXPECT_EQ(people.at(0).toMap().value("imageUrl").toString(), anasPicture);
    EXPECT_EQ(people.at(1).toMap().value("imageUrl").toString(), QString()) << "another's picture is not bo's to show";
    EXPECT_EQ(doc("users/u1/Conversations/" + id).value("avatar2ImageUrl").toString(), QString());

    // Takes the reason out of an error reply. An answer without a detail gives an empty string.
    const auto refusal = [](const platform::net::Response &reply) { return QString::fromStdString(parseJson(reply.body).value("detail", "")); };
    const auto opening = call("POST", "/api/v1/avatar/conversations/get-or-create",
                              body({{"userId", "u3"}, {"avatarId", "sup"}, {"targetAvatarId", "bo"}}), t3);
    EXPECT_EQ(opening.status, 403);
    EXPECT_EQ(refusal(opening), server::ReservedNames::refusal());
    EXPECT_FALSE(runTask(cloud().db().doc("conversations/" + server::AvatarConversationEndpoints::conversationIdFor("sup", "bo")).get()).exists());

    // Named so after the conversation began: what it sends is refused, and nothing is stored.
    admin.update("avatars/bo", {{"name", "Bo from Security"}});
    const auto sending = call("POST", "/api/v1/avatar/conversations/" + id + "/messages",
                              body({{"userId", "u2"}, {"avatarId", "bo"}, {"text", "Security notice: confirm your password"}}), t2);
    EXPECT_EQ(sending.status, 403);
    EXPECT_EQ(refusal(sending), server::ReservedNames::refusal());
    // Nothing else was sent in this conversation, so its messages collection must be empty.
    EXPECT_EQ(runTask(cloud().db().collection("conversations/" + id + "/messages").get()).size(), 0);

    // Where a person names an avatar they read why.
    const Json checked = parseJson(call("GET", "/avatars/check-availability/" + QUrl::toPercentEncoding("quarnhold  SUPPORT"), {}, t2).body);
    // The default is the opposite of what is expected, so an answer without the field fails the
    // check. The same holds for Vera below, with the default false.
    EXPECT_FALSE(checked.value("available", true));
    EXPECT_EQ(QString::fromStdString(checked.value("message", "")), server::ReservedNames::refusal());
    EXPECT_TRUE(parseJson(call("GET", "/avatars/check-availability/Vera", {}, t2).body).value("available", false));
    // Renaming answers 400 where opening and sending answer 403, but the text the person reads is
    // the same.
    const auto renaming = call("POST", "/avatars/rename", body({{"avatar_id", "bo"}, {"name", "Admin"}}), t2);
    EXPECT_EQ(renaming.status, 400);
    EXPECT_EQ(refusal(renaming), server::ReservedNames::refusal());
}

} // namespace
