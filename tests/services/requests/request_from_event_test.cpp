/*
 * Checks how RequestFrom::event turns a stored event into a RequestModel: its kind and title, its
 * buttons or typed answer, its state, and the things shown on the card. The fixture's event()
 * fills in the required keys, parses the Json through ActionRequiredItem and passes on
 * EventOptions, which hold what the event itself lacks, such as a draft, the current selection or
 * a delivery error. labels() then flattens the buttons to text, so one comparison covers order,
 * id, role and whether they are disabled. The last test covers WhatsApp sends, whose message is
 * cut out of the body.
 */
#include <gtest/gtest.h>

#include "features/requests/contract_words.h"
#include "services/requests/request_from.h"
#include "services/requests/whats_app_send_words.h"

using namespace qh;

namespace {

class EventRequestTest : public ::testing::Test {
protected:
    void SetUp() override { test::installContractWords(); }
    // Defaults are added only for absent keys, so a test that sets status to "done" keeps it.
    static RequestModel event(Json m, RequestFrom::EventOptions o = {}) {
        if (!m.contains("eventId")) m["eventId"] = "ev1";
        if (!m.contains("status")) m["status"] = "pending";
        return RequestFrom::event(ActionRequiredItem::fromJson(m), o);
    }
    // A button reads "label=id/role", with "!" at the end when it is disabled, as in "Send
    // answer=selected/primary!".
    static QStringList labels(const RequestModel &r) {
        QStringList out;
        for (const auto &b : r.buttons) out << b.label + "=" + b.id + "/" + nameOf(b.role) + (b.disabled ? "!" : "");
        return out;
    }
};

TEST_F(EventRequestTest, GateApprovalsKeepYesBeforeNo) {
    // The options arrive with No first and come out with Yes first; the one with a blank label is
    // dropped although its value is usable. The request is tied to eventId, not to reviewId.
    const RequestModel r = event({{"reviewId", "gate-1"}, {"widgetType", "buttons"}, {"title", "Run the export?"},
                                  {"widgetConfig", {{"options", {{{"label", "No"}, {"value", "no"}}, {{"label", "Yes"}, {"value", "once"}},
                                                                 {{"label", " "}, {"value", "run"}}}}}}});
    EXPECT_EQ(r.kind, RequestKind::approval);
    EXPECT_EQ(labels(r), (QStringList{"Yes=once/primary", "No=no/decline"}));
    EXPECT_EQ(r.source, RequestSource::event);
    EXPECT_EQ(r.needsEventId, "ev1");
}

TEST_F(EventRequestTest, InteractionApprovals) {
    // The type is matched after trimming, so " DM " gets its own title and button labels. An
    // unknown type such as "wave" gets general ones, with the same approve and reject ids.
    const RequestModel dm = event({{"widgetType", "interaction_approval"}, {"widgetConfig", {{"interaction_type", " DM "}}}});
    EXPECT_EQ(dm.title, "Send this DM?");
    EXPECT_EQ(labels(dm), (QStringList{"Send=approve/primary", "Don't send=reject/decline"}));
    const RequestModel other = event({{"reviewId", "intr-9"}, {"widgetType", "approval"}, {"widgetConfig", {{"interaction_type", "wave"}}}});
    EXPECT_EQ(other.title, "Approve this interaction?");
    EXPECT_EQ(labels(other), (QStringList{"Do it=approve/primary", "Not now=reject/decline"}));
}

TEST_F(EventRequestTest, DraftQuestionsNameThePlatforms) {
    RequestFrom::EventOptions o;
    // Instagram is listed twice but named once, in order of first appearance. Without a draft, the
    // event's own selectedPlatforms are used, and without those the title names no platform.
    o.draft = Json{{"platforms", {"instagram", "x", "instagram"}}};
    EXPECT_EQ(event({{"reviewId", "draft-1"}}, o).title, "Post to Instagram and X?");
    EXPECT_EQ(event({{"reviewId", "draft-1"}}).title, "Publish this post?");
    EXPECT_EQ(event({{"reviewId", "draft-1"}, {"selectedPlatforms", {"reddit"}}}).title, "Post to Reddit?");
}

TEST_F(EventRequestTest, QuestionControls) {
    // An option with a blank value cannot be sent as an answer, so it is dropped. With no buttons
    // left, a typed answer is offered, so the question can still be answered.
    const RequestModel none = event({{"widgetType", "buttons"}, {"widgetConfig", {{"options", {{{"label", "A"}, {"value", " "}}}}}}});
    EXPECT_TRUE(none.buttons.isEmpty());
    ASSERT_TRUE(none.typed);
    EXPECT_EQ(none.typed->hint, "\u2026or tell it what to do");
    const RequestModel one = event({{"widgetType", "buttons"}, {"widgetConfig", {{"options", {{{"label", " A "}, {"value", "a"}}}}}}});
    EXPECT_EQ(labels(one), QStringList{"A=a/primary"});
    EXPECT_FALSE(one.typed);

    // The rating limit is held between 1 and 10: 0 gives one button and 25 gives ten. Without a
    // limit there are five.
    EXPECT_EQ(event({{"widgetType", "rating"}, {"widgetConfig", {{"max_rating", 0}}}}).buttons.size(), 1);
    EXPECT_EQ(event({{"widgetType", "rating"}, {"widgetConfig", {{"max_rating", 25}}}}).buttons.size(), 10);
    EXPECT_EQ(event({{"widgetType", "rating"}}).buttons.back().id, "rating:5");

    // With several choices allowed, the send button stays disabled until something is selected.
    const RequestModel multi = event({{"widgetType", "mcq"}, {"widgetConfig", {{"allow_multiple", true}}}});
    EXPECT_EQ(labels(multi), QStringList{"Send answer=selected/primary!"});
    RequestFrom::EventOptions picked;
    picked.selected = {QStringLiteral("a")};
    EXPECT_FALSE(event({{"widgetType", "mcq"}, {"widgetConfig", {{"allow_multiple", true}}}}, picked).buttons[0].disabled);

    const RequestModel typed = event({{"widgetType", "text_input"}, {"widgetConfig", {{"max_length", 80}}}});
    EXPECT_EQ(typed.typed, (RequestTyped{"Your answer", "Send answer", 80}));
    EXPECT_EQ(labels(event({{"widgetType", "info"}})), QStringList{"Dismiss=dismissed/primary"});
    EXPECT_EQ(event({{"widgetType", "buttons"}}).title, "What should it do next?");
}

TEST_F(EventRequestTest, TitlesStatesAndCosts) {
    // A title of 300 characters is too long to use as the title, so a general one takes its place.
    // The headline still shows its start: one capital, 278 more letters and the ellipsis, 280
    // characters in all.
    const RequestModel long_ = event({{"widgetType", "buttons"}, {"title", std::string(300, 'x')}});
    EXPECT_EQ(long_.title, "Has a question");
    EXPECT_EQ(Requests::headline(long_), QString(1, 'X') + QString(278, 'x') + QChar(0x2026));

    // A lastError stored on the event does not make it undelivered; the error passed in the
    // options below does.
    EXPECT_EQ(event({{"status", "done"}, {"lastError", "gone"}}).state, RequestState::elsewhere);
    RequestFrom::EventOptions failed;
    failed.error = QStringLiteral("Try later");
    const RequestModel undelivered = event({{"status", "done"}}, failed);
    EXPECT_EQ(undelivered.state, RequestState::undelivered);
    EXPECT_EQ(undelivered.error, "Try later");

    // A whole number of credits is shown without decimals, a fraction with two.
    EXPECT_EQ(std::get<RequestCost>(event({{"widgetConfig", {{"estimated_credits", 12}}}}).things.back()).text, "About 12 credits.");
    EXPECT_EQ(std::get<RequestCost>(event({{"widgetConfig", {{"estimated_credits", 12.5}}}}).things.back()).text,
              "About 12.50 credits.");

    const RequestModel board = event({{"widgetType", "buttons"}, {"widgetConfig", {{"editorUrl", " /ai/board?board=b1 "}}}});
    EXPECT_EQ(board.buttons.back().url, "/ai/board?board=b1");
    EXPECT_EQ(board.buttons.back().label, "Open the board");
}

TEST_F(EventRequestTest, WhatsAppSends) {
    // The first line of the body is the heading, and the message is what stands between the curly
    // quotes, line break included. The attachment line moves into the help text, so the body need
    // not be shown again.
    const Json m{{"eventId", "ev2"}, {"status", "pending"}, {"reviewId", "gate-w"}, {"title", "Send a WhatsApp to Ana?"},
                 {"body", "Send to Ana\n\u201CSee you at 8\nBring snacks\u201D\nAttachment: menu.pdf\nIt goes only if you tap Send."},
                 {"widgetConfig", {{"approval_kind", "whatsapp_send"}}}};
    const ActionRequiredItem item = ActionRequiredItem::fromJson(m);
    EXPECT_EQ(WhatsAppSendWords::text(item), "See you at 8\nBring snacks");
    EXPECT_EQ(WhatsAppSendWords::heading(item), "Send to Ana");
    const RequestModel r = RequestFrom::event(item);
    EXPECT_EQ(r.title, "Send a WhatsApp to Ana?");
    ASSERT_EQ(r.things.size(), 1);  // the body is not repeated under the box
    const auto &box = std::get<RequestWords>(r.things[0]);
    EXPECT_EQ(box.words, "See you at 8\nBring snacks");
    EXPECT_EQ(box.help, "Attachment: menu.pdf \u00B7 Edit the message if you like. It goes only when you tap Send.");
    EXPECT_EQ(labels(r), (QStringList{"Send=once/primary", "Don't send=no/decline"}));

    // No value means the message goes as it was: " Hi " differs from "Hi" just in outer spaces.
    // With the last argument true, a blank box is no edit either, while with false an emptied box
    // comes back as "". Callers must therefore tell no value from an empty string.
    EXPECT_FALSE(WhatsAppSendWords::editedForYes("Hi", " Hi ", false));
    EXPECT_EQ(WhatsAppSendWords::editedForYes("Hi", "", false), "");  // an emptied box is an empty edit
    EXPECT_FALSE(WhatsAppSendWords::editedForYes("Hi", "  ", true));
    EXPECT_EQ(WhatsAppSendWords::editedForYes("Hi", "Hey", true), "Hey");
}

} // namespace
