#pragma once
#include <QString>

namespace qh {

struct RunStatusView;

// The small words of a card row: its credits and its status word.
class ActivityRow {
public:
    ActivityRow() = delete;

    // "13 credits", "2.5 credits", "0.50 credits", "1 credit".
    static QString creditsLabel(double credits);
    // "Working" for a working run, else the status line.
    static QString word(const RunStatusView &view);
};

} // namespace qh
