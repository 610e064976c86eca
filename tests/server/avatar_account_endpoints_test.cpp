/*
 * Renames, deletes and selects avatars over HTTP and checks that the documents which must agree
 * still do. An avatar is stored twice, under its owner and in the shared avatars collection, and
 * the person's document has a currentAvatar pointer that repeats its id and name. A rename
 * therefore has to reach three places, and a delete has to remove both copies and then move or
 * drop the pointer. The tests seed with the admin client, act with the owner's token and read the
 * documents directly.
 */
#include "cloud_admin.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "server_fixture.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

namespace {

class AvatarAccountEndpointsTest : public ServerFixture {
protected:
    // Made while the fixture is being constructed, so cloud() has to work before start() is
    // called.
    CloudAdmin admin{cloud().db()};
    CloudMap doc(const QString &path) { return runTask(cloud().db().doc(path).get()).data(); }
    bool exists(const QString &path) { return runTask(cloud().db().doc(path).get()).exists(); }
    // Writes the same map to both places. createdMs matters when the current avatar is deleted,
    // because the oldest one left takes its place.
    void own(const QString &uid, const QString &id, qint64 createdMs, const QString &name) {
        const CloudMap avatar{{"name", name}, {"userId", uid}, {"createdAt", platform::Timestamp::fromMillis(createdMs)}};
        admin.set("users/" + uid + "/avatars/" + id, avatar);
        admin.set("avatars/" + id, avatar);
    }
    QByteArray body(const Json &json) { return QByteArray::fromStdString(json.dump()); }
};

TEST_F(AvatarAccountEndpointsTest, RenameWritesBothCopiesAndTheCurrentPointerOnlyForTheOwner) {
    start();
    own("u1", "a1", 1000, "Old");
    own("u2", "b1", 1000, "Theirs");
    admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a1"}, {"name", "Old"}}}});
    const QString token = idTokenFor("u1");

    // The outer blanks are dropped, and the trimmed "Nova" is what the reply and all the copies
    // must hold.
    const auto renamed = call("POST", "/avatars/rename", body({{"avatar_id", "a1"}, {"name", "  Nova  "}}), token);
    ASSERT_EQ(renamed.status, 200);
    EXPECT_EQ(parseJson(renamed.body)["avatar"]["name"], "Nova");
    EXPECT_EQ(doc("avatars/a1").value("name").toString(), "Nova");
    EXPECT_EQ(doc("users/u1/avatars/a1").value("name").toString(), "Nova");
    EXPECT_EQ(doc("users/u1").value("currentAvatar").toMap().value("name").toString(), "Nova");

    struct Row { const char *why; Json request; int status; };
    // Another person's avatar gives 404 and not 403, so the reply does not tell that the id
    // exists. "../b1" is refused in the same way instead of being followed to a different
    // document.
    const Row refused[] = {
        {"another person's avatar", {{"avatar_id", "b1"}, {"name", "Mine"}}, 404},
        {"a path for an id", {{"avatar_id", "../b1"}, {"name", "Mine"}}, 404},
        {"a blank name", {{"avatar_id", "a1"}, {"name", "   "}}, 400},
        {"61 characters", {{"avatar_id", "a1"}, {"name", std::string(61, 'x')}}, 400},
    };
    for (const Row &row : refused) {
        SCOPED_TRACE(row.why);
        const auto reply = call("POST", "/avatars/rename", body(row.request), token);
        EXPECT_EQ(reply.status, row.status);
        EXPECT_TRUE(parseJson(reply.body).contains("detail"));
    }
    EXPECT_EQ(doc("avatars/b1").value("name").toString(), "Theirs");
}

TEST_F(AvatarAccountEndpointsTest, DeletingTheCurrentAvatarMovesThePointerToTheOldestLeft) {
    start();
    // The ages run against the ids: a3 at 1000 is the oldest. Taking the next id, or the newest
    // one left, would give a2, so the test can tell these choices apart.
    own("u1", "a1", 3000, "Current");
    own("u1", "a2", 2000, "Second");
    own("u1", "a3", 1000, "Oldest");
    admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a1"}}}, {"profile", CloudMap{{"full_name", "Ana"}}}});
    const QString token = idTokenFor("u1");

    // The wrong user_id is refused before anything is deleted, so a1 is still there for the next
    // call.
    EXPECT_EQ(call("POST", "/avatars/delete", body({{"user_id", "u2"}, {"avatar_id", "a1"}}), token).status, 403);
    ASSERT_EQ(call("POST", "/avatars/delete", body({{"user_id", "u1"}, {"avatar_id", "a1"}}), token).status, 200);
    EXPECT_FALSE(exists("avatars/a1"));
    EXPECT_FALSE(exists("users/u1/avatars/a1"));
    // The seeded pointer had just an id. The new one also has a name, which comes from the avatar
    // it now points to.
    const CloudMap pointer = doc("users/u1").value("currentAvatar").toMap();
    EXPECT_EQ(pointer.value("id").toString(), "a3");
    EXPECT_EQ(pointer.value("name").toString(), "Oldest");

    // Not the current one: the pointer stays; the last one gone: the pointer goes.
    ASSERT_EQ(call("POST", "/avatars/delete", body({{"user_id", "u1"}, {"avatar_id", "a2"}}), token).status, 200);
    EXPECT_EQ(doc("users/u1").value("currentAvatar").toMap().value("id").toString(), "a3");
    ASSERT_EQ(call("POST", "/avatars/delete", body({{"user_id", "u1"}, {"avatar_id", "a3"}}), token).status, 200);
    // The field is removed and not left empty. The profile beside it stays, so the person's
    // document is updated and not replaced.
    EXPECT_FALSE(doc("users/u1").contains("currentAvatar"));
    EXPECT_EQ(doc("users/u1").value("profile").toMap().value("full_name").toString(), "Ana");
    // Both copies of a3 are gone by now, so a second delete is a 404 and not a silent success.
    EXPECT_EQ(call("POST", "/avatars/delete", body({{"user_id", "u1"}, {"avatar_id", "a3"}}), token).status, 404);
}

TEST_F(AvatarAccountEndpointsTest, TheNameCheckAndTheCurrentAvatarNote) {
    start();
    own("u1", "a1", 1000, "Mine");
    const QString token = idTokenFor("u1");
    // The name check gives the accepted form a new avatar is stored under.
    const Json checked = parseJson(call("GET", "/avatars/check-availability/%20Nova%20Star%20", {}, token).body);
    EXPECT_EQ(checked["available"], true);
    EXPECT_EQ(checked["name"], "Nova Star");
    ASSERT_EQ(call("POST", "/users/cache/avatar", body({{"user_id", "u1"}, {"avatar_id", "a1"}}), token).status, 200);
    EXPECT_EQ(doc("server_avatar_cache/u1").value("avatarId").toString(), "a1");
    EXPECT_EQ(call("POST", "/users/cache/avatar", body({{"user_id", "u1"}, {"avatar_id", "nope"}}), token).status, 404);
}

} // namespace
