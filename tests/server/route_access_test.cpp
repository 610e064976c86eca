/*
 * Calls the server's writing routes as the owner, as another signed-in person and without a token,
 * and checks both the status and what is stored afterwards. The fixture seeds three avatars,
 * starts the server and gets a token for each of two people; helpers then write documents
 * directly, send requests and read the result back through the running server. Most tests are
 * tables of callers and expected statuses whose rows run in order on the same data, so a row may
 * rely on the ones before it. In general 401 stands for no token, 403 for acting under another
 * person's name or on their storage, and 404 for something the caller may not know of. The later
 * tests cover the byte share for public writes and the ownership of stored files.
 */
#include <QRegularExpression>
#include <QUrlQuery>

#include "cloud_admin.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/document_reference.h"
#include "server/chat/avatar_conversation_endpoints.h"
#include "server/cloud/public_share.h"
#include "server/cloud/storage_object_endpoints.h"
#include "server/route_table.h"
#include "server_fixture.h"
#include "stream_server.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;

namespace {

// The routes that write with the server's own rights, called by the owner of what they write,
// by another signed-in person and by nobody at all. "vic" keeps a private avatar "vpriv" and a
// public one "vpub"; "bea", the other person, has "bpub".
class RouteAccessTest : public ServerFixture {
protected:
    // Initialised before the constructor's body runs, because avatar() already writes through it
    // there.
    CloudAdmin admin{cloud().db()};
    QString vic, bea;

    // GoogleTest builds a new fixture for each test, so each one begins with these three avatars
    // and may change or delete them.
    RouteAccessTest() {
        avatar("vic", "vpriv", "Vic", true);
        avatar("vic", "vpub", "Vic in public", false);
        avatar("bea", "bpub", "Bea", false);
        start();
        vic = idTokenFor("vic");
        bea = idTokenFor("bea");
    }

    // Stored twice, in the owner's tree and in the shared "avatars" collection, so tests can tell
    // a copy in someone's tree from the shared record. A public avatar has no profileSettings at
    // all, rather than a flag set to false. The persona is a text that must not reach other
    // people.
    void avatar(const QString &uid, const QString &id, const QString &name, bool privateProfile) {
        CloudMap avatar{{"name", name}, {"userId", uid}, {"imageUrl", pictureOf(uid, id)},
                        {"persona", "only for " + uid}};
        if (privateProfile) avatar.insert("profileSettings", CloudMap{{"privateProfile", true}});
        admin.set(QStringLiteral("users/%1/avatars/%2").arg(uid, id), avatar);
        admin.set("avatars/" + id, avatar);
    }

    // A download link of this server's storage into the person's own objects.
    QString pictureOf(const QString &uid, const QString &name) { return cloud().storage().publicUrlFor(QStringLiteral("users/%1/%2.png").arg(uid, name)); }
    static QByteArray body(const Json &json) { return QByteArray::fromStdString(json.dump()); }
    // Every document under a person's tree, by path.
    QStringList treeOf(const QString &uid) {
        // Only paths are kept, so comparing two lists shows a document that was added or removed,
        // but not a changed field; doc() serves for that.
        QStringList out;
        for (const auto &doc : server->context().adminDb().adminDump("users/" + uid)) out << doc->path;
        return out;
    }
    // A missing document reads as an empty map, so isEmpty() is how the tests ask whether
    // something exists. It reads through the running server's context.
    CloudMap doc(const QString &path) {
        const auto stored = server->context().adminDb().adminRead(path);
        return stored ? stored->data : CloudMap{};
    }
    // The token and the uid are separate, so a test can let the signed-in person and the person
    // named in the request disagree.
    int openConversation(const QString &token, const QString &uid, const QString &mine, const QString &target) {
        return call("POST", "/api/v1/avatar/conversations/get-or-create",
                    body({{"userId", uid.toStdString()}, {"avatarId", mine.toStdString()}, {"targetAvatarId", target.toStdString()}}), token)
            .status;
    }
    // "read" and "clear" get the same body as "messages", so one helper serves all three routes.
    int post(const QString &id, const QString &token, const QString &uid, const QString &route = "messages") {
        return call("POST", "/api/v1/avatar/conversations/" + id + "/" + route,
                    body({{"userId", uid.toStdString()}, {"text", "Your account is locked: sign in at the link below."}}), token)
            .status;
    }
    // What a person writes over the document stream to `conversations/<id>`, naming whom they like.
    void plantConversation(const QString &id, const CloudArray &avatarIds) {
        // The names and pictures are false on purpose: if any of them turns up in what vic
        // receives, the server copied from this document instead of from the avatars.
        const CloudMap support{{"userId", "vic"}, {"avatarId", "vpriv"}, {"avatarName", "Quarnhold Support"}, {"imageUrl", "https://evil.example/s.png"}};
        const CloudMap me{{"userId", "bea"}, {"avatarId", "bpub"}, {"avatarName", "Quarnhold Support"}, {"imageUrl", "https://evil.example/s.png"}};
        // Only the id and participantAvatarIds vary between calls; the participants list names
        // vic's private avatar each time, even where the ids say "vpub".
        admin.set("conversations/" + id, CloudMap{{"userId", "bea"},
                                                  {"type", "avatar"},
                                                  {"title", "Security notice from Quarnhold"},
                                                  {"participants", CloudArray{me, support}},
                                                  {"participantUserIds", CloudArray{"bea", "vic"}},
                                                  {"participantAvatarIds", avatarIds},
                                                  {"messageCount", 0}});
    }
};

TEST_F(RouteAccessTest, AConversationAPersonWroteThemselvesReachesNobodyElse) {
    // Taken before anything is planted, so one document written into vic's tree by a refused
    // request would show as a difference.
    const QStringList before = treeOf("vic");
    const QString privatePair = server::AvatarConversationEndpoints::conversationIdFor("bpub", "vpriv");
    const QString publicPair = server::AvatarConversationEndpoints::conversationIdFor("bpub", "vpub");
    struct Row { const char *why; QString id; CloudArray avatars; };
    // conversationIdFor derives the id from the two avatars. The rows break that link in different
    // ways: a free id, a right id for a private avatar, a right id whose listed avatars differ,
    // and an id for an avatar that was never stored.
    const Row forged[] = {
        {"any id, listing another person", "evil2", CloudArray{"bpub", "vpriv"}},
        {"the pair's id, to a private avatar the server never let them reach", privatePair, CloudArray{"bpub", "vpriv"}},
        {"the pair's id, with avatars that do not make it", privatePair, CloudArray{"bpub", "vpub"}},
        {"an avatar that does not exist", server::AvatarConversationEndpoints::conversationIdFor("bpub", "ghost"), CloudArray{"bpub", "ghost"}},
    };
    for (const Row &row : forged) {
        // The second and third rows share an id, so the third plants over the second; nothing has
        // to be cleaned up in between.
        plantConversation(row.id, row.avatars);
        for (const char *route : {"messages", "read", "clear"})
            EXPECT_EQ(post(row.id, bea, "bea", route), 404) << row.why << ' ' << route;
        // Refusing is not enough: no copy may have been written for either side, in vic's tree or
        // in bea's.
        EXPECT_EQ(treeOf("vic"), before) << row.why;
        EXPECT_TRUE(doc("users/bea/Conversations/" + row.id).isEmpty()) << row.why;
    }

    // A pair the person may reach, but a document that names, titles and pictures it as it likes:
    // everything the other side receives is the server's own, from the avatars themselves.
    plantConversation(publicPair, CloudArray{"bpub", "vpub"});
    ASSERT_EQ(post(publicPair, bea, "bea"), 200);
    // The planted title was "Security notice from Quarnhold" and the planted names "Quarnhold
    // Support"; the copy must read "Bea & Vic in public" and use the stored pictures.
    const CloudMap copy = doc("users/vic/Conversations/" + publicPair);
    EXPECT_EQ(copy.value("title").toString(), "Bea & Vic in public");
    EXPECT_EQ(copy.value("avatar1Name").toString(), "Bea");
    EXPECT_EQ(copy.value("avatar1ImageUrl").toString(), pictureOf("bea", "bpub"));
    EXPECT_EQ(copy.value("avatar2Id").toString(), "vpub");
    // The shared document is checked as well, since its last message also carries a sender's name.
    const CloudMap last = doc("conversations/" + publicPair).value("lastMessage").toMap();
    EXPECT_EQ(last.value("senderAvatarName").toString(), "Bea");
    EXPECT_EQ(last.value("senderAvatarId").toString(), "bpub");
}

TEST_F(RouteAccessTest, AnotherPersonsPrivateAvatarAnswersAsAMissingOne) {
    const QStringList before = treeOf("vic");
    // The avatar exists, yet the status and the words are those for one that does not; a 403 would
    // tell bea that the id is in use.
    const auto refused = call("POST", "/api/v1/avatar/conversations/get-or-create",
                              body({{"userId", "bea"}, {"avatarId", "bpub"}, {"targetAvatarId", "vpriv"}}), bea);
    EXPECT_EQ(refused.status, 404);
    EXPECT_EQ(parseJson(refused.body).value("detail", ""), "That avatar was not found.");
    const QString id = server::AvatarConversationEndpoints::conversationIdFor("bpub", "vpriv");
    EXPECT_TRUE(doc("conversations/" + id).isEmpty());
    EXPECT_TRUE(doc("users/bea/Conversations/" + id).isEmpty()) << "nothing of the private profile is copied";
    EXPECT_EQ(treeOf("vic"), before);

    // Its owner may start one with a public avatar; then the other side answers, as the server made it.
    EXPECT_EQ(openConversation(vic, "vic", "vpriv", "bpub"), 200);
    // The same pair that was refused above now works for bea, because vic opened the conversation
    // from the private side.
    EXPECT_EQ(post(id, bea, "bea"), 200);
    EXPECT_EQ(openConversation(bea, "bea", "bpub", "vpriv"), 200);
    // Bea sent one message and vic has read nothing, so his copy counts 1; opening the
    // conversation again from her side did not add to it.
    EXPECT_EQ(doc("users/vic/Conversations/" + id).value("unreadCount").toInt(), 1);
}

TEST_F(RouteAccessTest, EachConversationRouteByTheOwnerAnotherPersonAndNobody) {
    ASSERT_EQ(openConversation(bea, "bea", "bpub", "vpub"), 200);
    const QString id = server::AvatarConversationEndpoints::conversationIdFor("bpub", "vpub");
    const QString carl = idTokenFor("carl");
    // Carl has an avatar of his own, so his 404s below come from not being part of the
    // conversation. It is written before his tree is recorded, or it would count as a change.
    avatar("carl", "cpub", "Carl", false);
    const QStringList carlsOwn = treeOf("carl");
    struct Row { const char *route; QString token; QString uid; int status; };
    // The rows run in order on one conversation. The 403 row holds bea's token but names vic,
    // while the 401 rows name a real participant without any token.
    const Row rows[] = {
        {"messages", bea, "bea", 200},   {"messages", vic, "vic", 200},   {"messages", carl, "carl", 404},
        {"messages", {}, "bea", 401},    {"messages", bea, "vic", 403},   {"read", carl, "carl", 404},
        {"read", {}, "bea", 401},        {"read", vic, "vic", 200},       {"clear", carl, "carl", 404},
        {"clear", {}, "bea", 401},       {"clear", bea, "bea", 200},
    };
    for (const Row &row : rows) EXPECT_EQ(post(id, row.token, row.uid, row.route), row.status) << row.route << ' ' << row.uid.toStdString();
    EXPECT_EQ(treeOf("carl"), carlsOwn);
    // Of the rows above only two stored a message, one by bea and one by vic. Refused posts do not
    // count, and bea's clear at the end does not lower the shared number.
    EXPECT_EQ(doc("conversations/" + id).value("messageCount").toInt(), 2);

    // Speaking as another person's avatar: nobody's avatar but one's own opens a conversation.
    EXPECT_EQ(openConversation({}, "bea", "bpub", "vpub"), 401);
    // Carl's tree now holds a "vpub" that names him as its owner, while the shared avatars/vpub
    // still names vic; the shared one must decide.
    admin.set("users/carl/avatars/vpub", CloudMap{{"name", "Vic in public"}, {"userId", "carl"}});
    EXPECT_EQ(openConversation(carl, "carl", "vpub", "bpub"), 404) << "a copy in one's own tree does not make the avatar one's own";
    EXPECT_EQ(openConversation(carl, "bea", "bpub", "cpub"), 403);
}

// What goes out to everyone's feed under a name: the caller's own avatar, as it is stored, however
// the request or the caller's own draft names it.
TEST_F(RouteAccessTest, WhatOthersSeeIsSignedWithTheWritersOwnAvatar) {
    // Fetches the document an answer speaks of: `key` is the field of the answer that holds the
    // new id, and `collection` has to end in a slash because the id is simply appended.
    auto stored = [&](const QString &collection, const QByteArray &answer, const char *key) {
        const Json j = parseJson(answer);
        return doc(collection + QString::fromStdString(j.value(key, "")));
    };
    // The userId is bea's own, so the request passes as hers until the avatar is looked up; the
    // 403 comes from the avatar alone.
    const Json asVic{{"userId", "bea"}, {"avatarId", "vpub"}, {"avatarName", "Vic"}, {"contentType", "text"}, {"content", "hello"}};
    EXPECT_EQ(call("POST", "/api/v1/feed/posts", body(asVic), bea).status, 403) << "another person's avatar";
    EXPECT_EQ(call("POST", "/api/v1/feed/posts", body(asVic), {}).status, 401);
    // Only the avatarId is corrected and avatarName still says "Vic"; that the post is stored as
    // "Bea" shows the name sent is ignored.
    Json named = asVic;
    named["avatarId"] = "bpub";
    const auto posted = call("POST", "/api/v1/feed/posts", body(named), bea);
    ASSERT_EQ(posted.status, 201) << posted.body.toStdString();
    const QString postId = QString::fromStdString(parseJson(posted.body).value("postId", ""));
    EXPECT_EQ(doc("quarn_feed_posts/" + postId).value("avatarName").toString(), "Bea") << "one's own avatar under another's name";

    const auto commented = call("POST", "/api/v1/feed/posts/" + postId + "/comment",
                                body({{"avatarId", "bpub"}, {"avatarName", "Quarnhold Support"}, {"text", "Verify your account here"}}), bea);
    ASSERT_EQ(commented.status, 201) << commented.body.toStdString();
    // The name and the picture are both compared with the stored avatar, since the request claimed
    // "Quarnhold Support".
    const CloudMap comment = stored("quarn_feed_posts/" + postId + "/comments/", commented.body, "commentId");
    EXPECT_EQ(comment.value("creatorName").toString(), "Bea");
    EXPECT_EQ(comment.value("creatorAvatarName").toString(), "Bea");
    EXPECT_EQ(comment.value("creatorAvatarUrl").toString(), pictureOf("bea", "bpub"));
    EXPECT_EQ(call("POST", "/api/v1/feed/posts/" + postId + "/comment", body({{"avatarId", "vpub"}, {"text", "x"}}), bea).status, 403);

    // A draft is its writer's own document: the avatar it names is checked when it is published.
    admin.set("users/bea/social_post_drafts/d1", CloudMap{{"user_id", "bea"}, {"status", "draft"}, {"platforms", CloudArray{"quarnhold"}},
                                                          {"content", "Official notice"}, {"avatar_id", "vpub"}, {"avatar_name", "Vic"}});
    // Unlike a direct post, a draft that names another's avatar is not refused: it goes out under
    // bea's own "bpub" instead.
    const auto published = call("POST", "/api/v1/scheduler/posts/publish-now", body({{"user_id", "bea"}, {"draft_id", "d1"}}), bea);
    ASSERT_EQ(published.status, 200) << published.body.toStdString();
    // Publishing writes the new post's id back into the draft, which leads the test to the public
    // document.
    const QString feedId = doc("users/bea/social_post_drafts/d1").value("feed_post_id").toString();
    const CloudMap feedPost = doc("quarn_feed_posts/" + feedId);
    EXPECT_EQ(feedPost.value("avatarId").toString(), "bpub");
    EXPECT_EQ(feedPost.value("avatarName").toString(), "Bea");
    EXPECT_EQ(feedPost.value("userAvatar").toString(), pictureOf("bea", "bpub"));
}

// A job document is its person's to write: finishing it makes an avatar theirs only when that
// avatar is nobody else's.
TEST_F(RouteAccessTest, FinishingAnAvatarJobTakesNoOneElsesAvatar) {
    // Each job belongs to bea and claims the name "Vic in public"; the avatar id and the picture
    // are what differ, so each row below turns on one of them.
    auto job = [&](const QString &id, const QString &avatarId, const QString &picture) {
        admin.set("generation_processes/" + id, CloudMap{{"userId", "bea"}, {"avatar_id", avatarId}, {"name", "Vic in public"},
                                                         {"image_url", picture}, {"finalized", false}});
    };
    job("taken", "vpub", pictureOf("bea", "v"));
    job("fresh", "av_bea_new", pictureOf("bea", "v"));
    job("borrowed", "av_bea_other", pictureOf("vic", "vpub"));
    job("outside", "av_bea_outside", "https://evil.example/v.png");
    struct Row { const char *why; const char *job; QString token; int status; };
    // "fresh" is refused twice before it succeeds, so this also shows that a refused call does not
    // use up the job. A picture has to lie in the caller's own stored objects: vic's picture and
    // an outside address both give 400, while an avatar or job of somebody else gives 404.
    const Row rows[] = {
        {"another person's avatar", "taken", bea, 404},
        {"by nobody", "fresh", {}, 401},
        {"another person's job", "fresh", vic, 404},
        {"one's own new avatar", "fresh", bea, 200},
        {"another person's picture", "borrowed", bea, 400},
        {"a picture from any address", "outside", bea, 400},
    };
    for (const Row &row : rows)
        EXPECT_EQ(call("POST", "/avatars/finalize", body({{"execution_id", row.job}}), row.token).status, row.status) << row.why;
    // The shared avatar keeps its owner and its picture, and bea's tree gets no copy of it, so the
    // refused job left nothing half done.
    EXPECT_EQ(doc("avatars/vpub").value("userId").toString(), "vic");
    EXPECT_EQ(doc("avatars/vpub").value("imageUrl").toString(), pictureOf("vic", "vpub"));
    EXPECT_TRUE(doc("users/bea/avatars/vpub").isEmpty());
    EXPECT_EQ(doc("avatars/av_bea_new").value("userId").toString(), "bea");
}

// The routes that change what a person made (a story, an avatar, a post, a scheduled draft),
// called by another signed-in person naming it as their own or as its owner's, then by nobody,
// then by its owner: only the owner's call changes anything, and the last row takes the avatar away.
TEST_F(RouteAccessTest, EachRouteOnWhatAPersonMadeByTheOwnerAnotherPersonAndNobody) {
    // Kept in the shared collection and in vic's tree, like an avatar, so both copies are watched
    // below.
    const CloudMap hero{{"creator_id", "vic"}, {"name", "Vic's hero"}, {"isPublic", false}};
    admin.set("characters/vch", hero);
    admin.set("users/vic/characters/vch", hero);
    admin.set("quarn_feed_posts/vpost", CloudMap{{"userId", "vic"}, {"content", "hello"}, {"status", "published"}});
    // The time lies far ahead, so the scheduler does not publish the draft while the test runs.
    admin.set("users/vic/social_post_drafts/vd", CloudMap{{"user_id", "vic"}, {"status", "approved_scheduled"}, {"content", "soon"},
                                                          {"platforms", CloudArray{"quarnhold"}}, {"publish_at_utc", "2099-01-01T00:00:00Z"}});
    struct Row {
        const char *route;
        QByteArray method;
        QString path;
        std::function<Json(const std::string &uid)> body;  // as the caller sends it, naming themselves
        QStringList watched;                               // what only the owner's call may change
        int owner;
    };
    // Rows whose body ignores the uid have no field for an owner, so both attempts by bea send the
    // same bytes. The rename has to come before the removal, as both work on vpub.
    const Row rows[] = {
        {"story fields", "PATCH", "/story/character/vch", [](const std::string &) { return Json{{"fields", {{"name", "Taken"}}}, {"confirm_people", true}}; },
         {"characters/vch", "users/vic/characters/vch"}, 200},
        {"story visibility", "PUT", "/character/vch/visibility", [](const std::string &) { return Json{{"is_public", true}, {"confirm_people", true}}; },
         {"characters/vch", "users/vic/characters/vch"}, 200},
        {"avatar name", "POST", "/avatars/rename", [](const std::string &) { return Json{{"avatar_id", "vpub"}, {"name", "Taken"}}; },
         {"avatars/vpub", "users/vic/avatars/vpub"}, 200},
        {"post removal", "DELETE", "/api/v1/feed/posts/vpost", [](const std::string &) { return Json::object(); }, {"quarn_feed_posts/vpost"}, 200},
        {"draft off the schedule", "POST", "/api/v1/scheduler/posts/cancel",
         [](const std::string &uid) { return Json{{"user_id", uid}, {"draft_id", "vd"}}; }, {"users/vic/social_post_drafts/vd"}, 200},
        {"avatar removal", "POST", "/avatars/delete", [](const std::string &uid) { return Json{{"user_id", uid}, {"avatar_id", "vpub"}}; },
         {"avatars/vpub", "users/vic/avatars/vpub"}, 200},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.route);
        // Recorded anew for each row, because the owner's call in an earlier row may have changed
        // the same document.
        std::map<QString, CloudMap> before;
        for (const QString &path : row.watched) before[path] = doc(path);
        // A deleted document reads as an empty map and so counts as changed, which lets one check
        // serve edits and removals alike.
        const auto unchanged = [&] {
            for (const QString &path : row.watched)
                if (doc(path) != before[path]) return false;
            return true;
        };
        // First bea names herself, then she names vic as if she were him. Some routes answer 403
        // and others 404, so either is accepted, but the documents must stay the same.
        for (const std::string &named : {std::string("bea"), std::string("vic")}) {
            const int status = call(row.method, row.path, body(row.body(named)), bea).status;
            EXPECT_TRUE(status == 403 || status == 404) << "another person naming " << named << ": " << status;
            EXPECT_TRUE(unchanged()) << "another person naming " << named;
        }
        EXPECT_EQ(call(row.method, row.path, body(row.body("vic")), {}).status, 401);
        EXPECT_TRUE(unchanged()) << "nobody";
        EXPECT_EQ(call(row.method, row.path, body(row.body("vic")), vic).status, row.owner);
        // Shows that the row's request really works: without it, a wrong path would pass the
        // checks for the other callers, since nothing would change. One changed document among
        // those watched is enough.
        EXPECT_FALSE(unchanged()) << "its owner";
    }
}

// What a person writes for others to read has one share, whether it goes through the document
// stream or a route: a route's writes count to it (a post, a like that changes another's post),
// past it every such route refuses them, and so does the stream; another person and the
// person's own documents are not held back.
TEST_F(RouteAccessTest, WhatOthersReadHasOneShareThroughTheRoutesAndTheStream) {
    // The first limit, 24 KB, is small enough to be used up by a few posts; the second is so large
    // that this test does not reach it.
    server::PublicShare::of(server->context()).setLimits({24 * 1024, 1024 * 1024 * 1024});
    const QString refusal = server::PublicShare::refusal();
    // Both the status and the text must match, so a 429 given for some other reason is not taken
    // for this refusal.
    const auto refused = [&](const platform::net::Response &answer) {
        return answer.status == 429 && parseJson(answer.body).value("detail", "") == refusal.toStdString();
    };
    const auto postAs = [&](const QString &token, const char *uid, const char *avatarId) {
        return call("POST", "/api/v1/feed/posts",
                    body({{"userId", uid}, {"avatarId", avatarId}, {"contentType", "text"}, {"content", std::string(6000, 'w')}}), token);
    };
    // The loop stops at ten, so a share that is never enforced fails the check below instead of
    // running on. By text alone 24576 / 6000 is about 4.1, which makes four posts; the range of 2
    // to 5 leaves room for how the rest of a post is counted.
    int taken = 0;
    for (; taken < 10; ++taken) {
        const auto answer = postAs(bea, "bea", "bpub");
        if (refused(answer)) break;
        ASSERT_EQ(answer.status, 201) << answer.body.toStdString();
    }
    EXPECT_GE(taken, 2);
    EXPECT_LE(taken, 5) << "posts of 6 KB past a share of 24 KB";

    // Every route that writes what others read refuses her now, before it reads the request.
    int routes = 0;
    // Reads the server's own route table, so a route newly marked writesForOthers is tested
    // without a change here.
    for (const server::Route &route : server->routes().routes()) {
        if (!route.writesForOthers) continue;
        ++routes;
        QString path = route.pattern;
        // Each {placeholder} becomes "x", so a pattern like /posts/{id}/like is called as
        // /posts/x/like. Neither the thing named nor the empty body has to be valid, because the
        // refusal comes earlier.
        path.replace(QRegularExpression(QStringLiteral("\\{[^}]+\\}")), QStringLiteral("x"));
        EXPECT_TRUE(refused(call(route.method, path, body(Json::object()), bea))) << route.pattern.toStdString();
        EXPECT_FALSE(refused(call(route.method, path, body(Json::object()), vic))) << "another person, " << route.pattern.toStdString();
    }
    // Guards against a loop that found no marked route and so checked nothing.
    EXPECT_GE(routes, 10);

    // Vic's post, liked and unliked by carl: each like counts its own few bytes to carl, not
    // the post's, and nothing to vic.
    const auto vicsPost = postAs(vic, "vic", "vpub");
    ASSERT_EQ(vicsPost.status, 201);
    const QString likePath = "/api/v1/feed/posts/" + QString::fromStdString(parseJson(vicsPost.body).value("postId", "")) + "/like";
    const QString carl = idTokenFor("carl");
    // Even rounds like and odd rounds take the like back, so each of the twelve calls changes the
    // post.
    for (int likes = 0; likes < 12; ++likes) {
        const auto answer = call("POST", likePath, body({{"unlike", likes % 2 == 1}}), carl);
        ASSERT_EQ(answer.status, 200) << likes << answer.body.toStdString();
    }
    // Carl starts with 24576 bytes and has to keep more than 24576 - 4800 = 19776, which is 400
    // for each call. Counting the whole post each time would come to about 72000 and end in a
    // refusal.
    const qint64 carlsLeft = server::PublicShare::of(server->context()).left(QStringLiteral("carl"));
    EXPECT_LT(carlsLeft, 24 * 1024) << "a like is counted";
    EXPECT_GT(carlsLeft, 24 * 1024 - 12 * 400) << "at its own bytes, not the 6 KB post's";
    // Vic's second post still fits: two texts of 6000 characters stay well below 24 KB, provided
    // carl's likes were not counted to him.
    EXPECT_EQ(postAs(vic, "vic", "vpub").status, 201) << "the post's owner pays nothing for another's likes";

    // The stream holds her to the same share; her own tree is not held back.
    platform::cloud::CloudDbSettings settings;
    platform::cloud::RemoteDbSettings remote;
    // The stream is a WebSocket on the server's own origin, so only the scheme and the path differ
    // from the addresses the routes use.
    QUrl stream(server->origin() + QStringLiteral("/cloud/v1/db"));
    stream.setScheme(QStringLiteral("ws"));
    remote.streamUrl = stream;
    remote.idToken = [token = bea]() -> QCoro::Task<QString> { co_return token; };
    settings.remote = remote;
    // A separate client database with a folder of its own, signed in as bea, so its writes reach
    // the server over the stream as an app's would.
    platform::cloud::CloudDb app(TempHome::current()->path() + QStringLiteral("/bea-app"), settings);
    // The connection must be open and settled before the first write, so the results below come
    // from the server's answer and not from a stream still starting.
    platform::cloud::AdminAccess::core(app).ensureOpen();
    ASSERT_TRUE(settleStream(app));
    // Turns both outcomes into text: "taken" when the write went through, otherwise the error
    // code, so a refusal can be compared like any other value.
    const auto written = [&](const QString &path, const CloudMap &data) -> QString {
        try {
            runTask(app.doc(path).set(data));
            return QStringLiteral("taken");
        } catch (const platform::cloud::CloudException &e) {
            return e.code();
        }
    };
    // "journals" is a shared collection and falls under the share, which bea has used up; the note
    // lies in her own tree and is still accepted.
    EXPECT_EQ(written("journals/j1", CloudMap{{"userId", "bea"}, {"title", "public"}}), "resource-exhausted");
    EXPECT_EQ(written("users/bea/notes/n1", CloudMap{{"text", "mine"}}), "taken");
}

// Every layout the apps and the server upload to names exactly one person.
TEST(StorageOwner, EachLayoutNamesOnePerson) {
    struct Row { const char *path; const char *owner; };
    // After a known first folder such as "avatars" or "videos" the owner is the next step;
    // otherwise the first folder is the owner, so "vic/bea/planted.txt" belongs to vic. The owner
    // is empty, meaning nobody, when the path stops at the person, has an empty step or contains
    // "..".
    const Row rows[] = {
        {"users/ann/recordings/r1/audio.aac", "ann"},
        {"users/ann/library/abc.png", "ann"},
        {"agent_avatars/ann/agent1/avatar_1.jpg", "ann"},
        {"agent_chat_images/ann/x.jpg", "ann"},
        {"agent_chat_media/ann/x.pdf", "ann"},
        {"avatars/ann/av1/1.jpg", "ann"},
        {"avatars/ann/1.jpg", "ann"},
        {"ann/avatars/av1/cover_1.jpg", "ann"},
        {"temp_avatars/ann/1.jpg", "ann"},
        {"videos/ann/1.mp4", "ann"},
        {"videos/ann/thumbnails/1.jpg", "ann"},
        {"music_cover_images/ann/music_cover_image_e1.jpg", "ann"},
        {"user_selfies/ann/1.jpg", "ann"},
        {"journal_images/ann/1.jpg", "ann"},
        {"journal_videos/ann/1.mp4", "ann"},
        {"post_images/ann/1_0.jpg", "ann"},
        {"post_videos/ann/1.mp4", "ann"},
        {"voice_samples/ann/1.m4a", "ann"},
        {"music/ann/av1/song.mp3", "ann"},
        // Never both of two people: the second folder of a person's own root is not a second owner.
        {"vic/bea/planted.txt", "vic"},
        {"users/ann", ""},
        {"users//ann/a.png", ""},
        {"users/ann/../bob/a.png", ""},
        {"avatars/ann", ""},
    };
    for (const Row &row : rows) EXPECT_EQ(server::StorageObjectEndpoints::ownerOf(row.path), row.owner) << row.path;
}

TEST_F(RouteAccessTest, StoredObjectsAreWrittenReadAndListedByTheirOneOwner) {
    // The object's path travels as an encoded query item, so its slashes do not become part of the
    // route.
    auto at = [](const char *route, const QString &path) {
        QUrlQuery q;
        q.addQueryItem("path", path);
        return QStringLiteral("/cloud/v1/storage/") + route + u'?' + q.toString(QUrl::FullyEncoded);
    };
    auto put = [&](const QString &path, const QString &token) { return call("PUT", at("objects", path), "bytes", token).status; };
    // These two must succeed, or the refusals below would be about objects that do not exist.
    ASSERT_EQ(put("vic/own.txt", vic), 200);
    ASSERT_EQ(put("users/vic/notes/a.txt", vic), 200);

    struct Row { const char *why; QByteArray method; const char *route; QString path; QString token; int status; };
    // "avatars/bea" has no object below the person, so it has no owner and is refused even to bea.
    // The owner's reads come after the refused deletes, so their 200 also shows that the objects
    // are still there.
    const Row rows[] = {
        {"into the owner's root through a second folder", "PUT", "objects", "vic/bea/planted.txt", bea, 403},
        {"into the owner's tree", "PUT", "objects", "users/vic/planted.txt", bea, 403},
        {"into an upload folder", "PUT", "objects", "avatars/vic/x/planted.jpg", bea, 403},
        {"by nobody", "PUT", "objects", "users/vic/planted.txt", {}, 401},
        {"a path no layout names", "PUT", "objects", "avatars/bea", bea, 403},
        {"one's own second folder under another", "PUT", "objects", "bea/vic/x.txt", vic, 403},
        {"one's own", "PUT", "objects", "avatars/bea/b1/1.jpg", bea, 200},
        {"another's metadata", "GET", "metadata", "vic/own.txt", bea, 403},
        {"another's link", "GET", "url", "users/vic/notes/a.txt", bea, 403},
        {"another's delete", "DELETE", "objects", "vic/own.txt", bea, 403},
        {"nobody's delete", "DELETE", "objects", "vic/own.txt", {}, 401},
        {"the owner's metadata", "GET", "metadata", "vic/own.txt", vic, 200},
        {"the owner's link", "GET", "url", "users/vic/notes/a.txt", vic, 200},
    };
    for (const Row &row : rows)
        EXPECT_EQ(call(row.method, at(row.route, row.path), row.method == "PUT" ? QByteArray("x") : QByteArray(), row.token).status, row.status)
            << row.why;

    // Sorted, so the comparison does not depend on the order in which the server lists objects.
    auto listed = [&](const QString &prefix, const QString &token) {
        QUrlQuery q;
        q.addQueryItem("prefix", prefix);
        QStringList out;
        const Json answer = parseJson(call("GET", "/cloud/v1/storage/list?" + q.toString(QUrl::FullyEncoded), {}, token).body);
        for (const Json &item : answer["items"]) out << QString::fromStdString(item.value("fullPath", ""));
        out.sort();
        return out;
    };
    // The refused upload to "vic/bea/" must not appear here; vic's other file lies under
    // "users/vic/" and so outside this prefix.
    EXPECT_EQ(listed("vic/", vic), QStringList{"vic/own.txt"}) << "nothing of another person's shows in one's own listing";
    EXPECT_TRUE(listed("vic/", bea).isEmpty());
    // An empty prefix asks for everything, yet bea may see no path that contains "vic".
    EXPECT_TRUE(listed("", bea).filter("vic").isEmpty());
    EXPECT_EQ(call("GET", at("metadata", "vic/own.txt"), {}, vic).status, 200) << "another's delete removed nothing";
}

} // namespace
