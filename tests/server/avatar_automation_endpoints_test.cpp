/*
 * Checks the automation switch of an avatar, the route that hands out its policy, and the clean-up
 * when an avatar is deleted. All three meet in one document per person, whose automationAvatars
 * list holds an entry per avatar with its switch state, accounts and policy. Several routes change
 * that list, so the tests watch what has to survive a change: the entries of other avatars, fields
 * that the switch does not set, and even an element that is not a map. An avatar must be stored
 * with own() before it is switched, since the switch refuses one that the person does not have.
 */
#include "cloud_admin.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "server/avatars/avatar_automation_endpoints.h"
#include "server_fixture.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

class AvatarAutomationEndpointsTest : public ServerFixture {
protected:
    CloudAdmin admin{cloud().db()};
    CloudMap doc(const QString &path) { return runTask(cloud().db().doc(path).get()).data(); }
    // Sets no creation time, unlike a full avatar. These tests set no current avatar, so deleting
    // one needs no choice of the oldest left.
    void own(const QString &uid, const QString &id, const QString &name) {
        const CloudMap avatar{{"name", name}, {"userId", uid}};
        admin.set("users/" + uid + "/avatars/" + id, avatar);
        admin.set("avatars/" + id, avatar);
    }
    QByteArray body(const Json &json) { return QByteArray::fromStdString(json.dump()); }
    // The user_id is fixed to u1, so this works with a token for u1. Tests that name someone else
    // build their own body.
    platform::net::Response toggle(const QString &token, const std::string &avatarId, bool enable) {
        return call("POST", "/api/v1/automation/avatars/enable-automation",
                    body({{"user_id", "u1"}, {"avatar_id", avatarId}, {"avatar_name", "Nova"}, {"enable", enable}}), token);
    }
    // Reads the list from the database on every call, so call it after the requests whose effect
    // is to be seen.
    CloudArray entries() { return doc("avatar_automation_subscriptions/u1").value("automationAvatars").toArray(); }
};

TEST_F(AvatarAutomationEndpointsTest, TheSwitchKeepsOneEntryPerAvatarAndKeepsItsAccountsWhenOff) {
    start();
    own("u1", "a1", "Nova");
    own("u1", "a2", "Other");
    // An entry made elsewhere (accounts connected on the website) survives the switch.
    admin.set("avatar_automation_subscriptions/u1",
              {{"automationAvatars", CloudArray{CloudValue("not a map"),
                                                CloudMap{{"avatarId", "a2"}, {"socialAccountsConnected", CloudArray{CloudValue("youtube")}}}}}});
    const QString token = idTokenFor("u1");

    // a1 has no entry yet, so this adds one, while a2 is already listed and is changed where it
    // stands. a1 is switched on again at the end: the list grows from two elements to three and
    // must stay at three.
    const auto on = toggle(token, "a1", true);
    ASSERT_EQ(on.status, 200);
    EXPECT_EQ(parseJson(on.body)["success"], true);
    ASSERT_EQ(toggle(token, "a2", true).status, 200);
    ASSERT_EQ(toggle(token, "a2", false).status, 200);
    ASSERT_EQ(toggle(token, "a1", true).status, 200);

    const CloudArray list = entries();
    // The order is part of the check: the stray string stays at 0, a2 stays at 1 and a1 is added
    // at the end.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].toString(), "not a map");
    const CloudMap second = list[1].toMap();
    EXPECT_EQ(second.value("avatarId").toString(), "a2");
    // Switching off sets isActive to false and leaves the entry in the list, which is how its
    // connected accounts are kept.
    EXPECT_EQ(second.value("isActive"), CloudValue(false));
    ASSERT_EQ(second.value("socialAccountsConnected").toArray().size(), 1u);
    EXPECT_EQ(second.value("socialAccountsConnected").toArray()[0].toString(), "youtube");
    const CloudMap third = list[2].toMap();
    EXPECT_EQ(third.value("avatarId").toString(), "a1");
    EXPECT_EQ(third.value("isActive"), CloudValue(true));
    EXPECT_EQ(third.value("avatarName").toString(), "Nova");
}

TEST_F(AvatarAutomationEndpointsTest, TheSwitchRefusesWhatIsNotTheSignedInPersonsOwnAvatar) {
    start();
    own("u1", "a1", "Nova");
    own("u2", "b1", "Theirs");
    const QString token = idTokenFor("u1");
    struct Row { const char *why; Json request; int status; };
    // The token decides whose list may change: naming u2 is 403 even though b1 really is that
    // person's avatar. With u1 named, b1 is 404, the same as for no avatar at all. enable must be
    // a JSON boolean, so the text "true" is refused instead of being read as on.
    const Row refused[] = {
        {"another person's id", {{"user_id", "u2"}, {"avatar_id", "b1"}, {"enable", true}}, 403},
        {"another person's avatar", {{"user_id", "u1"}, {"avatar_id", "b1"}, {"enable", true}}, 404},
        {"a path for an id", {{"user_id", "u1"}, {"avatar_id", "../b1"}, {"enable", true}}, 404},
        {"no avatar", {{"user_id", "u1"}, {"enable", true}}, 404},
        {"enable written as text", {{"user_id", "u1"}, {"avatar_id", "a1"}, {"enable", "true"}}, 400},
        {"no enable", {{"user_id", "u1"}, {"avatar_id", "a1"}}, 400},
    };
    for (const Row &row : refused) {
        SCOPED_TRACE(row.why);
        const auto reply = call("POST", "/api/v1/automation/avatars/enable-automation", body(row.request), token);
        EXPECT_EQ(reply.status, row.status);
        // get<std::string>() throws if detail is absent or not a string, so this line checks its
        // type as well as its length.
        EXPECT_FALSE(parseJson(reply.body)["detail"].get<std::string>().empty());
    }
    // An array is valid JSON but not an object with fields, so it is a bad request too.
    EXPECT_EQ(call("POST", "/api/v1/automation/avatars/enable-automation", QByteArray("[]"), token).status, 400);
    // After all the refusals neither person has a list, so no refused call wrote anything before
    // it was turned down.
    EXPECT_FALSE(doc("avatar_automation_subscriptions/u1").contains("automationAvatars"));
    EXPECT_FALSE(doc("avatar_automation_subscriptions/u2").contains("automationAvatars"));
}

TEST_F(AvatarAutomationEndpointsTest, ThePolicyIsTheStoredPlanOrTheStartingOneAndOnlyForTheOwner) {
    start();
    own("u1", "a1", "Nova");
    own("u1", "a2", "Planned");
    own("u2", "b1", "Theirs");
    // a2 has an entry with a policy and a1 has no entry, which gives one avatar for each source of
    // a plan: the stored one and the starting one.
    admin.set("avatar_automation_subscriptions/u1",
              {{"automationAvatars",
                CloudArray{CloudMap{{"avatarId", "a2"}, {"isActive", true}, {"policy", CloudMap{{"autoMusic", true}, {"musicPerDay", 3}}}}}}});
    const QString token = idTokenFor("u1");
    // The person in the path can vary but the token stays u1's, so the same helper also serves for
    // the refusals.
    const auto policyOf = [&](const QString &uid, const QString &avatarId) {
        return call("GET", "/api/v1/automation/avatars/" + uid + "/" + avatarId + "/policy", {}, token);
    };

    // Never switched on: nothing is made and nothing approved.
    const auto fresh = policyOf("u1", "a1");
    ASSERT_EQ(fresh.status, 200);
    const Json plan = parseJson(fresh.body)["policy"];
    ASSERT_TRUE(plan.is_object());
    for (const char *flag : {"autoVideo", "autoMusic", "autoImage", "autoText", "autoJournalEntries"}) EXPECT_EQ(plan[flag], false) << flag;
    for (const char *count : {"videosPerDay", "musicPerDay", "imagesPerDay", "textPostsPerDay", "journalEntriesPerDay"}) {
        // JSON numbers compare by value, so 0.0 would pass as equal to 0. The integer type is
        // checked separately for that reason.
        EXPECT_TRUE(plan[count].is_number_integer()) << count;
        EXPECT_EQ(plan[count], 0) << count;
    }
    // The size is checked first because the loop after it would pass on an empty object.
    ASSERT_EQ(plan["autoApprove"].size(), 5u);
    for (const auto &[kind, approved] : plan["autoApprove"].items()) EXPECT_EQ(approved, false) << kind;

    // A stored plan is handed out as stored, and switching leaves it alone.
    ASSERT_EQ(toggle(token, "a2", false).status, 200);
    ASSERT_EQ(toggle(token, "a2", true).status, 200);
    const Json stored = parseJson(policyOf("u1", "a2").body)["policy"];
    EXPECT_EQ(stored["autoMusic"], true);
    EXPECT_EQ(stored["musicPerDay"], 3);

    // Another person's id in the path is 403. Under u1's own id, b1 and an unknown avatar both
    // give 404, so the reply does not show that b1 exists.
    EXPECT_EQ(policyOf("u2", "b1").status, 403);
    EXPECT_EQ(policyOf("u1", "b1").status, 404);
    EXPECT_EQ(policyOf("u1", "missing").status, 404);
}

TEST_F(AvatarAutomationEndpointsTest, DeletingAnAvatarDropsItsEntryAndLeavesTheOthers) {
    start();
    own("u1", "a1", "Nova");
    own("u1", "a2", "Other");
    const QString token = idTokenFor("u1");
    ASSERT_EQ(toggle(token, "a1", true).status, 200);
    ASSERT_EQ(toggle(token, "a2", true).status, 200);
    // The delete goes through the avatars route and not an automation one, so the list is cleaned
    // up as part of deleting the avatar itself.
    const auto remove = [&](const std::string &avatarId) {
        return call("POST", "/avatars/delete", body({{"user_id", "u1"}, {"avatar_id", avatarId}}), token).status;
    };

    ASSERT_EQ(remove("a1"), 200);
    const CloudArray left = entries();
    // The list held two entries and just a1's is dropped; a2's must still be there.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].toMap().value("avatarId").toString(), "a2");
    // A new avatar given the old id starts with automation off and the starting plan.
    own("u1", "a1", "Again");
    // Comparing with the server's own defaultPolicy() shows that nothing from the old a1 entry
    // comes back with the reused id.
    EXPECT_EQ(parseJson(call("GET", "/api/v1/automation/avatars/u1/a1/policy", {}, token).body)["policy"],
              server::AvatarAutomationEndpoints::defaultPolicy());

    // An avatar that never had an entry deletes without touching the list.
    own("u1", "a3", "Plain");
    ASSERT_EQ(remove("a3"), 200);
    EXPECT_EQ(entries().size(), 1u);
    ASSERT_EQ(remove("a2"), 200);
    // With a2 deleted as well no entry is left: a1 was stored again but not switched on, so it has
    // none.
    EXPECT_TRUE(entries().empty());
}

} // namespace
