/*
 * Drives the publisher from an agent chat through cloud documents seeded per test, a stubbed
 * review endpoint and hooks that stand in for the dialog, snackbar and toast. A test seeds the
 * person and the draft, calls publish(), then compares the returned outcome with three records:
 * the dialogs opened, the messages shown and the requests that reached the server. The fixture
 * signs in and installs the hooks before each test, and dialogAnswer and canShow steer them while
 * the test runs.
 */
#include <gtest/gtest.h>
#include "registered.h"

#include "features/agent_chat/agent_generated_video_publisher.h"
#include "signed_in_cloud.h"

using namespace qh;
using platform::cloud::CloudMap;
using qh::test::runTask;

namespace {

const QString kReviewAction = QStringLiteral("/api/v1/notifications/reviews/action");

// The hooks capture this and read the fields at call time, so a test can change canShow or
// dialogAnswer between two publishes without installing new hooks.
class AgentGeneratedVideoPublisherTest : public test::SignedInCloudTest {
protected:
    using Publisher = AgentGeneratedVideoPublisher;
    bool canShow = true;
    // Empty stands for a dialog closed without a choice, which is the state each test starts in.
    std::optional<PublishPlatformResult> dialogAnswer;
    std::vector<PublishPlatformDialog::Config> dialogs;
    QStringList shown;  // "title|message|#colour|ms" and "toast|message"

    void SetUp() override {
        signIn("ada");
        Publisher::Hooks h;
        h.canShowDialog = [this] { return canShow; };
        h.showDialog = [this](PublishPlatformDialog::Config c) -> QCoro::Task<std::optional<PublishPlatformResult>> {
            // The config is stored before the answer is given, so a cancelled dialog can be
            // inspected as well.
            dialogs.push_back(std::move(c));
            co_return dialogAnswer;
        };
        // The hook receives the message first, but the record puts the title first, as in
        // "Published|Posted!|#11271c|3000". A snackbar without a background colour is written as
        // "none".
        h.snackbar = [this](QString message, QString title, std::optional<QColor> bg, std::chrono::milliseconds d) {
            shown << QStringLiteral("%1|%2|%3|%4").arg(title, message, bg ? bg->name() : QStringLiteral("none")).arg(d.count());
        };
        h.errorToast = [this](QString message) { shown << QStringLiteral("toast|") + message; };
        hooks.emplace(std::make_shared<Publisher::Hooks>(std::move(h)));
        // This is the default reply. A test that needs another one registers the same route again
        // before it publishes.
        server.on("POST", kReviewAction).replyJson(200, Json{{"success", true}, {"message", "Posted!"}});
    }
    // The registration is dropped while the fixture still exists, because the hooks point into it.
    void TearDown() override { hooks.reset(); }
    std::optional<test::Registered<Publisher::Hooks>> hooks;

    void put(const QString &path, const Json &data) { admin.set(path, CloudMap::fromJson(data)); }
    // The data is deliberately untidy: names and captions carry blanks, the description is blank,
    // the title has two lines, and another avatar's subscription comes first. The expected values
    // in the tests therefore show the trimming, the fallbacks and the match on avatarId.
    void seedPerson(bool reviewFirst) {
        put("users/ada", Json{{"postingPreferences", {{"requireReviewBeforePosting", reviewFirst}}},
                              {"currentAvatar", {{"id", "av1"}, {"name", " Nova "}, {"imageUrl", "https://x/a.png"}}}});
        put("avatar_automation_subscriptions/ada",
            Json{{"automationAvatars",
                  Json::array({Json{{"avatarId", "other"}, {"socialAccountsConnected", Json::array({"x"})}},
                               Json{{"avatarId", "av1"},
                                    {"socialAccountsConnected", Json::array({"tiktok", "quarnhold", "reddit"})},
                                    {"socialAccountDetails", {{"reddit", {{"subreddit", "r/Pics"}}}}}}})}});
        put("users/ada/social_post_drafts/rev1", Json{{"description", "  "},
                                                      {"caption", " Hello world "},
                                                      {"thumbnail_url", "https://x/cover.jpg"},
                                                      {"post_title", "My video\nmore"}});
    }
    // An empty result means the publisher gave up without an outcome, as when the dialog cannot be
    // shown; a cancel or a failure still returns an outcome with false.
    std::optional<VideoPublishOutcome> publish(const QString &id, std::optional<QString> cover = std::nullopt) {
        return runTask(Publisher::publishFromAgentChat(id, std::move(cover)));
    }
    QList<test::RecordedRequest> approvals() const { return server.requestsTo("POST", kReviewAction); }
};

} // namespace

TEST_F(AgentGeneratedVideoPublisherTest, WithoutReviewApprovesForTheDefaultPlatforms) {
    seedPerson(false);
    EXPECT_EQ(publish("rev1", QString("  ")), (VideoPublishOutcome{"Posted!", true}));
    EXPECT_TRUE(dialogs.empty());
    ASSERT_EQ(approvals().size(), 1);
    const Json body = approvals()[0].json();
    // The subscription lists tiktok, quarnhold, reddit, while the request puts quarnhold first, so
    // the order is part of what is checked.
    EXPECT_EQ(body["platforms"], Json::array({"quarnhold", "tiktok", "reddit"}));
    // The draft's description is only blanks, so the trimmed caption takes its place. The title
    // keeps its first line, and "r/Pics" loses its prefix and its capital.
    EXPECT_EQ(body["description"], "Hello world");
    EXPECT_EQ(body["title"], "My video");
    EXPECT_EQ(body["subreddit"], "pics");
    EXPECT_EQ(shown, QStringList{"Published|Posted!|#11271c|3000"});
}

TEST_F(AgentGeneratedVideoPublisherTest, DialogChoicesAndCancel) {
    seedPerson(true);
    // dialogAnswer is still empty here, so this publish is a cancel: it shows no message and sends
    // no request.
    EXPECT_EQ(publish("rev1", QString(" ")), (VideoPublishOutcome{"Publishing cancelled", false}));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(approvals().isEmpty());
    ASSERT_EQ(dialogs.size(), 1u);
    // This reference points into a vector that the next publish grows, so it must not be read
    // after that call.
    const PublishPlatformDialog::Config &c = dialogs[0];
    EXPECT_EQ(c.avatarName, "Nova");
    EXPECT_EQ(c.avatarImageUrl, QString("https://x/a.png"));
    EXPECT_EQ(c.connectedPlatforms, (QStringList{"tiktok", "quarnhold", "reddit"}));
    EXPECT_EQ(c.thumbnailUrl, "https://x/cover.jpg");  // a blank cover falls back to the draft's
    EXPECT_EQ(c.description, "Hello world");
    EXPECT_EQ(c.title, QString("My video"));
    EXPECT_EQ(c.initialSubreddit, QString("pics"));
    EXPECT_EQ(c.contentType, PostContentType::video);

    // The blank title falls back to the draft's "My video", the edited description replaces the
    // draft's, " ask " is trimmed, and the missing page id leaves its key out of the request
    // altogether.
    dialogAnswer = PublishPlatformResult{{"quarnhold", "reddit"}, "  ", "Edited", QString(" ask "), std::nullopt};
    server.on("POST", kReviewAction).replyJson(402, Json{{"error", "insufficient_credits"}});
    // The server's code insufficient_credits reaches the person as readable text, both in the
    // outcome and in the snackbar.
    EXPECT_EQ(publish("rev1", QString("https://x/own.jpg")), (VideoPublishOutcome{"Insufficient credits", false}));
    EXPECT_EQ(dialogs.back().thumbnailUrl, "https://x/own.jpg");
    const Json body = approvals().last().json();
    EXPECT_EQ(body["platforms"], Json::array({"quarnhold", "reddit"}));
    EXPECT_EQ(body["title"], "My video");
    EXPECT_EQ(body["description"], "Edited");
    EXPECT_EQ(body["subreddit"], "ask");
    EXPECT_FALSE(body.contains("facebook_page_id"));
    EXPECT_EQ(shown, QStringList{"Publish Failed|Insufficient credits|#2a1214|4000"});
}

TEST_F(AgentGeneratedVideoPublisherTest, FailuresBeforeTheServer) {
    EXPECT_EQ(publish(""), (VideoPublishOutcome{"This video is not in a review queue yet. Open Video Reviews to publish.", false}));
    // takeFirst also empties the list, so the next comparison sees just the messages of the
    // following publish.
    EXPECT_EQ(shown.takeFirst(), "Publish Failed|This video is not in a review queue yet. Open Video Reviews to publish.|#2a1214|4000");

    canShow = false;
    // Nothing has been seeded, yet the missing dialog is what gets reported: first as a toast,
    // then as a snackbar without a colour.
    EXPECT_EQ(publish("rev1"), std::nullopt);
    EXPECT_EQ(shown, (QStringList{"toast|Could not open publish dialog. Try again.",
                                  "Publish|Could not open publish dialog. Restart the app and try again.|none|4000"}));
    canShow = true;
    shown.clear();

    signOut();
    EXPECT_EQ(publish("rev1"), (VideoPublishOutcome{"Unable to load publish settings", false}));
    EXPECT_TRUE(approvals().isEmpty());
}

TEST_F(AgentGeneratedVideoPublisherTest, AvatarWithoutSubscriptionPublishesToOurFeed) {
    // Here the review flag sits at the top level of the document rather than under
    // postingPreferences, and it still turns the dialog off. With no subscription document the
    // platforms shrink to quarnhold, and a draft without a title sends no title key.
    put("users/ada", Json{{"requireReviewBeforePosting", false}, {"currentAvatar", {{"id", "av1"}}}});
    put("users/ada/social_post_drafts/rev1", Json{{"body", "Text"}});
    EXPECT_EQ(publish("rev1"), (VideoPublishOutcome{"Posted!", true}));
    EXPECT_EQ(approvals()[0].json()["platforms"], Json::array({"quarnhold"}));
    EXPECT_FALSE(approvals()[0].json().contains("title"));
}

TEST_F(AgentGeneratedVideoPublisherTest, InitialTitleFromTheSceneList) {
    // The title is found in two steps: the review names scene list sl1, and that document's name
    // is trimmed. A review that does not exist gives an empty title, and a video_title in the
    // draft itself wins over the list.
    put("users/ada/reviews/rev2", Json{{"scene_list_id", "sl1"}});
    put("users/ada/scene_lists/sl1", Json{{"name", " From the list "}});
    EXPECT_EQ(runTask(Publisher::resolvePublishInitialTitle(Json::object(), "rev2", "ada")), "From the list");
    EXPECT_EQ(runTask(Publisher::resolvePublishInitialTitle(std::nullopt, "rev3", "ada")), "");
    EXPECT_EQ(runTask(Publisher::resolvePublishInitialTitle(Json{{"video_title", "Own"}}, "rev2", "ada")), "Own");
}

TEST_F(AgentGeneratedVideoPublisherTest, DraftReviewIdByRun) {
    // A run can be recorded in a draft either inside the resolved_execution_ids array or as a
    // plain execution_id, and both lead to the draft's document id. An unknown or blank run gives
    // no id.
    put("users/ada/social_post_drafts/d-resolved", Json{{"resolved_execution_ids", Json::array({"run7"})}});
    put("users/ada/social_post_drafts/d-snake", Json{{"execution_id", "run8"}});
    EXPECT_EQ(runTask(Publisher::resolveDraftReviewId(QString("run7"))), QString("d-resolved"));
    EXPECT_EQ(runTask(Publisher::resolveDraftReviewId(QString("run8"))), QString("d-snake"));
    EXPECT_EQ(runTask(Publisher::resolveDraftReviewId(QString("run9"))), std::nullopt);
    EXPECT_EQ(runTask(Publisher::resolveDraftReviewId(QString(" "))), std::nullopt);
}
