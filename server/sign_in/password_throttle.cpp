#include "server/sign_in/password_throttle.h"

#include <algorithm>

#include "platform/time/clock.h"

namespace qh::server {

namespace {

std::int64_t throttleMicros(std::chrono::seconds s) { return std::chrono::duration_cast<std::chrono::microseconds>(s).count(); }

} // namespace

void PasswordThrottle::prune() {
    const std::int64_t now = platform::now().micros();
    const std::int64_t forget = throttleMicros(ForgetAfter);
    for (auto it = _entries.begin(); it != _entries.end();) {
        if (it->lockedUntil.micros() <= now && now - it->lastFailure.micros() >= forget) it = _entries.erase(it);
        else ++it;
    }
}

std::optional<std::chrono::seconds> PasswordThrottle::lockedFor(const QString &key) {
    prune();
    const auto it = _entries.constFind(key);
    if (it == _entries.constEnd()) return std::nullopt;
    const std::int64_t left = it->lockedUntil.micros() - platform::now().micros();
    if (left <= 0) return std::nullopt;
    return std::chrono::seconds((left + 999'999) / 1'000'000);
}

void PasswordThrottle::recordFailure(const QString &key) {
    prune();
    if (!_entries.contains(key) && _entries.size() >= MaxKeys) {
        // Under a flood of made-up keys, keep the locked ones and drop the rest.
        for (auto it = _entries.begin(); it != _entries.end();) {
            if (it->lockedUntil <= platform::now()) it = _entries.erase(it);
            else ++it;
        }
        if (_entries.size() >= MaxKeys) _entries.erase(_entries.begin());
    }
    Entry &entry = _entries[key];
    const platform::Timestamp now = platform::now();
    entry.failures += 1;
    entry.lastFailure = now;
    if (entry.failures >= FreeFailures) {
        const int doublings = std::min(entry.failures - FreeFailures, 16);
        const std::int64_t lock = std::min(throttleMicros(LockBase) << doublings, throttleMicros(LockMax));
        entry.lockedUntil = platform::Timestamp::fromMicros(now.micros() + lock);
    }
}

std::optional<std::chrono::seconds> PasswordThrottle::beginAttempt(const QStringList &keys) {
    std::optional<std::chrono::seconds> wait;
    for (const QString &key : keys)
        if (const auto left = lockedFor(key); left && (!wait || *left > *wait)) wait = left;
    if (wait) return wait;
    for (const QString &key : keys) recordFailure(key);
    return std::nullopt;
}

void PasswordThrottle::refund(const QStringList &keys) {
    for (const QString &key : keys) {
        const auto it = _entries.find(key);
        if (it == _entries.end()) continue;
        if (--it->failures <= 0) _entries.erase(it);
        else if (it->failures < FreeFailures) it->lockedUntil = platform::Timestamp();
    }
}

void PasswordThrottle::recordSuccess(const QString &key) { _entries.remove(key); }

} // namespace qh::server
