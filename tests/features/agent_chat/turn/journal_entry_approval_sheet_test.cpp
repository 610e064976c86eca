/*
 * Follows a journal entry from the choice of its sheet to the answer that is sent.
 * ApprovalSheetRouting picks the sheet from the review id, answerFor builds the answer from the
 * decision and the edited text, and handleDecision sends it and then reports through the snack and
 * close hooks. The answer travels through hooks.respond when the test sets it, or through a
 * ReviewAnswer found in the registry.
 */
#include <gtest/gtest.h>

#include "features/agent_chat/turn/sheets/approval_sheet_routing.h"
#include "features/agent_chat/turn/sheets/journal_entry_approval_sheet_controller.h"
#include "features/agent_chat/turn/sheets/review_sheet_host.h"
#include "services/requests/action_required_item.h"
#include "platform/registry/registry.h"
#include "run_task.h"

using namespace qh;
using qh::test::runTask;
using J = JournalEntryApprovalSheetController;

namespace {

// Gives each item the event id ev5, and the review id story-1 unless the case brings its own, so a
// case spells out just the fields it is about.
ActionRequiredItem entryOf(Json item) {
    item["eventId"] = "ev5";
    if (!item.contains("reviewId")) item["reviewId"] = "story-1";
    return ActionRequiredItem::fromJson(item);
}

TEST(JournalEntryApprovalSheetRules, WhichItemsAndWhatIsSent) {
    using R = ApprovalSheetRouting;
    // The story- prefix matches in either letter case. story-reminder-9 shares the prefix but is
    // excluded, and story_9 has no hyphen, so both go to the social post sheet.
    EXPECT_EQ(R::sheetFor(entryOf(Json{{"reviewId", "STORY-9"}})), R::Sheet::journalEntry);
    EXPECT_EQ(R::sheetFor(entryOf(Json{{"reviewId", "story-reminder-9"}})), R::Sheet::socialPost);
    EXPECT_EQ(R::sheetFor(entryOf(Json{{"reviewId", "story_9"}})), R::Sheet::socialPost);

    const ActionRequiredItem item = entryOf(Json{{"description", "As written"}, {"selectedPlatforms", {"quarnhold"}}});
    const auto cleared = J::answerFor("approve", "   ", item);
    EXPECT_EQ(cleared.description, "As written") << "a cleared text sends the entry as it came";
    EXPECT_EQ(cleared.approve, true);
    EXPECT_EQ(cleared.reviewId, "story-1");
    EXPECT_EQ(cleared.selectedPlatforms, QStringList{"quarnhold"});
    // Outer spaces are cut from edited text, and a rejection carries the text as well, not just
    // the approve flag.
    EXPECT_EQ(J::answerFor("reject", " Edited ", item).description, "Edited");
    EXPECT_EQ(J::answerFor("reject", "", item).approve, false);

    // The body stands in when the item has no description.
    EXPECT_EQ(J(entryOf(Json{{"body", "From the body"}})).entry(), "From the body");
    EXPECT_EQ(J(entryOf(Json::object())).avatarBadge(), "Avatar");
}

TEST(JournalEntryApprovalSheetTest, ARefusalKeepsTheSheetAndTheEditedEntry) {
    // The respond hook reads this variable by reference at each call, so one sheet can first be
    // refused and later accepted.
    ActionRequiredResponse reply{false, "Failed to submit response"};
    QStringList snacks;
    int closes = 0;
    QString sentText;
    J::Hooks hooks;
    // A coroutine lambda keeps its captures in the closure, not in the coroutine frame, so the
    // closure must outlive the tasks it returns.
    hooks.respond = [&](QString, ActionRequiredService::RespondArgs args) -> QCoro::Task<ActionRequiredResponse> {
        sentText = args.description.value_or(QString());
        ActionRequiredResponse answer = reply;
        co_return answer;
    };
    hooks.snack = [&](QString title, QString text, QString background, QString) { snacks << title + "|" + text + "|" + background; };
    hooks.close = [&] { ++closes; };
    J sheet(entryOf(Json{{"description", "Today I walked"}}), hooks);
    sheet.setEntry("Today I walked far");

    runTask(sheet.handleDecision("approve"));
    EXPECT_EQ(sentText, "Today I walked far");
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(sheet.submitting());
    EXPECT_EQ(sheet.entry(), "Today I walked far");
    EXPECT_EQ(snacks, QStringList{"Action Failed|Failed to submit response|#E6FF6B6B"});

    reply = {true, ""};
    runTask(sheet.handleDecision("approve"));
    EXPECT_EQ(closes, 1);
    // The accepted reply has an empty message, so this text is the sheet's own, while the refusal
    // above showed the text of the reply.
    EXPECT_EQ(snacks.last(), "Journal Entry Approved|Entry saved to your journal with AI analysis!|#E64ADE80");
    // Gone: a second answer sends nothing.
    sentText.clear();
    runTask(sheet.handleDecision("reject"));
    EXPECT_TRUE(sentText.isEmpty());
}

TEST(JournalEntryApprovalSheetTest, TheAnswerGoesThroughTheChatsWayWhenOneIsRegistered) {
    // The chat's way is what keeps an answered entry off the pending list for a while.
    QString sentTo, sentText;
    auto chat = std::make_shared<ReviewAnswer>();
    chat->respond = [&](QString eventId, ActionRequiredService::RespondArgs args) -> QCoro::Task<ActionRequiredResponse> {
        sentTo = eventId;
        sentText = args.description.value_or(QString());
        ActionRequiredResponse taken{true, ""};
        co_return taken;
    };
    platform::Registry::instance().put(chat);
    // respond stays unset here, which leaves the registered ReviewAnswer as the way out for the
    // answer.
    J::Hooks hooks;
    int closes = 0;
    hooks.snack = [](QString, QString, QString, QString) {};
    hooks.close = [&] { ++closes; };
    J sheet(entryOf(Json{{"description", "Rain all day"}}), hooks);
    sheet.setEntry("Rain all day, then sun");
    runTask(sheet.handleDecision("approve"));
    // The registry is shared by the whole process. Left in place, this entry would catch the
    // answers of later tests and write to locals that no longer exist.
    platform::Registry::instance().remove<ReviewAnswer>({}, true);
    EXPECT_EQ(sentTo, "ev5");
    EXPECT_EQ(sentText, "Rain all day, then sun");
    EXPECT_EQ(closes, 1);
}

} // namespace
