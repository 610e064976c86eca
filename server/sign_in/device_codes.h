#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include "platform/time/timestamp.h"

namespace qh::platform::postgres { class Connection; }

namespace qh::server {

// The device codes handed out by start, kept by digest: in memory, or in the PostgreSQL
// database the server's processes share, so a code started at one is confirmed and polled at
// any. A code lives ten minutes,
// is authorised for one person at most once, and its tokens are handed out once: after that
// the code is gone and reads as unknown.
class DeviceCodes {
public:
    static constexpr std::chrono::minutes Lifetime{10};
    // Live codes kept at most; the oldest goes first when a flood of starts passes it.
    static constexpr int MaxLive = 1000;

    enum class State { Unknown, Pending, Authorized };

    // `store` a postgresql:// URI: kept there. Empty: in memory.
    explicit DeviceCodes(QString store = {});
    ~DeviceCodes();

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

    // Opens its connection to the shared store now (at the server's start); throws
    // platform::postgres::Error when it cannot. Nothing on SQLite.
    void open() { pg(); }

private:
    struct Entry {
        platform::Timestamp expires;
        QString uid;  // empty until authorised
    };
    void prune();
    platform::postgres::Connection *pg();
    QHash<QByteArray, Entry> _entries;
    QString _store;
    std::unique_ptr<platform::postgres::Connection> _pg;
};

} // namespace qh::server
