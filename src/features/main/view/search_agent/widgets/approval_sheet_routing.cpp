/*
 * Chooses the review sheet for a pending item and opens it where the desktop has one. sheetFor()
 * tries its rules in a fixed order, using the small predicates, and openApprovalSheet() switches
 * on the result. Decision and social post sheets are awaited until their show() completes; the
 * other kinds are only logged and return at once.
 */
#include "features/main/view/search_agent/widgets/approval_sheet_routing.h"

#include <QDebug>
#include "features/main/view/search_agent/widgets/agent_decision_sheet_controller.h"
#include "features/main/view/search_agent/widgets/social_post_sheet_controller.h"
#include "features/requests/action_required_item.h"

namespace qh {

bool ApprovalSheetRouting::isMusicReady(const ActionRequiredItem &item) {
    // A missing stage or format counts as empty and so fails. The stage must be exactly "review",
    // while the format is compared without case, so "Music" passes.
    return item.widgetType == ActionWidgetType::contentSuggestion && item.widgetConfig.stage.value_or(QString()) == QLatin1String("review") &&
           item.widgetConfig.format.value_or(QString()).toLower() == QLatin1String("music");
}

bool ApprovalSheetRouting::isIdeaProposal(const ActionRequiredItem &item) {
    // Defined as the remainder of content suggestions, so the two predicates never hold for the
    // same item: a music suggestion at another stage is still an idea.
    return item.widgetType == ActionWidgetType::contentSuggestion && !isMusicReady(item);
}

bool ApprovalSheetRouting::isJournalEntryDraft(const ActionRequiredItem &item) {
    const QString id = item.reviewId.toLower();
    // Reminders share the prefix and must be ruled out: "Story-12" is a draft, while
    // "story-reminder-12" is not and can fall through to the social post sheet.
    return id.startsWith(QLatin1String("story-")) && !id.startsWith(QLatin1String("story-reminder-"));
}

ApprovalSheetRouting::Sheet ApprovalSheetRouting::sheetFor(const ActionRequiredItem &item) {
    // The order matters: an agent decision wins whatever its widget type, and the id-based journal
    // test comes after the widget types, so an interaction approval whose id begins with "story-"
    // still opens as an interaction.
    if (item.isAgentDecision()) return Sheet::decision;
    if (isMusicReady(item)) return Sheet::music;
    if (isIdeaProposal(item)) return Sheet::idea;
    if (item.widgetType == ActionWidgetType::interactionApproval) return Sheet::interaction;
    if (isJournalEntryDraft(item)) return Sheet::journalEntry;
    return Sheet::socialPost;
}

// The item is taken by value so that it lives in the coroutine's frame across the waits.
// sheetFor() reads it before a branch moves it into a sheet, so it must not be used after that
// move.
QCoro::Task<> ApprovalSheetRouting::openApprovalSheet(ActionRequiredItem item, Callbacks callbacks, double screenWidth) {
    Q_UNUSED(callbacks);
    switch (sheetFor(item)) {
    case Sheet::decision: {
        auto showing = AgentDecisionSheetController::show(std::move(item), screenWidth);
        co_await std::move(showing);
        co_return;
    }
    case Sheet::socialPost: {
        auto showing = SocialPostSheetController::show(std::move(item));
        co_await std::move(showing);
        co_return;
    }
    case Sheet::music:
    case Sheet::idea:
    case Sheet::interaction:
    case Sheet::journalEntry:
        // These review sheets are not on the desktop yet: their items are answered in Activity.
        qDebug().noquote() << "[APPROVALS-SHEET] no sheet here yet for review" << item.reviewId;
        co_return;
    }
}

} // namespace qh
