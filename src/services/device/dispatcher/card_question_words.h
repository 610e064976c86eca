#pragma once
#include <QString>

namespace qh {

// The push question of an approval card in the requests' wording, registered by the requests
// layer above; without one the question is the card's "what", else its action.
class CardQuestionWords {
public:
    virtual ~CardQuestionWords() = default;
    virtual QString question(const QString &action, const QString &target, const QString &what) const = 0;
};

} // namespace qh
