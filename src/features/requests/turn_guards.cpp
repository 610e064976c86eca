#include "features/requests/turn_guards.h"

namespace qh {

RequestModel TurnGuards::creditRefusalRequest(const CreditRefusal &refusal) {
    RequestModel r;
    r.id = QStringLiteral("credits_") + refusal.model;
    r.kind = RequestKind::problem;
    r.state = RequestState::waiting;
    r.source = RequestSource::other;
    r.title = refusal.message;
    if (refusal.suggestion)
        r.buttons << RequestButton{QStringLiteral("use_suggestion"), refusal.suggestionButton(), RequestButtonRole::primary};
    return Requests::fitTitle(r);
}

QString TurnGuards::creditRefusalKey(const CreditRefusal &refusal) { return QStringLiteral("credit_refusal_") + refusal.model; }

QCoro::Task<bool> TurnGuards::answerCreditRefusal(CreditRefusal refusal, RequestButton button,
                                                  std::function<QCoro::Task<bool>(QString model)> useModel) {
    if (button.id != QLatin1String("use_suggestion") || !refusal.suggestion || !useModel) co_return false;
    co_return co_await useModel(refusal.suggestion->model);
}

QString TurnGuards::brakeLine(const std::optional<TurnBrake> &brake) {
    if (!brake || !brake->count || *brake->count < 1) return QStringLiteral("Stopped here so it would not run on.");
    return QStringLiteral("Stopped after %1 rounds so it would not run on.").arg(*brake->count);
}

} // namespace qh
