#pragma once
#include <QString>

namespace qh {

class Loop;

// How a card is shown on the board. Still lacks: titles, status lines, chat placement and
// everything but the editor button's label.
class CardPresentation {
public:
    CardPresentation() = delete;

    // "Open music", "Open video", "Open board", "Open image" or "Open editor", by the run's
    // editor agent, else by its editor address.
    static QString editorLabel(const Loop &card);
};

} // namespace qh
