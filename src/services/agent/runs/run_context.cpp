/*
 * Reads typed values out of a run's context and makes changed copies of it. The readers go through
 * get<T>, which gives null both for an absent key and for a value of another type, so each turns
 * either case into its own empty result. The with...() methods leave this context as it was, so
 * the caller must pass on the returned copy.
 */
#include "services/agent/runs/run_context.h"
#include "platform/async/cancellation_token.h"
#include "services/agent/runs/run_failure_ledger.h"

namespace qh {

QString RunContext::string(const QString &key) const {
    const QString *s = get<QString>(key);
    return s ? *s : QString();
}

std::optional<QString> RunContext::text(const QString &key) const {
    const QString *s = get<QString>(key);
    return s ? std::optional<QString>(*s) : std::nullopt;
}

bool RunContext::flag(const QString &key) const {
    const bool *b = get<bool>(key);
    return b && *b;
}

std::shared_ptr<platform::CancelSignal> RunContext::toolCancel() const {
    // The type must match what withToolCancel stores exactly: any_cast does not convert, so a
    // pointer stored under a derived token type would read as null.
    const auto *token = get<std::shared_ptr<platform::CancelSignal>>(kToolCancel);
    return token ? *token : nullptr;
}

RunContext RunContext::withToolCancel(std::shared_ptr<platform::CancelSignal> token) const {
    return with(kToolCancel, std::move(token));
}

std::shared_ptr<RunFailureLedger> RunContext::failureLedger() const {
    const auto *ledger = get<std::shared_ptr<RunFailureLedger>>(kRunFailureLedger);
    return ledger ? *ledger : nullptr;
}

RunContext RunContext::withFailureLedger(std::shared_ptr<RunFailureLedger> ledger) const {
    return with(kRunFailureLedger, std::move(ledger));
}

QStringList RunContext::briefs() const {
    const QStringList *list = get<QStringList>(kRunBriefs);
    return list ? *list : QStringList();
}

} // namespace qh
