#pragma once
#include <QString>
#include <optional>
#include "services/ai/events/answer_engine_event.h"

namespace qh {

// The whole answer text of the turn, with what may come with it: a credit refusal, a brake,
// an allowance question and an approval card.
class FullResponseEvent final : public AnswerEngineEvent {
public:
    QString text;
    std::optional<Json> insufficientCredits;
    std::optional<Json> brake;
    std::optional<Json> allowance;
    std::optional<Json> approval;
    bool stopped = false;

    static std::shared_ptr<const FullResponseEvent> fromJson(const Json &json);  // throws EventFormatError
    QString className() const override { return QStringLiteral("FullResponseEvent"); }
};

} // namespace qh
