#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <chrono>
#include <optional>
#include "platform/time/timestamp.h"

namespace qh::server {

// The device codes handed out by start, kept in memory by digest. A code lives ten minutes,
// is authorised for one person at most once, and its tokens are handed out once: after that
// the code is gone and reads as unknown.
class DeviceCodes {
public:
    static constexpr std::chrono::minutes Lifetime{10};
    // Live codes kept at most; the oldest goes first when a flood of starts passes it.
    static constexpr int MaxLive = 1000;

    enum class State { Unknown, Pending, Authorized };

    // A new code; only its digest is kept.
    QString create();

    // The key the other calls take: the digest of a code.
    static QByteArray keyOf(const QString &code);

    State state(const QByteArray &key);
    // Binds the code to uid; false when it is unknown, expired or already authorised.
    bool authorize(const QByteArray &key, const QString &uid);
    // The uid of an authorised code, which is then forgotten; nullopt otherwise.
    std::optional<QString> takeAuthorized(const QByteArray &key);
    void drop(const QByteArray &key);
    int liveCount();

private:
    struct Entry {
        platform::Timestamp expires;
        QString uid;  // empty until authorised
    };
    void prune();
    QHash<QByteArray, Entry> _entries;
};

} // namespace qh::server
