/*
 * Drives DraftEditService against the fake cloud and fake HTTP server of the signed-in fixture.
 * One test seeds a draft and its review events through admin, saves an edit and reads the
 * documents back to see what was merged where. The other lets the server accept or refuse an
 * approval request and checks the text the person gets. SetUp signs in u1 first, since the
 * documents used here sit under users/u1.
 */
#include <gtest/gtest.h>

#include "signed_in_cloud.h"

#include "platform/cloud/db/cloud_json.h"
#include "services/posts/draft_edit_service.h"

using namespace qh;
using platform::cloud::CloudMap;
using test::runTask;

namespace {

// The override is built after the base class, so server can already give its address, and it lasts
// as long as the fixture object.
class DraftEditServiceTest : public test::SignedInCloudTest {
protected:
    // The website is the fake server too.
    EnvConfig::ScopedOverride website{server.baseUrl().toString(), server.baseUrl().toString()};

    void SetUp() override { signIn(QStringLiteral("u1")); }
    // A document that does not exist reads as an empty map here, not as an empty optional.
    Json read(const QString &path) { return platform::cloud::toJson(admin.read(path).value_or(CloudMap())); }
};

} // namespace

TEST_F(DraftEditServiceTest, EditReachesTheDraftAndEveryReviewEvent) {
    admin.set("users/u1/social_post_drafts/d1", CloudMap::fromJson({{"content", "old"}, {"status", "draft"}}));
    // One event found by both keys, one by the camelCase key only, one of another draft.
    admin.set("users/u1/action_required_events/e1", CloudMap::fromJson({{"review_id", "d1"}, {"reviewId", "d1"}, {"kind", "draft"}}));
    // Lacks review_id, so a lookup by the snake-case key alone would miss it and leave its title
    // and description unset.
    admin.set("users/u1/action_required_events/e2", CloudMap::fromJson({{"reviewId", "d1"}}));
    admin.set("users/u1/action_required_events/e3", CloudMap::fromJson({{"review_id", "d2"}, {"body", "keep"}}));

    EXPECT_TRUE(runTask(DraftEditService::saveDraftText("New text", "d1", {"instagram", "x"}, "Launch")));
    const Json draft = read("users/u1/social_post_drafts/d1");
    EXPECT_EQ(draft["content"], "New text");
    EXPECT_EQ(draft["body"], "New text");
    EXPECT_EQ(draft["platforms"], (Json{"instagram", "x"}));
    EXPECT_EQ(draft["status"], "draft");  // merged, not replaced
    EXPECT_EQ(draft["last_edited_by"], "user");
    EXPECT_TRUE(draft["updated_at"].contains("__timestamp"));  // the server's clock
    for (const char *id : {"e1", "e2"}) {
        const Json event = read(QStringLiteral("users/u1/action_required_events/") + id);
        EXPECT_EQ(event["description"], "New text") << id;
        EXPECT_EQ(event["selectedPlatforms"], (Json{"instagram", "x"})) << id;
        EXPECT_EQ(event["title"], "Launch") << id;
    }
    EXPECT_EQ(read("users/u1/action_required_events/e1")["kind"], "draft");
    EXPECT_EQ(read("users/u1/action_required_events/e3")["body"], "keep");

    // No event: the draft alone.
    EXPECT_TRUE(runTask(DraftEditService::saveDraftText("Solo", "d9", {}, "T")));
    // d9 was never seeded: saving to a missing draft creates it and still counts as success.
    EXPECT_EQ(read("users/u1/social_post_drafts/d9")["content"], "Solo");
    // Two spaces count as no draft id, just as the empty string does in the next call.
    EXPECT_FALSE(runTask(DraftEditService::saveDraftText("x", "  ", {}, "T")));
    EXPECT_FALSE(runTask(DraftEditService::saveTextEdits("x", "", {}, "", "T")));
    // A refused write must come back as false, not as an exception out of runTask.
    admin.denyPath("users/u1/social_post_drafts", /*reads=*/false, /*writes=*/true);
    EXPECT_FALSE(runTask(DraftEditService::saveTextEdits("x", "", {}, "d1", "T")));
    admin.allowPath("users/u1/social_post_drafts");
}

TEST_F(DraftEditServiceTest, ApprovalRequestAnswers) {
    server.on("POST", "/api/studio/social-draft/request-approval").reply(204);
    // An empty optional means the request went through; otherwise it holds the text to show.
    EXPECT_EQ(runTask(DraftEditService::requestApproval(" d1 ")), std::nullopt);
    const auto sent = server.requestsTo("POST", "/api/studio/social-draft/request-approval").last();
    EXPECT_EQ(sent.json(), (Json{{"draft_id", " d1 "}}));  // sent as given
    EXPECT_TRUE(sent.header("Authorization").startsWith("Bearer "));

    const QString fallback = QStringLiteral("Couldn't send it for approval. Try again in a moment.");
    // The message is trimmed, statusMessage wins over message, and a text of 160 characters is too
    // long to show. A body that is no JSON, or JSON but no object, also ends in the fallback.
    const std::vector<std::pair<QByteArray, QString>> refusals = {
        {R"({"message":" Connect Instagram first. "})", "Connect Instagram first."},
        {R"({"statusMessage":"Too many drafts","message":"other"})", "Too many drafts"},
        {QByteArray(R"({"message":")") + QByteArray(160, 'a') + R"("})", fallback},
        {"<html>oops</html>", fallback},
        {"[]", fallback},
    };
    for (const auto &[body, want] : refusals) EXPECT_EQ(DraftEditService::refusalMessage(body), want) << body.toStdString();
    server.on("POST", "/api/studio/social-draft/request-approval").reply(500, "<html>oops</html>");
    EXPECT_EQ(runTask(DraftEditService::requestApproval("d1")), fallback);

    signOut();
    // The server is still set to answer 500, which gave the fallback above, so this different text
    // comes from the missing sign-in.
    EXPECT_EQ(runTask(DraftEditService::requestApproval("d1")), "Sign in again, then try once more.");
}
