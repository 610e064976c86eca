/*
 * Exercises how video reviews waiting for a decision are listed, published, rejected, re-checked
 * and drawn. The fixture signs in as ada and seeds her user document, her connected accounts and
 * two reviews. A typical test scripts the HTTP reply, records the controller's messages, watches
 * the pending list, settles and then makes one decision. It checks the outcome from two sides, the
 * request the server recorded and the message the page was told to show. The last test renders the
 * page itself and measures its colours from drawn pixels.
 */
#include <gtest/gtest.h>
#include <cmath>

#include <QImage>
#include <QQuickItem>
#include "features/agent_chat/agent_generated_video_publisher.h"
#include "features/settings/video_reviews_controller.h"
#include "gallery.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/time/timestamp.h"
#include "qml_harness.h"
#include "registered.h"
#include "services/theme/app_theme_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;

namespace {

const QString kAction = QStringLiteral("/api/v1/notifications/reviews/action");

// WCAG contrast ratio of two opaque colours.
double contrast(const QColor &a, const QColor &b) {
    // Relative luminance: each channel is made linear first, then weighted. The weights add up to
    // 1, so black gives 0 and white gives 1.
    const auto lum = [](const QColor &c) {
        const auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    const double x = lum(a), y = lum(b);
    // Putting the lighter colour on top makes the argument order irrelevant. White against black
    // gives 1.05 / 0.05 = 21, equal colours give 1, and the 0.05 keeps black from causing a
    // division by zero.
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The drawn colour just inside an item's right edge, half way down.
QColor drawnAtRightOf(QmlHarness &h, QQuickItem *item) {
    const QImage shot = h.grab();
    const QRect box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect();
    // The box is in scene units but the image is in device pixels, hence the scaling. For an item
    // 400 wide at x 0, right() is 399, so at a ratio of 2 the sampled column is (399 - 4) * 2 =
    // 790.
    return shot.pixelColor(int((box.right() - 4) * shot.devicePixelRatio()), int(box.center().y() * shot.devicePixelRatio()));
}

class VideoReviewsTest : public SignedInCloudTest {
protected:
    void SetUp() override {
        signIn("ada");
        // With review not required, approve publishes without asking. The dialog test overwrites
        // this document to turn the requirement on.
        admin.set("users/ada", CloudMap{{"currentAvatar", CloudMap{{"id", "av1"}}}, {"requireReviewBeforePosting", false}});
        // The current avatar av1 is deliberately second in the list. Code that took the first
        // entry would find no connected accounts, and the youtube expectations below would fail.
        admin.set("avatar_automation_subscriptions/ada",
                  CloudMap{{"automationAvatars", CloudArray{CloudMap{{"avatarId", "other"}},
                                                            CloudMap{{"avatarId", "av1"}, {"socialAccountsConnected", CloudArray{"youtube"}}}}}});
        // The times are relative to the present because the cards show relative dates: r1 reads "0
        // min ago", and r2, 7200 s older, reads "2 hours ago". The gap also fixes the order,
        // newest first.
        admin.set("users/ada/reviews/r1", CloudMap{{"status", "pending"}, {"title", "Morning walk"},
                                                   {"description", "By the river"}, {"createdAt", platform::Timestamp::fromDateTime(QDateTime::currentDateTime())}});
        admin.set("users/ada/reviews/r2", CloudMap{{"status", "processing"}, {"title", "Evening"},
                                                   {"createdAt", platform::Timestamp::fromDateTime(QDateTime::currentDateTime().addSecs(-7200))}});
    }
    // What the page was told to show, as "title|message".
    static void record(VideoReviewsController &c, QStringList &shown) {
        // The controller is both sender and context, so the connection ends with it.
        QObject::connect(&c, &VideoReviewsController::snackbar, &c,
                         [&shown](const QString &title, const QString &message) { shown << title + "|" + message; });
    }
};

TEST_F(VideoReviewsTest, PendingCardsCarryTheirBadgesAndDecisions) {
    VideoReviewsController c;
    // Before watch is called the list already counts as waiting, so a page can tell "not loaded
    // yet" from "empty".
    EXPECT_TRUE(c.waiting("pending"));
    c.watch("pending");
    settle();
    ASSERT_FALSE(c.waiting("pending"));
    const QVariantList cards = c.pending();
    ASSERT_EQ(cards.size(), 2);
    const QVariantMap first = cards[0].toMap(), second = cards[1].toMap();
    EXPECT_EQ(first["badgeLabel"], "Pending");
    EXPECT_TRUE(first["isPending"].toBool());
    EXPECT_EQ(first["dateText"], "0 min ago");
    EXPECT_EQ(second["badgeLabel"], "Publishing");
    // A processing review stays in the pending list but is not pending, which is what separates a
    // card still open to a decision from one being published.
    EXPECT_FALSE(second["isPending"].toBool());
    EXPECT_TRUE(second["isProcessing"].toBool());
    EXPECT_EQ(second["dateText"], "2 hours ago");
    EXPECT_EQ(VideoReviewsController::badgeOf("pending_approval")["label"], "Pending");
    // A status without a badge of its own is shown as its raw text in grey.
    EXPECT_EQ(VideoReviewsController::badgeOf("completed")["label"], "completed");
    EXPECT_EQ(VideoReviewsController::badgeOf("completed")["color"], "#9E9E9E");
}

TEST(VideoReviewsDates, RelativeDateSteps) {
    const QDateTime now(QDate(2025, 3, 12), QTime(12, 0));
    // The cases sit on both sides of each step, with units rounded down: 86399 s is still 23
    // hours, and 604799 s is 6 days. At exactly 7 days the text becomes a date, day before month,
    // so 12 March gives 5/3/2025. Passing now in keeps the result independent of the wall clock.
    const std::pair<qint64, const char *> cases[] = {{59 * 60, "59 min ago"}, {60 * 60, "1 hours ago"}, {23 * 3600 + 3599, "23 hours ago"},
                                                     {24 * 3600, "1 days ago"}, {7 * 86400 - 1, "6 days ago"}, {7 * 86400, "5/3/2025"}};
    for (const auto &[ago, text] : cases) EXPECT_EQ(VideoReviewsController::formatDate(now.addSecs(-ago), now), text) << ago;
}

TEST_F(VideoReviewsTest, PublishWithoutReviewGoesToOurFeedAndEveryConnectedPlatform) {
    server.on("POST", kAction).replyJson(200, Json{{"success", true}, {"message", "Video approved."}});
    VideoReviewsController c;
    QStringList spy;
    record(c, spy);
    c.watch("pending");
    settle();
    c.approve("r1");
    // approve returns before the request is answered, so the message is the signal that the
    // exchange is over.
    ASSERT_TRUE(waitUntil([&] { return spy.size() > 0; }));
    const auto sent = server.requestsTo("POST", kAction);
    ASSERT_EQ(sent.size(), 1);
    const Json body = sent[0].json();
    EXPECT_EQ(body["review_id"], "r1");
    // The app's own feed is added ahead of the avatar's connected accounts, although the
    // subscription document lists youtube alone.
    EXPECT_EQ(body["platforms"], Json::array({"quarnhold", "youtube"}));
    EXPECT_EQ(body["title"], "Morning walk");
    // The text is built from the platform names; the server's "Video approved." is not shown.
    EXPECT_EQ(spy, QStringList{"Published|Publishing to Quarnhold, YouTube"});
}

TEST_F(VideoReviewsTest, TheDialogDecidesWhenReviewIsRequiredAndDismissingPublishesNothing) {
    admin.set("users/ada", CloudMap{{"currentAvatar", CloudMap{{"id", "av1"}}}, {"requireReviewBeforePosting", true}});
    // Empty stands for a dismissed dialog. The hook reads this variable through a reference, so
    // filling it later changes what the next dialog returns.
    std::optional<PublishPlatformResult> answer;
    QList<PublishPlatformDialog::Config> asked;
    auto hooks = std::make_shared<AgentGeneratedVideoPublisher::Hooks>();
    hooks->showDialog = [&](PublishPlatformDialog::Config config) -> QCoro::Task<std::optional<PublishPlatformResult>> {
        asked << config;
        co_return answer;
    };
    const Registered<AgentGeneratedVideoPublisher::Hooks> registered(hooks);
    server.on("POST", kAction).replyJson(402, Json{{"error", "insufficient_credits"}});
    VideoReviewsController c;
    QStringList spy;
    record(c, spy);
    c.watch("pending");
    settle();

    c.approve("r1");
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 1; }));
    // A missing request cannot be waited for, so pending work is drained first to give a wrongly
    // sent one the chance to appear.
    settle();
    EXPECT_EQ(asked[0].connectedPlatforms, QStringList{"youtube"});
    EXPECT_EQ(asked[0].description, "By the river");
    EXPECT_TRUE(server.requestsTo("POST", kAction).isEmpty());
    EXPECT_TRUE(spy.isEmpty());

    // The blank title falls back to the review's, while the changed description wins. The
    // subreddit loses its spaces and prefix, so " r/pics " is sent as "pics".
    answer = PublishPlatformResult{{"youtube"}, "  ", "Changed", QStringLiteral(" r/pics "), std::nullopt};
    c.approve("r1");
    ASSERT_TRUE(waitUntil([&] { return spy.size() > 0; }));
    const Json body = server.requestsTo("POST", kAction).last().json();
    EXPECT_EQ(body["platforms"], Json::array({"youtube"}));
    EXPECT_EQ(body["title"], "Morning walk");  // a blank title in the dialog keeps the review's
    EXPECT_EQ(body["description"], "Changed");
    EXPECT_EQ(body["subreddit"], "pics");
    // The 402 reply's error code is turned into readable words, not shown as it came.
    EXPECT_EQ(spy, QStringList{"Publish Failed|Insufficient credits"});
}

TEST_F(VideoReviewsTest, RejectAndTheStatusChecks) {
    server.on("POST", kAction).replyJson(200, Json{{"success", true}, {"message", "Video rejected."}});
    server.on("POST", "/api/v1/notifications/reviews/r2/check-status").replyJson(200, Json{{"status", "processing"}, {"recovered", true}});
    // r9 is not among the seeded reviews, so checkStatus has to work from the id alone.
    server.on("POST", "/api/v1/notifications/reviews/r9/check-status").replyJson(200, Json{{"status", "approved"}});
    VideoReviewsController c;
    QStringList spy;
    record(c, spy);

    // Before the pending list arrived the tick has nothing to check.
    runTask(c.checkProcessingReviews());
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/notifications/reviews/r2/check-status").isEmpty());

    c.watch("pending");
    settle();
    runTask(c.checkProcessingReviews());
    // The count includes the run before the list arrived, so exactly one request also confirms
    // that the earlier run sent nothing.
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/notifications/reviews/r2/check-status").size(), 1);
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/notifications/reviews/r1/check-status").isEmpty());
    // The reply still says processing, but its recovered flag is what leads to the time-out
    // message.
    EXPECT_EQ(spy, QStringList{"|Publishing timed out. You can try again."});

    spy.clear();
    c.checkStatus("r9");
    // One message comes when the check begins and another when its answer arrives.
    ASSERT_TRUE(waitUntil([&] { return spy.size() == 2; }));
    EXPECT_EQ(spy, (QStringList{"|Checking status...", "|Video published successfully!"}));

    spy.clear();
    c.reject("r1");
    ASSERT_TRUE(waitUntil([&] { return spy.size() > 0; }));
    // Comparing the dumped text pins the key order too and lets no extra field through.
    EXPECT_EQ(server.requestsTo("POST", kAction).last().json().dump(), R"({"user_id":"ada","review_id":"r1","action":"reject"})");
    EXPECT_EQ(spy, QStringList{"Rejected|Video rejected."});
}

TEST_F(VideoReviewsTest, EditWithoutASceneListSaysSo) {
    VideoReviewsController c;
    QStringList spy;
    record(c, spy);
    c.watch("pending");
    settle();
    // The seeded r1 names no scene list, so edit must end in a message.
    c.edit("r1");
    ASSERT_TRUE(waitUntil([&] { return spy.size() > 0; }));
    EXPECT_TRUE(spy[0].startsWith("Scene List Not Found|"));
}

TEST_F(VideoReviewsTest, GalleryCardsAndTheEmptyHistory) {
    renderGalleryBoth(testQmlPage("features/settings", "SettingsPagesGallery.qml"), "video-reviews-page", {{"page", "reviews"}},
                      [&](QmlHarness &h) {
                          ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("videoReviewCard_r1") != nullptr; }));
                          EXPECT_TRUE(h.find<QQuickItem>("videoReviewCard_r2"));
                          h.waitForFrames(3);
                          // The bar's chevron and tab labels read on the bar in both brightnesses.
                          const char *mode = platform::Registry::instance().find<AppThemeService>()->isLightMode() ? "light" : "dark";
                          auto *bar = h.find<QQuickItem>("videoReviewsBar");
                          auto *chosenTab = h.find<QQuickItem>("videoReviewsTab0");
                          ASSERT_TRUE(bar && chosenTab);
                          const auto colourOf = [&](const char *name) { return h.find<QQuickItem>(name)->property("color").value<QColor>(); };
                          // The fill is sampled from the rendered image, so whatever is layered or
                          // translucent there counts as the eye sees it.
                          const QColor barFill = drawnAtRightOf(h, bar);
                          EXPECT_GE(contrast(colourOf("videoReviewsBack"), barFill), 4.5) << mode;
                          EXPECT_GE(contrast(colourOf("videoReviewsTabLabel1"), barFill), 3.0) << mode;
                          // The chosen tab's label is measured against that tab's own fill, the
                          // other label against the bar.
                          EXPECT_GE(contrast(colourOf("videoReviewsTabLabel0"), drawnAtRightOf(h, chosenTab)), 3.0) << mode;
                      });
    // Both must go, since the processing r2 would also keep the list from being empty.
    admin.remove("users/ada/reviews/r1");
    admin.remove("users/ada/reviews/r2");
    settle();
    renderGalleryBoth(testQmlPage("features/settings", "SettingsPagesGallery.qml"), "video-reviews-empty", {{"page", "reviews"}},
                      [&](QmlHarness &h) {
                          ASSERT_TRUE(waitUntil([&] {
                              auto *e = h.find<QQuickItem>("videoReviewsEmpty_pending");
                              // Finding the item is not enough, as it may exist while hidden.
                              return e && e->isVisible();
                          }));
                          h.waitForFrames(3);
                      });
}

} // namespace
