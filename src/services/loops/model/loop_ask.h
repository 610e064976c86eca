#pragma once
#include <QString>
#include <QUrl>
#include <QList>
#include <optional>
#include "platform/time/timestamp.h"

namespace qh {

class Loop;

// One button of an ask card: it opens a link caught with the ask.
struct AskAction {
    QString label;
    QUrl uri;
    // "place", "phone", "reply", "open_in_new" or "mail".
    QString icon;
    bool operator==(const AskAction &) const = default;
};

// The lines and buttons of an ask card: a card the companion caught from a message, an email,
// a chat or the journal. Every reading is empty for a card of another origin.
class LoopAsk {
public:
    LoopAsk() = delete;
    using Timestamp = platform::Timestamp;

    static QString verdictLine(const Loop &card);
    // Only links that fit their kind: a caught message decides what the button opens.
    static QList<AskAction> actions(const Loop &card);
    static QString whenLine(const Loop &card, std::optional<Timestamp> now = std::nullopt);
    static QString fromLine(const Loop &card, std::optional<Timestamp> now = std::nullopt);

    static QString _dayMonth(Timestamp t);
    static QString _whenSaid(std::optional<Timestamp> t, Timestamp now);
};

} // namespace qh
