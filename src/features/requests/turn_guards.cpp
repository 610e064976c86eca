/*
 * Turns a credit refusal into a request card with at most one button, and words the line for a
 * braked turn. bindCreditRefusal gives the card its request and an answer callback that leads to
 * answerCreditRefusal, which runs useModel. The button id "use_suggestion" has to be the same
 * where the button is made and where it is answered.
 */
#include "features/requests/turn_guards.h"
#include "features/requests/request_card_controller.h"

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
    // Answers false without calling useModel unless the button, a suggestion and a callback are
    // all there.
    if (button.id != QLatin1String("use_suggestion") || !refusal.suggestion || !useModel) co_return false;
    co_return co_await useModel(refusal.suggestion->model);
}

QString TurnGuards::brakeLine(const std::optional<TurnBrake> &brake) {
    // No brake, no count or a count below 1 gives the line without a number.
    if (!brake || !brake->count || *brake->count < 1) return QStringLiteral("Stopped here so it would not run on.");
    return QStringLiteral("Stopped after %1 rounds so it would not run on.").arg(*brake->count);
}

void TurnGuards::bindCreditRefusal(RequestCardController &card, const CreditRefusal &refusal,
                                   std::function<QCoro::Task<bool>(QString model)> useModel) {
    card.setRequest(creditRefusalRequest(refusal));
    card.setSize(RequestSize::full);
    // Captures copies, as the answer comes after this call has returned.
    card.setOnAnswer([refusal, useModel](RequestButton button, std::optional<QString>) {
        return answerCreditRefusal(refusal, std::move(button), useModel);
    });
}

QString TurnGuardViews::brakeLine(const QVariant &count) {
    bool ok = false;
    // Text that is no number leaves ok false and so gives the line without a count.
    const qint64 n = count.isValid() && !count.isNull() ? count.toLongLong(&ok) : 0;
    return TurnGuards::brakeLine(TurnBrake{QStringLiteral("rounds"), ok ? std::optional<qint64>(n) : std::nullopt});
}

} // namespace qh
