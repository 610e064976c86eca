#pragma once
#include <QString>
#include <optional>
#include "platform/time/timestamp.h"

namespace qh {

class Loop;

// How a card is shown on the board: its title, archive rules, and where its chat lives.
class CardPresentation {
public:
    CardPresentation() = delete;

    static constexpr qsizetype TitleLimit = 120;

    // The display title: the card's own unless it is an empty default, then the first sentence
    // of its run's or task's prompt.
    static QString title(const Loop &card);
    static QString _title(const Loop &card);
    // The chat of the run sits in an editor window.
    static bool chatLivesInEditor(const Loop &card);
    // The part before the first line break or the first blank after ".", "!" or "?", trimmed.
    static QString firstSentence(const QString &text);
    // Longer than 120: the first 117, trimmed at the right, and "…".
    static QString cut(const QString &text);

    // "Open music", "Open video", "Open board", "Open image" or "Open editor", by the run's
    // editor agent, else by its editor address.
    static QString editorLabel(const Loop &card);
    // Why the card may not be archived yet; empty when it may.
    static QString archiveBlockReason(const Loop &card);
    // The label of the card's main button ("View progress", "Review request", …).
    static QString primaryLabel(const Loop &card, std::optional<platform::Timestamp> now = std::nullopt);
    // Filed away, and its run neither going on nor waiting for a decision.
    static bool isArchived(const Loop &card);
};

} // namespace qh
