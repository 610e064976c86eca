// A new person's first post, through the real application and its own product server: from an
// empty home folder they sign up, ask the Companion for a post, see the live draft card follow
// the draft, send it for approval, and in the social post sheet edit the caption, add a place
// to post, pick a time and approve it for that time. Then the items this server never raises:
// a content idea, an interaction and a video script in the chat.
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "cloud_admin.h"
#include "fake_model_provider.h"
#include "base/cloud/app_cloud.h"
#include "features/agent_chat/turn/sheets/approval_sheet_routing.h"
#include "features/requests/action_required_item.h"
#include "platform/async/fire_and_forget.h"
#include "services/activity/action_required_service.h"
#include "services/notification/notification_service.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

constexpr const char *kCaption = "Spring is here and so is our new menu";

// The endpoint's side: a request for a post becomes one draft_post call; its result a short line.
class DraftingModel {
public:
    explicit DraftingModel(FakeModelProvider &provider) {
        provider.completions().handle([this](const RecordedRequest &request) { return answer(request.json()); });
    }
    QStringList toolResults;

private:
    FakeReply answer(const Json &body) {
        const Json *messages = json::member(body, "messages");
        const Json last = messages && messages->is_array() && !messages->empty() ? messages->back() : Json::object();
        FakeReply reply;
        QString callId = QStringLiteral("call_draft");
        if (json::string(last, "role") == u"tool") {
            toolResults << json::string(last, "content");
            // The first call loads the tool's group; the agent then calls it again.
            if (!json::string(last, "content").contains(QStringLiteral("not_run"))) {
                reply.stream = FakeModelProvider::textReply({QStringLiteral("Here is a draft for you.")}).stream();
                return reply;
            }
            callId = QStringLiteral("call_draft_again");
        }
        const Json args{{"caption", kCaption}, {"platforms", Json::array({"x"})}};
        reply.stream = ProviderChunks()
                           .role()
                           .toolCallStart(0, callId, QStringLiteral("draft_post"))
                           .toolCallArguments(0, QString::fromStdString(args.dump()))
                           .finish(QStringLiteral("tool_calls"))
                           .done()
                           .stream();
        return reply;
    }
};

QString reviewsSignedInUid() {
    auto *auth = AppCloud::auth();
    return auth && auth->currentUser() ? auth->currentUser()->uid : QString();
}

// The person's one draft as the app's database holds it.
Json theDraft() {
    auto *db = AppCloud::db();
    if (!db) return Json();
    for (const auto &[path, data] : CloudAdmin(*db).dump(QStringLiteral("users/%1/social_post_drafts").arg(reviewsSignedInUid()))) {
        Json draft = platform::cloud::toJson(data);
        draft["id"] = path.section(u'/', -1).toStdString();
        return draft;
    }
    return Json();
}

// An ask this server never raises, written as the server would write it.
void raiseEvent(const QString &id, const Json &event) {
    CloudAdmin(*AppCloud::db()).set(QStringLiteral("users/%1/action_required_events/%2").arg(reviewsSignedInUid(), id),
                                    platform::cloud::CloudMap::fromJson(event));
}

Json storedDoc(const QString &path) {
    const auto stored = CloudAdmin(*AppCloud::db()).read(QStringLiteral("users/%1/%2").arg(reviewsSignedInUid(), path));
    return stored ? platform::cloud::toJson(*stored, platform::cloud::CloudJsonForm{.plain = true}) : Json();
}

Json storedEvent(const QString &id) {
    const auto stored = CloudAdmin(*AppCloud::db()).read(QStringLiteral("users/%1/action_required_events/%2").arg(reviewsSignedInUid(), id));
    return stored ? platform::cloud::toJson(*stored, platform::cloud::CloudJsonForm{.plain = true}) : Json();
}

// Opens the review of a stored event as Activity does: through the one routing entry.
void openReview(Walk &walk, const QString &id, ApprovalSheetRouting::Callbacks callbacks = {}) {
    std::optional<ActionRequiredItem> item;
    bool read = false;
    auto reading = [](QString id, std::optional<ActionRequiredItem> *out, bool *done) -> QCoro::Task<> {
        auto getting = ActionRequiredService::getEvent(id);
        *out = co_await std::move(getting);
        *done = true;
    };
    platform::fireAndForget(reading(id, &item, &read), QStringLiteral("[walk] read event"));
    ASSERT_TRUE(walk.waitFor([&] { return read; }, 10s));
    ASSERT_TRUE(item) << "the event could not be read: " << id.toStdString();
    platform::fireAndForget(ApprovalSheetRouting::openApprovalSheet(*item, std::move(callbacks)), QStringLiteral("[walk] review"));
}

// A video script the agent wrote in an earlier chat (this server has no script writer, so the
// thread and its script are written with the cloud admin handle): the chat shows the live script
// card, the person edits the script in it and the edit is stored.
void editTheScriptCard(Walk &walk, QQuickWindow *window) {
    const QString script = QStringLiteral("Open on the terrace. Show the three new dishes. End with the sunset.");
    const qint64 at = QDateTime::currentMSecsSinceEpoch() - 60'000;
    CloudAdmin admin(*AppCloud::db());
    const QString uid = reviewsSignedInUid();
    admin.set(QStringLiteral("users/%1/video_scripts/script-walk").arg(uid),
              platform::cloud::CloudMap::fromJson(Json{{"script", script.toStdString()}, {"title", "Spring menu reel"}}));
    admin.set(QStringLiteral("users/%1/conversations/c_script_walk").arg(uid),
              platform::cloud::CloudMap::fromJson(Json{{"title", "Spring menu reel"}, {"createdAt", at}, {"updatedAt", at + 2}}));
    admin.set(QStringLiteral("users/%1/conversations/c_script_walk/messages/m000001").arg(uid),
              platform::cloud::CloudMap::fromJson(Json{{"role", "user"}, {"text", "Write me a reel script"}, {"createdAt", at}}));
    admin.set(QStringLiteral("users/%1/conversations/c_script_walk/messages/m000002").arg(uid),
              platform::cloud::CloudMap::fromJson(
                  Json{{"role", "assistant"},
                       {"text", "Here is a script for your reel."},
                       {"createdAt", at + 1},
                       {"blocks", Json::array({Json{{"type", "text"}, {"text", "Here is a script for your reel."}},
                                               Json{{"type", "record_video"},
                                                    {"scriptId", "script-walk"},
                                                    {"script", script.toStdString()},
                                                    {"title", "Spring menu reel"}}})}}));

    walk.click("railItem_2");
    ASSERT_TRUE(walk.wait("desktopAgentView"));
    platform::fireAndForget(NotificationService::instance().openAgentConversation(QStringLiteral("c_script_walk")),
                            QStringLiteral("[walk] open chat"));
    ASSERT_TRUE(walk.wait("script_card", 20s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QStringLiteral("Spring menu reel")); }, 10s)) << walk.screen().toStdString();
    walk.shot("r08-script-card");

    walk.click("script_card_text");
    QTest::keyClick(window, Qt::Key_End, Qt::ControlModifier);
    for (const QChar c : QStringLiteral(" Add the menu card.")) QTest::keyClick(window, c.toLatin1());
    ASSERT_TRUE(walk.waitFor([&] { return json::text(storedDoc("video_scripts/script-walk"), "script").endsWith(QStringLiteral(" Add the menu card.")); }, 10s))
        << "the edited script was not saved: " << storedDoc("video_scripts/script-walk").dump();
    walk.shot("r09-script-edited");
}

TEST(ReviewsWalk, APostDraftedSentForApprovalAndScheduled) {
    const QString home = TempHome::current()->path();
    ASSERT_TRUE(QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << "the walk starts from an empty home folder";

    ConfiguredModelEndpoint endpoint;
    DraftingModel model(endpoint.provider());
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("reviews.walk@example.com"));
    if (HasFatalFailure()) return;

    walk.click("railItem_2");
    ASSERT_TRUE(walk.wait("desktopAgentView"));
    walk.type("composer_field", QStringLiteral("Write a post about our spring menu"));
    walk.key(Qt::Key_Return);

    ASSERT_TRUE(walk.waitFor([&] { return !json::text(theDraft(), "id").isEmpty(); }, 40s))
        << "no draft stored; the model was told: " << model.toolResults.join(QStringLiteral(" || ")).toStdString();
    const QString id = json::text(theDraft(), "id");
    QQuickItem *card = walk.wait(QStringLiteral("post_draft_") + id, 20s);
    ASSERT_TRUE(card) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QString::fromLatin1(kCaption)); }, 10s));
    walk.shot("r01-draft-card");

    // The card follows the draft: a change made elsewhere shows in it.
    CloudAdmin(*AppCloud::db()).merge(QStringLiteral("users/%1/social_post_drafts/%2").arg(reviewsSignedInUid(), id),
                                      platform::cloud::CloudMap::fromJson(Json{{"content", std::string(kCaption) + "!"}}));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QString::fromLatin1(kCaption) + QStringLiteral("!")); }, 10s))
        << "the card did not follow the draft";

    walk.click("post_draft_send");
    ASSERT_TRUE(walk.waitFor([&] { return json::text(theDraft(), "status") == u"pending_approval"; }, 20s))
        << "the draft was not sent for approval: " << theDraft().dump();
    // Its review opens at once: the person can post from here without a trip to Activity.
    ASSERT_TRUE(walk.wait("socialPostApprovalSheet", 20s)) << "the review did not open: " << walk.screen().toStdString();
    walk.shot("r02a-review-from-the-card");
    walk.click("review_close");
    ASSERT_TRUE(walk.waitFor([&] { return !walk.find("socialPostApprovalSheet"); }, 10s)) << "the sheet did not close";
    ASSERT_TRUE(walk.wait("post_draft_approve", 20s)) << "the card does not wait for the approval";
    walk.shot("r02-waiting-for-approval");

    // "Approve in Activity" opens the board; the draft's review waits there, and its tile opens
    // the review sheet: caption, a second place to post, a time, and the approval.
    walk.click("post_draft_approve");
    ASSERT_TRUE(walk.wait("todayScreen", 20s)) << walk.screen().toStdString();
    // A review is a request: the board shows it as a request row, opened from its own button.
    QQuickItem *request = walk.wait(QStringLiteral("activityRequest_ar_post-review-") + id, 20s);
    ASSERT_TRUE(request) << walk.screen().toStdString();
    EXPECT_FALSE(walk.find("socialPostApprovalSheet")) << "the board opened with an item already open";
    walk.shot("r02b-activity-board");
    // Its "Review" button opens the review, and stays to open it again after the sheet closes.
    const auto reviewButton = [&]() -> QQuickItem * {
        for (const char *footer : {"request_row_footer_one", "request_row_footer_halves"})
            if (QQuickItem *f = walk.find(QString::fromLatin1(footer), walk.find(QStringLiteral("activityRequest_ar_post-review-") + id));
                f && f->isVisible())
                if (QQuickItem *b = walk.find(QStringLiteral("request_row_open"), f); b && b->isVisible() && b->isEnabled()) return b;
        return nullptr;
    };
    ASSERT_TRUE(walk.waitFor([&] { return reviewButton() != nullptr; }, 10s)) << walk.screen().toStdString();
    walk.click(reviewButton());
    ASSERT_TRUE(walk.wait("socialPostApprovalSheet", 20s)) << walk.screen().toStdString();
    walk.click("review_close");
    ASSERT_TRUE(walk.waitFor([&] { return !walk.find("socialPostApprovalSheet"); }, 10s)) << "the sheet did not close";
    ASSERT_TRUE(walk.waitFor([&] { return reviewButton() != nullptr; }, 10s)) << "the Review button went away; " << walk.screen().toStdString();
    walk.click(reviewButton());
    ASSERT_TRUE(walk.wait("socialPostApprovalSheet", 20s)) << walk.screen().toStdString();
    walk.type("review_caption", QStringLiteral(" Come by"));
    walk.click("review_platform_quarnhold");
    walk.shot("r03-review-sheet");
    walk.click("review_secondary");
    // On a month's last day tomorrow is in the next month: the grid shows it greyed, not to be
    // picked, until the picker moves on.
    const QDate tomorrow = QDate::currentDate().addDays(1);
    const QString dayName = QStringLiteral("postTimeDay_%1_%2_%3").arg(tomorrow.year()).arg(tomorrow.month()).arg(tomorrow.day());
    QQuickItem *day = nullptr;
    const auto usableDay = [&] {
        day = walk.find(dayName);
        return day && day->property("usable").toBool();
    };
    if (!walk.waitFor(usableDay, 3s)) {
        walk.click(walk.wait("postTimePickerNext"));
        ASSERT_TRUE(walk.waitFor(usableDay, 10s)) << walk.screen().toStdString();
    }
    walk.click(day);
    walk.click("postTimeSet");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QStringLiteral("Approve for ")); }, 10s)) << walk.screen().toStdString();
    walk.shot("r04-time-picked");
    walk.click("review_primary");

    ASSERT_TRUE(walk.waitFor([&] { return json::text(theDraft(), "status") == u"approved_scheduled"; }, 20s))
        << "the draft was not approved: " << theDraft().dump();
    const Json approved = theDraft();
    EXPECT_TRUE(json::text(approved, "content").endsWith(QStringLiteral(" Come by"))) << approved.dump();
    const Json *platforms = json::array(json::member(approved, "platforms"));
    ASSERT_TRUE(platforms);
    EXPECT_EQ(*platforms, (Json{"x", "quarnhold"}));
    EXPECT_TRUE(json::text(approved, "publish_at_utc").startsWith(tomorrow.toString(Qt::ISODate).left(4))) << approved.dump();
    ASSERT_TRUE(walk.waitFor([&] { return !walk.find("socialPostApprovalSheet"); }, 10s)) << "the sheet stayed open";
    walk.shot("r05-approved");

    // Its time comes (set here to a minute ago rather than waiting a day): this computer's server
    // publishes it, and its post is on the feed as the avatar's.
    {
        const QString when = platform::text::isoUtc(platform::Timestamp::fromMicros(platform::now().micros() - 60'000'000),
                                                    platform::text::IsoFraction::Millis);
        CloudAdmin(*AppCloud::db()).merge(QStringLiteral("users/%1/social_post_drafts/%2").arg(reviewsSignedInUid(), id),
                                          platform::cloud::CloudMap::fromJson(Json{{"publish_at_utc", when.toStdString()}}));
    }
    ASSERT_TRUE(walk.waitFor([&] { return !json::text(theDraft(), "feed_post_id").isEmpty(); }, 90s))
        << "the approved post did not go out at its time: " << theDraft().dump();
    {
        const QString feedPost = json::text(theDraft(), "feed_post_id");
        bool onFeed = false;
        for (const auto &[path, data] : CloudAdmin(*AppCloud::db()).dump(QStringLiteral("quarn_feed_posts")))
            if (path.section(u'/', -1) == feedPost) {
                const Json post = platform::cloud::toJson(data);
                onFeed = json::text(post, "sourceDraftId") == id && json::text(post, "content").endsWith(QStringLiteral(" Come by"));
            }
        EXPECT_TRUE(onFeed) << "no feed post " << feedPost.toStdString();
    }

    // A content idea, as the agent's planner would raise it: edited in its review sheet, then
    // handed to the generator.
    raiseEvent(QStringLiteral("idea-walk"),
               Json{{"status", "pending"},
                    {"reviewId", "idea-walk"},
                    {"widgetType", "content_suggestion"},
                    {"title", "A post idea"},
                    {"widgetConfig",
                     {{"format", "text"},
                      {"contentTitle", "Spring menu teaser"},
                      {"hook", "Three new dishes, one sunny terrace"},
                      {"angle", "What is new on the spring menu"},
                      {"caption", "Our spring menu is here."},
                      {"hashtags", {"spring", "menu"}},
                      {"platforms", {"x", "quarnhold"}}}}});
    bool generated = false;
    ApprovalSheetRouting::Callbacks ideaCallbacks;
    ideaCallbacks.onGenerate = [&generated] { generated = true; };
    openReview(walk, QStringLiteral("idea-walk"), std::move(ideaCallbacks));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(walk.wait("reviewIdeaSheet", 20s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QStringLiteral("Draft post")); }, 10s));
    walk.type("idea_field_caption", QStringLiteral(" Come taste it."));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QStringLiteral("Saved")); }, 10s)) << walk.screen().toStdString();
    walk.shot("r06-idea-sheet");
    const Json idea = storedEvent(QStringLiteral("idea-walk"));
    EXPECT_TRUE(json::text(*json::member(idea, "widgetConfig"), "caption").endsWith(QStringLiteral(" Come taste it."))) << idea.dump();
    EXPECT_EQ(json::text(*json::path(idea, {"widgetConfig", "original"}), "caption"), QStringLiteral("Our spring menu is here."));
    walk.click("idea_generate");
    ASSERT_TRUE(walk.waitFor([&] { return generated && !walk.find("reviewIdeaSheet"); }, 10s)) << "the idea sheet did not hand over";

    // An interaction with another account, which the person turns down.
    raiseEvent(QStringLiteral("interaction-walk"),
               Json{{"status", "pending"},
                    {"reviewId", "interaction-walk"},
                    {"widgetType", "interaction_approval"},
                    {"title", "Comment on Kai's post"},
                    {"avatarName", "Nova"},
                    {"description", "Love this view!"},
                    {"widgetConfig",
                     {{"interaction_type", "comment"},
                      {"platform", "instagram"},
                      {"target_avatar_id", "kai"},
                      {"target_avatar_name", "Kai"},
                      {"target_post_url", "https://www.instagram.com/p/abc/"},
                      {"post_content_preview", "Sunset over the harbour"},
                      {"reason", "Kai often shares our posts."}}}});
    openReview(walk, QStringLiteral("interaction-walk"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(walk.wait("interactionApprovalSheet", 20s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QStringLiteral("Review Comment")); }, 10s));
    walk.shot("r07-interaction-sheet");
    walk.click("interaction_reject");
    ASSERT_TRUE(walk.waitFor([&] { return !walk.find("interactionApprovalSheet"); }, 20s))
        << "the interaction sheet stayed open: " << walk.screen().toStdString();
    EXPECT_NE(json::text(storedEvent(QStringLiteral("interaction-walk")), "status"), QStringLiteral("pending"));

    editTheScriptCard(walk, app.window);
}

}  // namespace
