/*
 * Checks the card that shows a social post draft, together with the colours and shadows of its
 * card kit. The rule tests feed plain JSON and status values to static functions and compare the
 * words, tones and lines that come back. The fixture tests write drafts into a test cloud, let the
 * card follow them, and record its saves, approval requests, opened sheets and toasts through
 * hooks. Between them they cover the path from a local edit through saving and asking for approval
 * to opening the review, and what stored changes do to the card meanwhile. Cloud changes reach the
 * card once settle() has run.
 */
#include <gtest/gtest.h>
#include <QDateTime>
#include "services/loops/model/post_review.h"

#include "platform/registry/registry.h"

#include "features/agent_chat/turn/cards/post_draft_card.h"
#include "platform/prefs/prefs.h"
#include "services/activity/action_required_service.h"
#include "services/requests/action_required_item.h"
#include "signed_in_cloud.h"

using namespace qh;
using qh::test::runTask;

namespace {

TEST(PostDraftCardRules, StateWordsLabelsAndText) {
    struct State {
        const char *status;
        const char *word;
    };
    // Statuses are matched without regard to case or outer spaces, and several stored spellings
    // share one word: " Published " becomes posted and POSTING_ON_DEVICE becomes posting. A draft
    // or an empty status gives an empty word, which is shown as Draft.
    const State states[] = {{" Published ", "posted"},  {"POSTING_ON_DEVICE", "posting"}, {"partially_posted", "partial"},
                            {"error", "failed"},        {"approved", "scheduled"},        {"awaiting_approval", "approval"},
                            {" Cancelled ", "cancelled"}, {"draft", ""},            {"", ""}};
    for (const State &s : states) EXPECT_EQ(PostDraftCard::recordState(s.status), s.word) << s.status;

    // Three spellings of one platform collapse into a single name, so the label is X and not X + X
    // + X.
    EXPECT_EQ(PostDraftCard::platformLabel({"x", "X ", "twitter"}), "X");
    // Names are trimmed and given their proper capitals, and the blank entry adds no trailing plus
    // sign.
    EXPECT_EQ(PostDraftCard::platformLabel({" Mastodon ", "linkedin", ""}), "Mastodon + LinkedIn");
    EXPECT_EQ(PostDraftCard::platformLabel({}), "");

    // Keys are tried in turn. Blank content and a body that is not a string are passed over, and
    // the caption comes back with its own spaces, since trimming only decides whether a text is
    // blank.
    EXPECT_EQ(PostDraftCard::textOf(Json{{"content", "  "}, {"body", 5}, {"caption", " Hi "}}), " Hi ");
    EXPECT_EQ(PostDraftCard::textOf(Json{{"description", ""}}), "");
    // Reduces text to bare words for comparison: Markdown marks, curly quotes and the link target
    // go, line breaks become one space, and letters are lower-cased.
    EXPECT_EQ(PostDraftCard::normalise(QString::fromUtf8("**Big** “news”\n\n> [here](x)")), "big news here x");
    EXPECT_EQ(PostDraftCard::stubLineFor({"x"}), "X post · updated below");
    EXPECT_EQ(PostDraftCard::stubLineFor({}), "Post · updated below");
}

TEST(PostDraftCardRules, OutcomeLines) {
    // A value that is not a link does not show that X went out. With no platform known to be
    // posted, the line names none.
    EXPECT_EQ(PostDraftCard::outcomeLine(Json{{"status", "partial"},
                                              {"platforms", {"x", "quarnhold"}},
                                              {"postUrlsByPlatform", {{"X", "not a link"}}}}),
              "Not posted to every platform. Try again to post only that one.");
    // The one link accounts for x, so the two platforms left over are named. The link keys are
    // compared with the platform list to find what is missing.
    EXPECT_EQ(PostDraftCard::outcomeLine(Json{{"status", "partial"}, {"platforms", {"x", "linkedin", "reddit"}}, {"postUrlsByPlatform", {{"x", "https://x/1"}}}}),
              "Not posted to LinkedIn, Reddit. Try again to post only those.");
    EXPECT_EQ(PostDraftCard::outcomeLine(Json{{"status", "failed"}, {"platforms", {"linkedin", "x"}}}),
              "It didn't go out on LinkedIn, X. Check you're signed in there in BrowserOS, then send it for approval again.");
    // A request for the person's help replaces the general posting line, and is trimmed.
    EXPECT_EQ(PostDraftCard::outcomeLine(Json{{"status", "posting"}, {"needs_you", " Sign in to X "}}), "Sign in to X");
    EXPECT_EQ(PostDraftCard::outcomeLine(Json{{"status", "posting"}}),
              "Going out from your computer's browser. Keep the Quarnhold desktop app open.");
    EXPECT_EQ(PostDraftCard::outcomeLine(Json{{"status", "approved"}}), "");

    // A post with its time says when it goes out, also while it waits for a yes; a past time says nothing.
    const std::string later = "2099-03-03T12:00:00Z";
    // The expected time comes from the same formatter the card's line is compared with, so the
    // clock part need not be spelled out here; only the date is checked as a literal.
    const QString when = PostReview::formatPostTime(QDateTime::fromString("2099-03-03T12:00:00Z", Qt::ISODate));
    EXPECT_TRUE(when.startsWith("Tue 3 Mar 2099, ")) << when.toStdString();
    EXPECT_EQ(PostDraftCard::outcomeLine(Json{{"status", "pending_approval"}, {"publish_at_utc", later}}),
              "Goes out " + when + " once you approve it.");
    EXPECT_EQ(PostDraftCard::outcomeLine(Json{{"status", "scheduled"}, {"publish_at_utc", later}}), "Goes out " + when + ".");
    EXPECT_EQ(PostDraftCard::outcomeLine(Json{{"status", "scheduled"}, {"publish_at_utc", "2001-03-03T12:00:00Z"}}), "");
}

TEST(PostDraftCardRules, StatusWordAndTone) {
    using S = PostDraftCard::Status;
    struct Case {
        S status;
        const char *word;
        const char *tone;
    };
    // After the state, the flags mean saving, edited and saved. The rows fix which one wins:
    // posted and partial beat the flags, then saving, edited and saved beat the plain state. So an
    // approval draft with unsaved text reads Edited, while a partly posted one keeps its error
    // tone.
    const Case cases[] = {
        {S{"posted", true, true, true}, "Posted", "edited"},
        {S{"partial", false, true, false}, "Partly posted", "error"},
        {S{"approval", true, false, false}, "Saving…", "muted"},
        {S{"approval", false, true, false}, "Edited", "edited"},
        {S{"approval", false, false, true}, "Saved", "done"},
        {S{"scheduled", false, false, false}, "Scheduled", "done"},
        {S{"approval", false, false, false}, "Waiting for approval", "waiting"},
        {S{"posting", false, false, false}, "Posting…", "waiting"},
        {S{"failed", false, false, false}, "Not posted", "error"},
        {S{"cancelled", false, false, false}, "Cancelled", "muted"},
        {S{"", false, false, false}, "Draft", "muted"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PostDraftCard::statusWordFor(c.status), QString::fromUtf8(c.word));
        EXPECT_EQ(PostDraftCard::toneFor(c.status), c.tone) << c.word;
    }
}

class PostDraftCardTest : public test::SignedInCloudTest {
protected:
    void SetUp() override { signIn("ada"); }

    // Builds a started card with recording hooks. The hooks and initial values are set before
    // start(), and settle() lets the first cloud read arrive, so a test sees the stored draft at
    // once. The hooks capture this, so the card must not outlive the fixture.
    std::unique_ptr<PostDraftCard> card(const QString &id, QStringList platforms, const QString &caption) {
        auto c = std::make_unique<PostDraftCard>();
        PostDraftCard::Hooks hooks;
        hooks.save = [this](QString text, QString draftId, QStringList, QString) -> QCoro::Task<bool> {
            // Recorded before the answer is given, so a failed save shows up in the list as well.
            saves << draftId + "|" + text;
            co_return saveOk;
        };
        hooks.requestApproval = [this](QString draftId) -> QCoro::Task<std::optional<QString>> {
            requests << draftId;
            // A review comes into being only if the request succeeded and the test asked for one;
            // otherwise the card finds nothing to open.
            if (!requestMessage && reviewOnRequest) pendingFor << draftId;  // the server made its review
            co_return requestMessage;
        };
        // With storedReviews on, the hook stays unset and the card uses its own lookup. The flag
        // is read here, so it must be set before card() is called.
        if (!storedReviews)
            hooks.pendingReview = [this](QString draftId) -> QCoro::Task<std::optional<ActionRequiredItem>> {
                if (!pendingFor.contains(draftId)) co_return std::nullopt;
                co_return ActionRequiredItem::fromJson(Json{{"eventId", "ev-" + draftId.toStdString()}, {"reviewId", draftId.toStdString()}});
            };
        hooks.openSheet = [this](ActionRequiredItem item) -> QCoro::Task<> {
            sheets << item.eventId;
            co_return;
        };
        hooks.toast = [this](QString text) { toasts << text; };
        c->setHooks(hooks);
        c->setDraftId(id);
        c->setPlatforms(std::move(platforms));
        c->setCaption(caption);
        c->start();
        settle();
        return c;
    }

    QStringList saves, requests, sheets, toasts, pendingFor;
    bool saveOk = true;
    // Empty means the request went through; a value is the failure message, which the card shows
    // as it stands.
    std::optional<QString> requestMessage;
    bool reviewOnRequest = false;
    // The card looks its review up itself: the stored events and the cached list.
    bool storedReviews = false;
};

TEST_F(PostDraftCardTest, FollowsTheDraftWithoutOverwritingAnEdit) {
    admin.set("users/ada/social_post_drafts/draft-1",
              platform::cloud::CloudMap::fromJson(Json{{"content", "From the agent"}, {"status", "pending_approval"}, {"platforms", {"linkedin"}}}));
    // The platform and caption passed in differ from the stored draft on purpose: the stored
    // values must win.
    auto c = card("draft-1", {"x"}, "Event caption");
    EXPECT_EQ(c->text(), "From the agent");
    EXPECT_EQ(c->headerTitle(), "LinkedIn post");
    EXPECT_EQ(c->statusWord(), "Waiting for approval");
    EXPECT_TRUE(c->offersApproveInActivity());

    // Unsaved words withdraw the offer to approve, because the stored text would be approved and
    // not the one on screen.
    c->setText("My words");
    EXPECT_EQ(c->statusWord(), "Edited");
    EXPECT_FALSE(c->offersApproveInActivity());
    // The merge changes only the content, so the status stays pending while the agent's text
    // competes with the edit.
    admin.merge("users/ada/social_post_drafts/draft-1", platform::cloud::CloudMap::fromJson(Json{{"content", "Agent revised"}}));
    settle();
    EXPECT_EQ(c->text(), "My words");
    EXPECT_TRUE(c->dirty());

    // The card still holds the unsaved edit, yet a published draft reads Posted. This is the first
    // row of the status table reached through the cloud.
    admin.merge("users/ada/social_post_drafts/draft-1",
                platform::cloud::CloudMap::fromJson(Json{{"status", "Published"}, {"postUrlsByPlatform", {{"linkedin", "https://l/1"}}}}));
    settle();
    EXPECT_TRUE(c->posted());
    EXPECT_EQ(c->statusWord(), "Posted");
    ASSERT_EQ(c->postLinks().size(), 1);
    EXPECT_EQ(c->postLinks()[0].toMap().value("label").toString(), "LinkedIn");
}

// Cancelled on the calendar (or by the agent), the card says so and offers nothing more, as
// the calendar does; the model reads the same state.
TEST_F(PostDraftCardTest, ADraftTakenOffTheCalendarIsCancelledHereToo) {
    admin.set("users/ada/social_post_drafts/draft-2",
              platform::cloud::CloudMap::fromJson(Json{{"content", "Soon"}, {"status", "pending_approval"}, {"platforms", {"x"}}}));
    auto c = card("draft-2", {"x"}, "Soon");
    // Shows that the offer was there before the cancellation, so its absence below is due to the
    // new status.
    ASSERT_TRUE(c->offersApproveInActivity());
    admin.merge("users/ada/social_post_drafts/draft-2", platform::cloud::CloudMap::fromJson(Json{{"status", "cancelled"}}));
    settle();
    EXPECT_EQ(c->statusWord(), "Cancelled");
    EXPECT_TRUE(c->closed()) << "no field to edit, no Post or schedule";
    EXPECT_FALSE(c->offersApproveInActivity());
    EXPECT_FALSE(c->posted());
}

TEST_F(PostDraftCardTest, SaveAndSendForApproval) {
    auto c = card("draft-2", {"x"}, "Hello");
    EXPECT_FALSE(c->dirty());
    EXPECT_TRUE(c->counterVisible());
    // The counter counts what a reader sees as one character. The thumb and its skin tone are two
    // code points and four UTF-16 units, but add one: 280 + 1 = 281, where QString::size() would
    // give 284.
    c->setText(QString(280, QLatin1Char('a')) + QString::fromUtf8("👍🏽"));
    EXPECT_EQ(c->counterText(), "281/280");
    EXPECT_TRUE(c->counterOver());

    // After a failed save the text still counts as edited, so it can be saved again.
    saveOk = false;
    runTask(c->saveNow());
    EXPECT_EQ(toasts.last(), "Couldn't save. Check your connection and try again.");
    EXPECT_EQ(c->statusWord(), "Edited");

    // Sending saves first, whatever the save's outcome, then asks for approval.
    saveOk = true;
    // The outer spaces are dropped in what gets saved.
    c->setText(" Fresh ");
    runTask(c->sendForApprovalNow());
    EXPECT_EQ(saves.last(), "draft-2|Fresh");
    EXPECT_EQ(requests, QStringList{"draft-2"});
    EXPECT_EQ(toasts.last(), "Sent for approval. Approve it in Activity.") << "no review to open yet";
    EXPECT_EQ(c->statusWord(), "Saved");

    // The save is fine this time but the request is refused, so the returned message is shown and
    // no sheet opens.
    requestMessage = "Sign in again, then try once more.";
    runTask(c->sendForApprovalNow());
    EXPECT_EQ(toasts.last(), "Sign in again, then try once more.");
    EXPECT_TRUE(sheets.isEmpty());

    // The review the request made opens at once: the person posts from there, not from Activity.
    requestMessage.reset();
    reviewOnRequest = true;
    // Counts the toasts so far. Opening the review replaces the sent message, so the number must
    // stay the same.
    const qsizetype said = toasts.size();
    runTask(c->sendForApprovalNow());
    EXPECT_EQ(requests.size(), 3);
    EXPECT_EQ(sheets, QStringList{"ev-draft-2"});
    EXPECT_EQ(toasts.size(), said);

    // A review already waiting opens its sheet without asking again.
    runTask(c->sendForApprovalNow());
    EXPECT_EQ(sheets, (QStringList{"ev-draft-2", "ev-draft-2"}));
    EXPECT_EQ(requests.size(), 3);
}

// A review answered here stays in the cached list as pending until the next fetch; the stored
// one says it was answered, so the card asks for a new review and opens that one.
TEST_F(PostDraftCardTest, AnAnsweredReviewIsNotOpenedAgainFromTheCache) {
    // One review is used in three roles: cached as pending, stored as approved, and later stored
    // as pending again under the same id.
    const Json review = {{"eventId", "post-review-draft-9"}, {"reviewId", "draft-9"}, {"status", "pending"}, {"widgetType", "approval"}};
    platform::prefs::Prefs::instance().setString(ActionRequiredService::pendingCacheKey("ada"),
                                                 QString::fromStdString(Json::array({review}).dump()));
    Json answered = review;
    answered["status"] = "approved";
    admin.set("users/ada/action_required_events/post-review-draft-9", platform::cloud::CloudMap::fromJson(answered));
    admin.set("users/ada/social_post_drafts/draft-9",
              platform::cloud::CloudMap::fromJson(Json{{"content", "Evening lights"}, {"status", "approved"}}));
    // Must come before card(), which decides there whether the lookup hook is set.
    storedReviews = true;
    auto c = card("draft-9", {"quarnhold"}, "Evening lights");
    // The cache says pending and the stored event says approved. The stored one decides, so a
    // request goes out, and as it is still answered after that, no sheet opens.
    runTask(c->sendForApprovalNow());
    EXPECT_EQ(requests, QStringList{"draft-9"}) << "asked for a new review";
    EXPECT_TRUE(sheets.isEmpty()) << "the answered one is not opened";

    // The server raised the new review under the same id: that one opens.
    admin.set("users/ada/action_required_events/post-review-draft-9", platform::cloud::CloudMap::fromJson(review));
    runTask(c->sendForApprovalNow());
    EXPECT_EQ(sheets, QStringList{"post-review-draft-9"});
    EXPECT_EQ(requests.size(), 1) << "a waiting review opens without asking again";
}

TEST_F(PostDraftCardTest, ApproveInActivityOpensTheBoardAndNothingElse) {
    admin.set("users/ada/social_post_drafts/draft-3",
              platform::cloud::CloudMap::fromJson(Json{{"content", "Ready"}, {"status", "pending_approval"}}));
    auto c = card("draft-3", {"x"}, "Ready");
    // A review is waiting that could be opened, so the empty sheet list at the end shows that this
    // button goes to the board instead.
    pendingFor << "draft-3";
    ASSERT_TRUE(c->offersApproveInActivity());
    c->approveInActivity();  // no board registered: nothing opens, nothing is sent
    int opened = 0;
    auto board = std::make_shared<PostDraftCard::ActivityBoard>();
    board->open = [&opened] { ++opened; };
    platform::Registry::instance().put(board, {.permanent = true});
    c->approveInActivity();
    settle();
    // The registry is shared by the whole process and the board's callback refers to a local
    // counter, so the board is taken out before the test ends.
    platform::Registry::instance().remove<PostDraftCard::ActivityBoard>({}, true);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(saves.isEmpty());
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_TRUE(sheets.isEmpty());
}

}  // namespace

#include "features/agent_chat/turn/cards/zq_card_kit.h"

namespace {

TEST(ZqCardKitRules, TonesAndButtonSurfaces) {
    const QColor accent(0xD4, 0x78, 0x9C);
    // The edited tone follows the accent, while the other tones keep fixed colours whatever the
    // accent is.
    EXPECT_EQ(qh::ZqCardKit::toneColor("edited", true, accent), accent);
    EXPECT_EQ(qh::ZqCardKit::toneColor("done", false, accent), QColor(0x5F, 0xD0, 0x7A));
    EXPECT_EQ(qh::ZqCardKit::toneColor("waiting", false, accent), QColor(0xF4, 0xC2, 0x6B));
    EXPECT_EQ(qh::ZqCardKit::toneColor("error", true, accent), QColor(0xFF, 0x8A, 0x8A));
    EXPECT_EQ(qh::ZqCardKit::toneColor("muted", true, accent), QColor(0x6B, 0x6B, 0x6B));
    // Only an enabled primary button casts the accent shadow.
    const QVariantMap shadow = qh::ZqCardKit::buttonShadow(true, true, accent);
    EXPECT_EQ(shadow.value("blur").toInt(), 12);
    EXPECT_EQ(shadow.value("y").toInt(), 4);
    // Alpha is stored as a whole-number step, so 0.26 may come back slightly off and is compared
    // with a tolerance.
    EXPECT_NEAR(shadow.value("color").value<QColor>().alphaF(), 0.26, 0.01);
    // rgb() leaves the alpha out, so this compares the hue of the shadow with the accent in spite
    // of its transparency.
    EXPECT_EQ(shadow.value("color").value<QColor>().rgb(), accent.rgb());
    // A blur of 0 stands for no shadow. Each of the two flags is turned off in turn, and either is
    // enough to remove it.
    EXPECT_EQ(qh::ZqCardKit::buttonShadow(true, false, accent).value("blur").toInt(), 0);
    EXPECT_EQ(qh::ZqCardKit::buttonShadow(false, true, accent).value("blur").toInt(), 0);
    // In this theme the muted tone is see-through: 179 of 255 is about 70 %.
    EXPECT_EQ(qh::ZqCardKit::toneColor("muted", false, accent).alpha(), 179);
    // Busy wins over a missing action; no action dims to 45 %.
    EXPECT_DOUBLE_EQ(qh::ZqCardKit::buttonOpacity(true, false), 0.6);
    EXPECT_DOUBLE_EQ(qh::ZqCardKit::buttonOpacity(false, false), 0.45);
    EXPECT_DOUBLE_EQ(qh::ZqCardKit::buttonOpacity(false, true), 1.0);
    EXPECT_EQ(qh::ZqCardKit::buttonFill("primary", true, accent), accent);
    // An alpha of 0 means that a quiet button draws no fill at all.
    EXPECT_EQ(qh::ZqCardKit::buttonFill("quiet", true, accent).alpha(), 0);
    EXPECT_EQ(qh::ZqCardKit::buttonFill("plain", true, accent), QColor(0x0F, 0x17, 0x2A, 0x0A));
    // The card box: a faint navy shadow in light, a deeper black one lower down in dark.
    const QVariantMap lightCard = qh::ZqCardKit::cardShadow(true), darkCard = qh::ZqCardKit::cardShadow(false);
    // Alpha is out of 255, so 15 is about 6 % here and the 41 below is about 16 %.
    EXPECT_EQ(lightCard.value("color").value<QColor>(), QColor(0x0F, 0x17, 0x2A, 15));
    // Offset and blur are compared as a pair, so a failure prints both values.
    EXPECT_EQ(QList<int>({lightCard.value("y").toInt(), lightCard.value("blur").toInt()}), QList<int>({6, 18}));
    EXPECT_EQ(darkCard.value("color").value<QColor>(), QColor(0, 0, 0, 41));
    EXPECT_EQ(QList<int>({darkCard.value("y").toInt(), darkCard.value("blur").toInt()}), QList<int>({10, 28}));
}

}  // namespace
