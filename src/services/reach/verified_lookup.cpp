#include "services/reach/verified_lookup.h"

#include <QPointer>
#include "platform/registry/registry.h"

namespace qh {

VerifiedLookup::VerifiedLookup(QObject *parent) : QObject(parent) {}
VerifiedLookup::~VerifiedLookup() = default;

VerifiedLookup &VerifiedLookup::instance() {
    auto &registry = platform::Registry::instance();
    if (auto found = registry.tryFind<VerifiedLookup>()) return *found;
    return *registry.put(std::make_shared<VerifiedLookup>(), {.permanent = true});
}

std::optional<bool> VerifiedLookup::cached(const QString &userId) const {
    const auto it = _answers.constFind(userId.trimmed());
    if (it == _answers.constEnd()) return std::nullopt;
    return *it;
}

QCoro::Task<bool> VerifiedLookup::isVerified(QString userId) {
    const QString id = userId.trimmed();
    if (id.isEmpty()) co_return false;
    if (const auto known = cached(id)) co_return *known;
    QPointer self(this);
    auto asking = ask(id);
    const std::optional<bool> answer = co_await std::move(asking);
    if (!answer) co_return false;
    if (self) remember(id, *answer);
    co_return *answer;
}

void VerifiedLookup::remember(const QString &userId, bool verified) { _answers.insert(userId.trimmed(), verified); }

void VerifiedLookup::clear() { _answers.clear(); }

QCoro::Task<std::optional<bool>> VerifiedLookup::ask(QString userId) {
    Q_UNUSED(userId);
    co_return std::nullopt;
}

} // namespace qh
