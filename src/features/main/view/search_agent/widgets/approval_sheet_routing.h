#pragma once
#include <functional>
#include <qcorotask.h>

namespace qh {

struct ActionRequiredItem;

// The one entry that opens the review sheet fitting a pending content ask: callers hand over
// the item and never choose the sheet themselves.
class ApprovalSheetRouting {
public:
    ApprovalSheetRouting() = delete;

    enum class Sheet { decision, music, idea, interaction, journalEntry, socialPost };

    static bool isMusicReady(const ActionRequiredItem &item);
    static bool isIdeaProposal(const ActionRequiredItem &item);
    static bool isJournalEntryDraft(const ActionRequiredItem &item);
    // The first rule that holds: decision, music, idea, interaction, journal entry, post.
    static Sheet sheetFor(const ActionRequiredItem &item);

    struct Callbacks {
        std::function<void()> onDiscuss;
        std::function<void()> onGenerate;
        std::function<void()> onReject;
    };
    // Completes when the opened sheet has closed.
    static QCoro::Task<> openApprovalSheet(ActionRequiredItem item, Callbacks callbacks = {}, double screenWidth = 1280);
};

} // namespace qh
