#pragma once
#include <QString>
#include <utility>

namespace qh {

// The push question and answers of an approval card in the requests' wording, registered by
// the requests layer above; without one the question is the card's "what", else its action.
class CardQuestionWords {
public:
    virtual ~CardQuestionWords() = default;
    virtual QString question(const QString &action, const QString &target, const QString &what) const = 0;
    // The card's own two answers ("Delete" and "Keep it"), which the push's buttons say too.
    virtual std::pair<QString, QString> answers(const QString &action, const QString &target,
                                                const QString &what) const = 0;
};

} // namespace qh
