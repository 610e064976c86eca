#pragma once
#include "services/device/dispatcher/card_question_words.h"

namespace qh {

// The push title and buttons of a device approval card: the question and answers the request
// card itself shows.
class ApprovalCardQuestion final : public CardQuestionWords {
public:
    QString question(const QString &action, const QString &target, const QString &what) const override;
    std::pair<QString, QString> answers(const QString &action, const QString &target, const QString &what) const override;
};

} // namespace qh
