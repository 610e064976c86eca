/*
 * Counts failed attempts per key and locks a key for longer and longer once it has too many. The
 * public methods wrap their work in counted(), and the rules themselves, in the methods ending in
 * Here, only ever touch _entries. Without a store _entries is the lasting record; with one it is a
 * scratch copy, filled from the table before the work and written back after it, all in one
 * transaction. That way the same rules serve both cases.
 */
#include "server/sign_in/password_throttle.h"

#include <algorithm>

#include "platform/postgres/postgres.h"
#include "platform/postgres/schema.h"
#include "platform/time/clock.h"

namespace qh::server {

namespace {

// The table columns and the arithmetic here are in microseconds, while the lockout settings are
// durations.
std::int64_t throttleMicros(std::chrono::seconds s) { return std::chrono::duration_cast<std::chrono::microseconds>(s).count(); }

// Any fixed number: the one lock every process's count is taken under.
constexpr std::int64_t kThrottleLock = 0x5148746872747465;  // "QHthrtte"

} // namespace

using platform::postgres::Params;

PasswordThrottle::PasswordThrottle(QString store) : _store(std::move(store)) {}
PasswordThrottle::~PasswordThrottle() = default;

platform::postgres::Connection *PasswordThrottle::pg() {
    if (_store.isEmpty()) return nullptr;
    if (!_pg) {
        auto conn = std::make_unique<platform::postgres::Connection>(_store);
        platform::postgres::createSchema(*conn, "CREATE TABLE IF NOT EXISTS sign_in_throttle(key TEXT PRIMARY KEY,"
                                                " failures INTEGER NOT NULL, last_failure BIGINT NOT NULL,"
                                                " locked_until BIGINT NOT NULL)");
        _pg = std::move(conn);
    }
    return _pg.get();
}

// Runs fn on the entries of the given keys. With a store, only these keys are loaded and saved, so
// fn must not change an entry whose key is missing from the list.
void PasswordThrottle::counted(const QStringList &keys, const std::function<void()> &fn) {
    auto *conn = pg();
    if (!conn) return fn();
    platform::postgres::runTransaction(
        *conn,
        [&] {
            // Held until the transaction ends, so read, change and write cannot interleave with
            // another process. Read committed matters here: each later statement sees what the
            // previous holder committed, whereas a single snapshot for the transaction could date
            // from before the wait.
            conn->query("SELECT pg_advisory_xact_lock($1)", Params::of(kThrottleLock));
            const std::int64_t now = platform::now().micros();
            // The same test as prune(): a row goes only when its lock has run out and its last
            // failure is old enough. Keep the two in step.
            conn->query("DELETE FROM sign_in_throttle WHERE locked_until <= $1 AND $1 - last_failure >= $2",
                        Params::of(now, throttleMicros(ForgetAfter)));
            // An exception skips the clear at the end, so leftovers from an earlier call may still
            // be here.
            _entries.clear();
            for (const QString &key : keys) {
                const auto r = conn->query("SELECT failures, last_failure, locked_until FROM sign_in_throttle WHERE key = $1",
                                           Params::of(key));
                if (r.rows())
                    _entries.insert(key, Entry{int(r.int64(0, 0)), platform::Timestamp::fromMicros(r.int64(0, 1)),
                                               platform::Timestamp::fromMicros(r.int64(0, 2))});
            }
            fn();
            for (const QString &key : keys) {
                const auto it = _entries.constFind(key);
                // An entry that fn removed, or that never existed, must have no row afterwards;
                // this is how recordSuccess() reaches the table.
                if (it == _entries.constEnd()) {
                    conn->query("DELETE FROM sign_in_throttle WHERE key = $1", Params::of(key));
                    continue;
                }
                conn->query("INSERT INTO sign_in_throttle(key, failures, last_failure, locked_until) VALUES($1, $2, $3, $4)"
                            " ON CONFLICT(key) DO UPDATE SET failures = excluded.failures,"
                            " last_failure = excluded.last_failure, locked_until = excluded.locked_until",
                            Params::of(key, it->failures, std::int64_t(it->lastFailure.micros()),
                                       std::int64_t(it->lockedUntil.micros())));
            }
        },
        platform::postgres::Transaction::ReadCommitted);
    _entries.clear();
}

std::optional<std::chrono::seconds> PasswordThrottle::lockedFor(const QString &key) {
    std::optional<std::chrono::seconds> left;
    counted({key}, [&] { left = lockedForHere(key); });
    return left;
}

void PasswordThrottle::recordFailure(const QString &key) {
    counted({key}, [&] { recordFailureHere(key); });
}

void PasswordThrottle::refund(const QStringList &keys) {
    counted(keys, [&] { refundHere(keys); });
}

void PasswordThrottle::recordSuccess(const QString &key) {
    counted({key}, [&] { _entries.remove(key); });
}

void PasswordThrottle::prune() {
    const std::int64_t now = platform::now().micros();
    const std::int64_t forget = throttleMicros(ForgetAfter);
    for (auto it = _entries.begin(); it != _entries.end();) {
        if (it->lockedUntil.micros() <= now && now - it->lastFailure.micros() >= forget) it = _entries.erase(it);
        else ++it;
    }
}

std::optional<std::chrono::seconds> PasswordThrottle::lockedForHere(const QString &key) {
    prune();
    const auto it = _entries.constFind(key);
    if (it == _entries.constEnd()) return std::nullopt;
    const std::int64_t left = it->lockedUntil.micros() - platform::now().micros();
    if (left <= 0) return std::nullopt;
    // Rounds up, so a locked key never reports zero seconds: 1 microsecond left gives 1, and
    // 1,500,000 give 2.
    return std::chrono::seconds((left + 999'999) / 1'000'000);
}

void PasswordThrottle::recordFailureHere(const QString &key) {
    prune();
    if (!_entries.contains(key) && _entries.size() >= MaxKeys) {
        // Under a flood of made-up keys, keep the locked ones and drop the rest.
        for (auto it = _entries.begin(); it != _entries.end();) {
            if (it->lockedUntil <= platform::now()) it = _entries.erase(it);
            else ++it;
        }
        // If every entry is locked, one still has to go to stay within MaxKeys; hash order decides
        // which.
        if (_entries.size() >= MaxKeys) _entries.erase(_entries.begin());
    }
    Entry &entry = _entries[key];
    const platform::Timestamp now = platform::now();
    entry.failures += 1;
    entry.lastFailure = now;
    if (entry.failures >= FreeFailures) {
        // The failure that reaches FreeFailures locks for LockBase, the next for twice that, and
        // the one at FreeFailures + 3 for eight times, up to LockMax. The cap of 16 keeps the
        // shift in bounds however high the count climbs.
        const int doublings = std::min(entry.failures - FreeFailures, 16);
        const std::int64_t lock = std::min(throttleMicros(LockBase) << doublings, throttleMicros(LockMax));
        entry.lockedUntil = platform::Timestamp::fromMicros(now.micros() + lock);
    }
}

// Checks and counts in one counted() call, recording the attempt as a failure in advance so that
// parallel attempts see each other; refund() takes it back. If any key is locked, nothing is
// recorded and the longest wait is returned. The attempt that triggers a lock still goes ahead
// itself, since the check came before it was counted.
std::optional<std::chrono::seconds> PasswordThrottle::beginAttempt(const QStringList &keys) {
    std::optional<std::chrono::seconds> wait;
    counted(keys, [&] {
        for (const QString &key : keys)
            if (const auto left = lockedForHere(key); left && (!wait || *left > *wait)) wait = left;
        if (wait) return;
        for (const QString &key : keys) recordFailureHere(key);
    });
    return wait;
}

void PasswordThrottle::refundHere(const QStringList &keys) {
    for (const QString &key : keys) {
        const auto it = _entries.find(key);
        if (it == _entries.end()) continue;
        // An entry back at zero is dropped. Otherwise the lock is lifted only if the count falls
        // below FreeFailures: from FreeFailures + 1 it drops to FreeFailures and the lock stands.
        if (--it->failures <= 0) _entries.erase(it);
        else if (it->failures < FreeFailures) it->lockedUntil = platform::Timestamp();
    }
}


} // namespace qh::server
