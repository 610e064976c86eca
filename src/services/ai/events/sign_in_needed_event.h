#pragma once
#include <QString>
#include "services/ai/events/answer_engine_event.h"

namespace qh {

// The product server did not accept this computer's sign-in while a video was being made.
class SignInNeededEvent final : public AnswerEngineEvent {
public:
    QString message;

    // The one value in use.
    static std::shared_ptr<const SignInNeededEvent> instance();
    QString className() const override { return QStringLiteral("SignInNeededEvent"); }
};

} // namespace qh
