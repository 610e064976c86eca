#pragma once
#include <functional>
#include <optional>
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
    // The width of the window the app shows (the focused one, else the widest visible one);
    // 0 when none is shown yet.
    static double appWindowWidth();
    // Completes when the opened sheet has closed. Without a width, the app window's is used,
    // so the decision sheet's dialog-or-sheet choice sees the real window.
    static QCoro::Task<> openApprovalSheet(ActionRequiredItem item, Callbacks callbacks = {},
                                           std::optional<double> screenWidth = std::nullopt);
};

} // namespace qh
