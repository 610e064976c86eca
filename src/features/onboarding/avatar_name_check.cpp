/*
 * Checks a typed name with the server after a pause and publishes the answer as checking,
 * available and message. A change of the field runs onChanged(), which clears the last answer,
 * raises _generation and restarts the timer; check() then asks, and keeps the reply only if the
 * generation is still the one it started with.
 */
#include "features/onboarding/avatar_name_check.h"

#include <QPointer>

#include "features/onboarding/first_time_flow_controller.h"
#include "platform/async/fire_and_forget.h"

namespace qh {

AvatarNameCheck::AvatarNameCheck(QObject *parent) : QObject(parent) {
    _validator = [](QString name) -> QCoro::Task<Json> {
        const auto flow = FirstTimeFlowController::ensureRegistered();
        auto asking = flow->validateAvatarName(std::move(name));
        co_return co_await std::move(asking);
    };
}

AvatarNameCheck::~AvatarNameCheck() {
    // A reply still on its way must find the generation moved.
    ++_generation;
    _debounce.cancel();
}

void AvatarNameCheck::setName(const QString &name) {
    if (name != _name) {
        _name = name;
        emit nameChanged();
    }
    onChanged();
}

void AvatarNameCheck::noteChange() { onChanged(); }

void AvatarNameCheck::apply(bool checking, bool available, const QString &message) {
    if (checking == _checking && available == _available && message == _message) return;
    _checking = checking;
    _available = available;
    _message = message;
    emit stateChanged();
}

// Raising the number drops a reply under way, cancelling the timer drops a question not yet asked.
// A blank name stops after the clearing.
void AvatarNameCheck::onChanged() {
    ++_generation;
    _debounce.cancel();
    apply(false, false, QString());
    if (_name.trimmed().isEmpty()) return;
    QPointer self(this);
    _debounce = platform::Clock::current().singleShot(Debounce, [self] {
        if (self) platform::fireAndForget(self->check(), QStringLiteral("[avatar-name] check"));
    });
}

QCoro::Task<> AvatarNameCheck::check() {
    QPointer self(this);
    const QString name = _name.trimmed();
    const int generation = _generation;
    if (name.isEmpty()) co_return;
    apply(true, _available, _message);
    auto asking = _validator(name);
    const Json reply = co_await std::move(asking);
    if (!self || self->_generation != generation) co_return;
    const auto available = reply.find("available");
    const bool free = available != reply.end() && available->is_boolean() && available->get<bool>();
    const auto message = reply.find("message");
    // A missing or null message reads as empty. A message of another kind, such as 5, spoils the
    // whole answer: available becomes false even if the server said true.
    if (message == reply.end() || message->is_null()) self->apply(false, free, QString());
    else if (message->is_string()) self->apply(false, free, QString::fromStdString(message->get<std::string>()));
    else self->apply(false, false, FailureText);
}

} // namespace qh
