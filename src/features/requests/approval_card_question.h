#pragma once
#include "services/device/dispatcher/card_question_words.h"

namespace qh {

// The push title of a device approval card: the question the request card itself asks.
class ApprovalCardQuestion final : public CardQuestionWords {
public:
    QString question(const QString &action, const QString &target, const QString &what) const override;
};

} // namespace qh
