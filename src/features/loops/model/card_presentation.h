#pragma once
#include <QString>

namespace qh {

class Loop;

// How a card is shown on the board. Still lacks: titles, status lines, chat placement and
// everything but the editor button's label and the archive rule.
class CardPresentation {
public:
    CardPresentation() = delete;

    // "Open music", "Open video", "Open board", "Open image" or "Open editor", by the run's
    // editor agent, else by its editor address.
    static QString editorLabel(const Loop &card);
    // Why the card may not be archived yet; empty when it may.
    static QString archiveBlockReason(const Loop &card);
    // Filed away, and its run neither going on nor waiting for a decision.
    static bool isArchived(const Loop &card);
};

} // namespace qh
