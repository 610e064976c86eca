#pragma once
#include "platform/time/timestamp.h"

namespace qh {

class Loop;

// Where cards stand on the board. Still lacks: the home column of a card, groups and drop rules.
class BoardLayout {
public:
    BoardLayout() = delete;
    // The time by which the board sorts cards newest first: since when the card waits (or
    // stopped, finished, queued, was suggested), else its creation, else the earliest time, so
    // cards without any time sort last.
    static platform::Timestamp latestAt(const Loop &card, platform::Timestamp now);
};

} // namespace qh
