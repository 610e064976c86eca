/*
 * Keeps one refusal record per key, holding a signature, a count and the time of the next try, and
 * doubles the wait with each refusal under an unchanged signature.
 */
#include "services/loops/refusal_backoff.h"

#include <QSet>
#include <algorithm>

namespace qh {

bool RefusalBackoff::mayTry(const QString &key, const QString &signature, platform::Timestamp now) {
    const auto it = _entries.constFind(key);
    if (it == _entries.constEnd()) return true;
    // The entry stays after its wait has passed, so another refusal goes on counting from there.
    if (it->signature == signature) return !(now < it->retryAt);
    _entries.remove(key);
    return true;
}

void RefusalBackoff::refused(const QString &key, const QString &signature, platform::Timestamp now) {
    const auto it = _entries.constFind(key);
    const int count = it != _entries.constEnd() && it->signature == signature ? it->count + 1 : 1;
    // With a base of 10 s the waits are 10, 20, 40 s and so on up to the maximum. The cap of 16
    // keeps the shift within 64 bits.
    const int power = std::min(count - 1, 16);
    const platform::Micros wait = std::min(_baseWait * (std::int64_t(1) << power), _maxWait);
    _entries.insert(key, Refused{signature, count, platform::Timestamp::fromMicros(now.micros() + wait.count())});
}

void RefusalBackoff::retainOnly(const QStringList &keys) {
    const QSet<QString> keep(keys.begin(), keys.end());
    for (auto it = _entries.begin(); it != _entries.end();) {
        if (keep.contains(it.key())) ++it;
        else it = _entries.erase(it);
    }
}

std::optional<platform::Timestamp> RefusalBackoff::retryAt(const QString &key) const {
    const auto it = _entries.constFind(key);
    if (it == _entries.constEnd()) return std::nullopt;
    return it->retryAt;
}

} // namespace qh
