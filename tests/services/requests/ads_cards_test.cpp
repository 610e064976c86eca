/*
 * Checks how AdsCards reads a tool result that waits on a card, and the card's stored document.
 * waitingResult() feeds waits(), which decides whether the step holds, and yesOf(), which picks
 * the words of the yes button; stateOf() reduces the document to one state word, and outcome()
 * joins result, document and wait reason into the Json handed back. The fixture tests run
 * AdsCards::event on a CloudDb under the temporary home, which has to be registered with AppCloud
 * before a subscription opens. Its deliveries arrive through the event loop, so those tests wait
 * or drain before they count.
 */
#include <gtest/gtest.h>
#include <vector>

#include "base/cloud/app_cloud.h"
#include "cloud_admin.h"
#include "platform/cloud/db/cloud_db.h"
#include "run_task.h"
#include "services/requests/ads_cards.h"
#include "temp_home.h"

using namespace qh;
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;

namespace {

// Sixteen lower-case hex digits follow the prefix, inside the 8 to 40 that CardIds accepts, so
// this passes as a valid id wherever it is used.
const std::string kCard = "ads_0123456789abcdef";

// The spaces around card_id and "Launch" matter: outcome() and fromToolResult() must give back
// plain kCard, and yesOf() plain "Launch", so removing the padding would leave the trimming
// untested. The value is built anew on each call, so a test can change or erase a key without
// disturbing the others.
Json waitingResult() {
    return Json{{"success", true},
                {"waiting_for_approval", true},
                {"card_id", " " + kCard + " "},
                {"title", "Boost your post?"},
                {"card", {{"approval", {{"yes", " Launch "}}}}},
                {"action", "promote_media"},
                {"avatar_id", "av1"},
                {"platform", "linkedin"}};
}

// A missing message reads as an empty string, so the comparison fails with readable text instead
// of an exception.
std::string msg(const Json &out) { return out.value("message", std::string()); }

// The whole text has to match once outer white space is dropped: "  ads_0123abcd\n" passes, while
// "ads_0123abcd x" fails because the extra text is inside. The rows with 40 and 41 digits mark the
// upper limit, and those with 8 and 7 the lower one.
TEST(AdsCardsTest, CardIds) {
    const std::pair<QString, bool> cases[] = {
        {"ads_0123abcd", true},
        {"ads_" + QString(40, 'f'), true},
        {"ads_" + QString(41, 'f'), false},
        {"ads_0123abc", false},   // seven digits
        {"ads_0123ABCD", false},  // upper case
        {"ADS_0123abcd", false},
        {"  ads_0123abcd\n", true},
        {"ads_0123abcd x", false},
        {"ads_0123abcg", false},
        {"sp_0123abcd", false},
        {"", false},
    };
    for (const auto &[text, expected] : cases) EXPECT_EQ(AdsCards::isCardId(text), expected) << text.toStdString();
    // The Json form accepts a matching string; null and a number are refused without throwing,
    // even a number with eight digits.
    EXPECT_FALSE(AdsCards::isCardId(Json()));
    EXPECT_FALSE(AdsCards::isCardId(Json(12345678)));
    EXPECT_TRUE(AdsCards::isCardId(Json(kCard)));
}

TEST(AdsCardsTest, WaitsAndYes) {
    EXPECT_TRUE(AdsCards::waits(waitingResult()));
    Json notWaiting = waitingResult();
    notWaiting["waiting_for_approval"] = "true";  // only a real true holds the step
    EXPECT_FALSE(AdsCards::waits(notWaiting));
    // The flag is still a real true here, so this shows that the flag alone does not hold the
    // step: the id must also be an ads card's.
    Json otherCard = waitingResult();
    otherCard["card_id"] = "sp_0123456789";
    EXPECT_FALSE(AdsCards::waits(otherCard));
    EXPECT_FALSE(AdsCards::waits(Json()));

    EXPECT_EQ(AdsCards::yesOf(waitingResult()), "Launch");
    // The label falls back to "Create" when the card is missing, when its yes is blank after
    // trimming, and when card is a string rather than an object. The last case guards against
    // indexing into a value that has no keys.
    for (const Json &r : {Json::object(), Json{{"card", {{"approval", {{"yes", "  "}}}}}}, Json{{"card", "x"}}})
        EXPECT_EQ(AdsCards::yesOf(r), "Create") << r.dump();
}

// The rows fix an order of precedence. A finished adsState comes first, so rejected with " done "
// is "done"; then the person's response, so expired with "no" is "declined" and not "lapsed"; then
// status. Changing that order changes what the model is told about a card. Status is matched
// without regard to case or outer spaces, and a document that is absent, empty or pending counts
// as waiting.
TEST(AdsCardsTest, StateOfTheCardDocument) {
    const std::pair<std::optional<Json>, const char *> cases[] = {
        {std::nullopt, "waiting"},
        {Json::object(), "waiting"},
        {Json{{"status", "pending"}}, "waiting"},
        {Json{{"status", " Approved "}}, "running"},
        {Json{{"status", "pending"}, {"widgetResponse", {{"value", "once"}}}}, "running"},
        {Json{{"status", "expired"}, {"widget_response", "no"}}, "declined"},
        {Json{{"status", "DECLINED"}}, "declined"},
        {Json{{"status", "rejected"}}, "declined"},
        {Json{{"status", "expired"}}, "lapsed"},
        {Json{{"status", "rejected"}, {"adsState", " done "}}, "done"},
        {Json{{"status", "approved"}, {"adsState", "failed"}}, "failed"},
        {Json{{"status", "approved"}, {"adsState", "working"}}, "running"},
        // widgetResponse wins over the snake-case key when both are there.
        {Json{{"widgetResponse", "once"}, {"widget_response", "no"}}, "running"},
    };
    for (const auto &[doc, expected] : cases)
        EXPECT_EQ(AdsCards::stateOf(doc), QString::fromLatin1(expected)) << (doc ? doc->dump() : "none");
}

TEST(AdsCardsTest, DoneCardGivesCampaignsAndTheNextCall) {
    // The rows mix usable and unusable entries. The blank campaign_id and the plain string are
    // skipped, the number 555 becomes the text "555", and its empty budget_display gives no budget
    // key. That leaves 555 and 556, and 555, whose label says the post is not in it yet, supplies
    // the top-level campaign_id and the one in the message.
    const Json doc{{"status", "approved"},
                   {"adsState", "done"},
                   {"adsResult", "  Campaign made, paused. "},
                   {"adsCard",
                    {{"rows",
                      {{{"campaign_id", "  "}, {"name", "skipped"}},
                       "not a row",
                       {{"campaign_id", 555}, {"name", " Spring "}, {"status_label", "Paused · post not in it yet"},
                        {"budget_display", ""}},
                       {{"campaign_id", "556"}, {"status_label", "Active"}, {"budget_display", "$5/day"}}}}}},
                   {"adsSteps", {{"tool", "linkedin_sponsor_browser"}}}};
    const Json out = AdsCards::outcome(waitingResult(), doc, "");
    // From the tool result, action, avatar_id, platform and the trimmed card_id are carried over;
    // title, card and waiting_for_approval are not, so the answer no longer looks like a step that
    // waits.
    const Json expected{
        {"action", "promote_media"},
        {"avatar_id", "av1"},
        {"platform", "linkedin"},
        {"card_id", kCard},
        {"success", true},
        {"done", true},
        {"approved_by_card", kCard},
        {"summary", "Campaign made, paused."},
        {"campaigns",
         {{{"campaign_id", "555"}, {"name", "Spring"}, {"status", "Paused · post not in it yet"}},
          {{"campaign_id", "556"}, {"status", "Active"}, {"budget", "$5/day"}}}},
        {"campaign_id", "555"},
        {"browser_steps", {{"tool", "linkedin_sponsor_browser"}}},
        {"message",
         "They tapped \"Launch\" on the card in this chat and it is done: Campaign made, paused. Their post is not in it "
         "yet: carry on now with ads_management confirm_personal_post {\"campaign_id\": \"555\"} (platform linkedin), which "
         "gives the browser steps, then run them. Do not call the same create again. Ids are for your calls only: never "
         "show them to the person."}};
    EXPECT_EQ(out, expected) << out.dump(2);
    EXPECT_EQ(out.dump(), expected.dump()) << "keys keep their order";

    // With a next step from the server the model is not told what to call.
    Json withNext = doc;
    // The rows still say the post is not in the campaign, yet the confirm_personal_post sentence
    // must disappear: the server's step takes its place, trimmed, under next_step. Keeping both
    // would give the model two instructions for the same work.
    withNext["adsNext"] = " Run the browser steps. ";
    const Json next = AdsCards::outcome(waitingResult(), withNext, "");
    EXPECT_EQ(next.value("next_step", ""), "Run the browser steps.");
    EXPECT_EQ(msg(next), "They tapped \"Launch\" on the card in this chat and it is done: Campaign made, paused. Do not call "
                         "the same create again. Ids are for your calls only: never show them to the person.");

    // Nothing left to do: one short line for the person.
    const Json plain = AdsCards::outcome(Json{{"card_id", kCard}}, Json{{"adsState", "done"}}, "");
    // Keys with no source stay out altogether: without adsResult or adsCard there is no summary,
    // campaigns or campaign_id, rather than empty ones. The button name is "Create" because this
    // result carries no card.
    EXPECT_EQ(plain, (Json{{"card_id", kCard},
                           {"success", true},
                           {"done", true},
                           {"approved_by_card", kCard},
                           {"message", "They tapped \"Create\" on the card in this chat and it is done. Tell them in one "
                                       "short line; the card already shows it, so do not repeat its numbers. Do not call "
                                       "the same create again. Ids are for your calls only: never show them to the "
                                       "person."}}));
}

TEST(AdsCardsTest, OtherStatesAndTheirWords) {
    // The null platform must vanish from the outcome, which is why base holds card_id alone.
    const Json result{{"card_id", kCard}, {"platform", nullptr}};
    const Json base{{"card_id", kCard}};
    // The added keys are laid over base to form the expected outcome, so a row lists just what its
    // state contributes.
    struct Case {
        std::optional<Json> doc;
        QString reason;
        Json added;
    };
    // The wait reason changes the words only while the card is unanswered: "message" says they
    // wrote instead of tapping, "timeout" says the card is still there. An approved card that
    // times out is reported as running with success true, so the model does not call again. A
    // failure adds its trimmed adsError after a colon, or ends with a full stop when there is
    // none.
    const Case cases[] = {
        {Json{{"adsState", "failed"}, {"adsError", " Budget too low "}},
         "",
         {{"success", false},
          {"approved_by_card", kCard},
          {"error", "They tapped \"Create\", but it did not go through: Budget too low"}}},
        {Json{{"adsState", "failed"}},
         "",
         {{"success", false}, {"approved_by_card", kCard}, {"error", "They tapped \"Create\", but it did not go through."}}},
        {Json{{"status", "approved"}},
         "timeout",
         {{"success", true},
          {"approved", true},
          {"running", true},
          {"message", "They tapped \"Create\" and it is being done now; the card in this chat shows it when it is finished. "
                      "Do not call it again."}}},
        {Json{{"status", "rejected"}},
         "",
         {{"success", true},
          {"declined", true},
          {"message",
           "They tapped Not now on the card, so nothing was made or changed. Do not ask again unless they bring it up."}}},
        {Json{{"status", "expired"}},
         "",
         {{"success", false}, {"error", "The card lapsed before it was answered, so nothing was made or changed."}}},
        {std::nullopt,
         "message",
         {{"success", true},
          {"still_waiting_for_tap", true},
          {"message", "They wrote to you instead of tapping the card: read what they said. The card is still in this chat; "
                      "do not raise another one for the same thing."}}},
        {Json{{"status", "pending"}},
         "timeout",
         {{"success", true},
          {"still_waiting_for_tap", true},
          {"message", "The card is still waiting in this chat. Tell them in one short line that it is there for their tap, "
                      "and that you carry on when they tell you to. Do not call again and do not start an Activity card or "
                      "a question of your own for it."}}},
    };
    for (const Case &c : cases) {
        Json expected = base;
        expected.update(c.added);
        EXPECT_EQ(AdsCards::outcome(result, c.doc, c.reason), expected) << (c.doc ? c.doc->dump() : "none");
    }
}

// Registers the database with AppCloud for the length of one test. The destructor body runs before
// the members are destroyed, so AppCloud lets go of the pointer while db is still alive.
class AdsCardEventTest : public ::testing::Test {
protected:
    platform::cloud::CloudDb db{test::TempHome::current()->path() + QStringLiteral("/clouddb")};
    // Declared after db because it is built from it; members are built in this order and destroyed
    // in reverse.
    test::CloudAdmin admin{db};
    AdsCardEventTest() { AppCloud::setDb(&db); }
    ~AdsCardEventTest() override { AppCloud::setDb(nullptr); }
};

TEST_F(AdsCardEventTest, FollowsTheDocumentUntilCancelled) {
    const QString card = QString::fromStdString(kCard);
    const QString path = "users/u1/action_required_events/" + card;
    std::vector<std::optional<Json>> seen;
    StreamSink<std::optional<Json>> sink;
    sink.data = [&](const std::optional<Json> &doc) { seen.push_back(doc); };
    platform::Subscription handle = AdsCards::event("u1", card, sink);
    // The first delivery is the empty one for a missing document. Waiting for it before writing
    // keeps the two apart; otherwise the write could come first and the empty delivery might not
    // be seen.
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 1; }));
    EXPECT_FALSE(seen[0]) << "none while the document does not exist";

    admin.set(path, CloudMap{{"status", "approved"}, {"adsCard", CloudMap{{"rows", CloudArray{CloudMap{{"campaign_id", "9"}}}}}}});
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 2; }));
    ASSERT_TRUE(seen[1]);
    EXPECT_EQ(*seen[1], (Json{{"status", "approved"}, {"adsCard", {{"rows", {{{"campaign_id", "9"}}}}}}}));
    // Another person's card of the same id is not this one.
    admin.set("users/u2/action_required_events/" + card, CloudMap{{"status", "rejected"}});

    handle.cancel();
    admin.set(path, CloudMap{{"status", "rejected"}});
    // The check below is that nothing arrives, so there is no condition to wait for. Without
    // draining, a late delivery could still be queued when the count is read.
    test::drainEvents();
    test::drainEvents();
    EXPECT_EQ(seen.size(), 2u);
}

// The person's id and the card id become segments of the document path, so a slash in either would
// point somewhere else and an empty id would leave a segment out. Such ids give an inactive
// subscription, and not even the first empty delivery is made.
TEST_F(AdsCardEventTest, IdsThatCannotNameACardOpenNothing) {
    int deliveries = 0;
    StreamSink<std::optional<Json>> sink;
    sink.data = [&](const std::optional<Json> &) { ++deliveries; };
    const std::pair<QString, QString> bad[] = {
        {"u1", "ads_0123abcd/../x"}, {"u1", "sp_0123abcd"}, {"", "ads_0123abcd"}, {"u1/x", "ads_0123abcd"}};
    for (const auto &[uid, card] : bad) EXPECT_FALSE(AdsCards::event(uid, card, sink).isActive()) << card.toStdString();
    test::drainEvents();
    EXPECT_EQ(deliveries, 0);
}

} // namespace

// Both approvalId and event_id carry the trimmed card id, and the options list the yes label
// before "Not now".
TEST(AdsCardsTest, AWaitingCardIsAGateOfTheTurn) {
    const Json result = waitingResult();
    const QDateTime now(QDate(2026, 3, 5), QTime(12, 0));
    const auto gate = AdsCards::fromToolResult(&result, now);
    ASSERT_TRUE(gate);
    EXPECT_EQ((*gate)["approvalId"], kCard);
    EXPECT_EQ((*gate)["event_id"], kCard);
    EXPECT_EQ((*gate)["title"], "Boost your post?");
    EXPECT_EQ((*gate)["options"], Json::array({"Launch", "Not now"}));
    Json untitled = result;
    untitled.erase("title");
    EXPECT_EQ((*AdsCards::fromToolResult(&untitled, now))["title"], "Make this change to your ads?");
    // The card id is still valid here, so the false flag by itself is what stops the gate.
    Json done = result;
    done["waiting_for_approval"] = false;
    EXPECT_FALSE(AdsCards::fromToolResult(&done, now));
}
