/*
 * Keeps the shown flag in step with the user id and the host's verdict. Each changed input signals
 * and, once the component is complete, runs resolve(), which settles the flag at once or starts a
 * lookup whose late answer comes back through a callback.
 */
#include "widgets/verified/verified_mark_for_state.h"

#include <QPointer>
#include <functional>
#include "platform/async/fire_and_forget.h"
#include "services/reach/verified_lookup.h"

namespace qh {

VerifiedMarkForState::VerifiedMarkForState(QObject *parent) : QObject(parent) {}
VerifiedMarkForState::~VerifiedMarkForState() = default;

void VerifiedMarkForState::setUserId(const QString &userId) {
    if (_userId == userId) return;
    _userId = userId;
    emit inputsChanged();
    // Before completion inputs are only stored, so QML can set both in either order without a
    // lookup for half of them.
    if (_complete) resolve();
}

void VerifiedMarkForState::setVerified(std::optional<bool> verified) {
    if (_verifiedInput == verified) return;
    _verifiedInput = verified;
    emit inputsChanged();
    if (_complete) resolve();
}

QVariant VerifiedMarkForState::verifiedVariant() const { return _verifiedInput ? QVariant(*_verifiedInput) : QVariant(); }

void VerifiedMarkForState::setVerifiedVariant(const QVariant &value) {
    // Null must not reach toBool(): it would become false, a verdict that suppresses the lookup.
    if (!value.isValid() || value.isNull()) setVerified(std::nullopt);
    else setVerified(value.toBool());
}

void VerifiedMarkForState::componentComplete() {
    _complete = true;
    resolve();
}

void VerifiedMarkForState::setShown(bool shown) {
    if (_verified == shown) return;
    _verified = shown;
    emit shownChanged();
}

void VerifiedMarkForState::resolve() {
    if (_verifiedInput) return setShown(*_verifiedInput);
    const QString id = _userId.trimmed();
    if (id.isEmpty()) return setShown(false);
    auto &lookup = VerifiedLookup::instance();
    if (const auto cached = lookup.cached(id)) return setShown(*cached);
    // Hides the previous id's badge while the new answer is pending.
    setShown(false);
    // The item may be destroyed before the answer arrives; the QPointer then reads null.
    QPointer self(this);
    auto apply = [self, id](bool answer) {
        // An answer for an id no longer shown, or arriving after the host gave its verdict, is dropped.
        if (!self || self->_userId.trimmed() != id || self->_verifiedInput) return;
        self->setShown(answer);
    };
    // The lambda captures nothing and takes its values as parameters, which are kept in the
    // coroutine's frame. Captures would die with the temporary lambda at the end of this
    // statement.
    auto task = [](QString userId, std::function<void(bool)> done) -> QCoro::Task<> {
        auto asking = VerifiedLookup::instance().isVerified(userId);
        const bool answer = co_await std::move(asking);
        done(answer);
    }(id, apply);
    platform::fireAndForget(std::move(task), QStringLiteral("[verified] lookup"));
}

} // namespace qh
