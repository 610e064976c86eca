/*
 * Picks the review sheet for an item by testing its type, widget settings and review id in a fixed
 * order, then opens that sheet. The tests are plain functions without state, and openApprovalSheet
 * does the work that depends on their result. Width matters to the decision sheet alone and is
 * looked up from the app's windows when the caller gives none.
 */
#include "features/agent_chat/turn/sheets/approval_sheet_routing.h"

#include <QDebug>
#include <QGuiApplication>
#include <QWindow>
#include "features/agent_chat/turn/sheets/agent_decision_sheet_controller.h"
#include "features/agent_chat/turn/sheets/interaction_approval_sheet_controller.h"
#include "features/agent_chat/turn/sheets/journal_entry_approval_sheet_controller.h"
#include "features/agent_chat/turn/sheets/music_review_sheet_controller.h"
#include "features/agent_chat/turn/sheets/review_idea_sheet_controller.h"
#include "features/agent_chat/turn/sheets/social_post_sheet_controller.h"
#include "services/requests/action_required_item.h"

namespace qh {

bool ApprovalSheetRouting::isMusicReady(const ActionRequiredItem &item) {
    // The stage must be exactly "review", while the format may be in any case: "Music" passes. A
    // missing stage or format counts as empty and fails.
    return item.widgetType == ActionWidgetType::contentSuggestion && item.widgetConfig.stage.value_or(QString()) == QLatin1String("review") &&
           item.widgetConfig.format.value_or(QString()).toLower() == QLatin1String("music");
}

bool ApprovalSheetRouting::isIdeaProposal(const ActionRequiredItem &item) {
    // Defined through isMusicReady, so a content suggestion is one or the other and a change there
    // moves items between the two sheets.
    return item.widgetType == ActionWidgetType::contentSuggestion && !isMusicReady(item);
}

bool ApprovalSheetRouting::isJournalEntryDraft(const ActionRequiredItem &item) {
    const QString id = item.reviewId.toLower();
    // "story-reminder-5" also begins with "story-", so it has to be ruled out by the longer
    // prefix. "Story-12" passes, as the id is lowered first.
    return id.startsWith(QLatin1String("story-")) && !id.startsWith(QLatin1String("story-reminder-"));
}

ApprovalSheetRouting::Sheet ApprovalSheetRouting::sheetFor(const ActionRequiredItem &item) {
    // Comes first, so an agent's decision gets the decision sheet even if its widget type would
    // match a later rule.
    if (item.isAgentDecision()) return Sheet::decision;
    if (isMusicReady(item)) return Sheet::music;
    if (isIdeaProposal(item)) return Sheet::idea;
    if (item.widgetType == ActionWidgetType::interactionApproval) return Sheet::interaction;
    if (isJournalEntryDraft(item)) return Sheet::journalEntry;
    // The fallback: an item that no rule claims still gets a sheet.
    return Sheet::socialPost;
}

double ApprovalSheetRouting::appWindowWidth() {
    // A focused window that is hidden does not count, and the search below goes through the
    // visible ones.
    if (const QWindow *focused = QGuiApplication::focusWindow(); focused && focused->isVisible()) return focused->width();
    double widest = 0;
    for (const QWindow *window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && window->width() > widest) widest = window->width();
    return widest;
}

QCoro::Task<> ApprovalSheetRouting::openApprovalSheet(ActionRequiredItem item, Callbacks callbacks, std::optional<double> screenWidth) {
    // The sheet is chosen before the item is moved into it; the moved item must not be read after
    // that.
    switch (sheetFor(item)) {
    case Sheet::decision: {
        // With no window visible the width is 0, which is under the dialog's limit of 700, so a
        // bottom sheet is used.
        auto showing = AgentDecisionSheetController::show(std::move(item), screenWidth.value_or(appWindowWidth()));
        co_await std::move(showing);
        co_return;
    }
    case Sheet::socialPost: {
        auto showing = SocialPostSheetController::show(std::move(item));
        co_await std::move(showing);
        co_return;
    }
    case Sheet::idea: {
        // A callback the opener left out does nothing.
        auto nothing = [] {};
        auto showing = ReviewIdeaSheetController::open(std::move(item), callbacks.onDiscuss ? callbacks.onDiscuss : nothing,
                                                       callbacks.onGenerate ? callbacks.onGenerate : nothing,
                                                       callbacks.onReject ? callbacks.onReject : nothing);
        co_await std::move(showing);
        co_return;
    }
    case Sheet::music:
        // Not awaited: the opener goes on while the person listens.
        MusicReviewSheetController::open(std::move(item));
        co_return;
    case Sheet::interaction: {
        auto showing = InteractionApprovalSheetController::show(std::move(item));
        co_await std::move(showing);
        co_return;
    }
    case Sheet::journalEntry: {
        auto showing = JournalEntryApprovalSheetController::show(std::move(item));
        co_await std::move(showing);
        co_return;
    }
    }
}

} // namespace qh
