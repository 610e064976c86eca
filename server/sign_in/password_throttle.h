#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include "platform/time/timestamp.h"

namespace qh::platform::postgres { class Connection; }

namespace qh::server {

// Slows down password guessing on the sign-in page. Failures are counted per key (an e-mail
// address, a device code); after FreeFailures in a row the key is locked for LockBase, and
// each further failure doubles the lock up to LockMax. A success clears the key; a key with
// no failure for ForgetAfter starts over. Counted in memory, or in the PostgreSQL database the
// server's processes share, so that guesses spread over them are counted together.
class PasswordThrottle {
public:
    // `store` a postgresql:// URI: counted there. Empty: in memory.
    explicit PasswordThrottle(QString store = {});
    ~PasswordThrottle();

    static constexpr int FreeFailures = 3;
    static constexpr std::chrono::seconds LockBase{30};
    static constexpr std::chrono::minutes LockMax{15};
    static constexpr std::chrono::hours ForgetAfter{1};
    static constexpr int MaxKeys = 5000;

    // How long the key is still locked; nullopt when it may try now.
    std::optional<std::chrono::seconds> lockedFor(const QString &key);
    // Checks and counts in one step, before the password is looked at: the longest wait of the
    // keys when any is locked (nothing counted), else each key is charged one failure now, so
    // guesses sent side by side cannot all pass the check before the first is counted. A
    // success clears the keys; an attempt that turned out not to test a password is refunded.
    std::optional<std::chrono::seconds> beginAttempt(const QStringList &keys);
    void refund(const QStringList &keys);
    void recordFailure(const QString &key);
    void recordSuccess(const QString &key);

    // Opens its connection to the shared store now (at the server's start); throws
    // platform::postgres::Error when it cannot. Nothing on SQLite.
    void open() { pg(); }

private:
    std::optional<std::chrono::seconds> lockedForHere(const QString &key);
    void recordFailureHere(const QString &key);
    void refundHere(const QStringList &keys);
    // Runs fn on the keys' counts: in memory, or read from the store into _entries and written
    // back in one transaction under a lock every process takes.
    void counted(const QStringList &keys, const std::function<void()> &fn);
    platform::postgres::Connection *pg();
    struct Entry {
        int failures = 0;
        platform::Timestamp lastFailure;
        platform::Timestamp lockedUntil;
    };
    void prune();
    QHash<QString, Entry> _entries;
    QString _store;
    std::unique_ptr<platform::postgres::Connection> _pg;
};

} // namespace qh::server
