#pragma once
#include <QString>
#include <QStringList>
#include <deque>
#include <map>
#include <optional>

namespace qh::platform::cloud::detail {
class DbCore;
}

namespace qh::server {

struct Reply;
struct ServerContext;

// What one person writes that others read (anything outside their own "users/<uid>/"): every
// reader's stream receives it all, so a burst of it delays everyone's answers. Each person has
// a share of it an hour and a smaller one in any minute, one share whichever way they write: the
// document stream counts what its commits store, and the routes that write documents others
// read (a post, a comment, a published story, a like or a view that changes another's document)
// count what they stored. Past it such a write is refused; the person's own documents never are.
class PublicShare {
public:
    struct Limits {
        qint64 perHour = 64 * 1024 * 1024;
        qint64 perMinute = 4 * 1024 * 1024;
    };

    // The server's one share, made by the first that asks.
    static PublicShare &of(ServerContext &context);

    const Limits &limits() const { return _limits; }
    void setLimits(const Limits &limits) { _limits = limits; }

    // Whether uid wrote its share, in the last hour or the last minute.
    bool used(const QString &uid);
    // What uid wrote for others to read: bytes as they travel to each reader.
    void count(const QString &uid, qint64 bytes);
    // The documents a route just stored for uid at these paths, as they are now: what of them
    // lies outside uid's own tree is counted.
    void countStored(platform::cloud::detail::DbCore &db, const QString &uid, const QStringList &paths);
    // The same for a route of the server's, on its documents.
    static void charge(ServerContext &context, const QString &uid, const QStringList &paths);
    // The shares of people who stopped writing go with their hour.
    void forgetIdle();

    // Why such a write is refused.
    static QString refusal();
    // The answer of a route that writes for others to read, past the share (429); nullopt: go on.
    std::optional<Reply> refusalFor(const QString &uid);

private:
    struct Written {
        std::deque<std::pair<std::int64_t, qint64>> writes;  // (micros, bytes), oldest first
        qint64 total = 0;
    };
    Limits _limits;
    std::map<QString, Written> _people;
};

} // namespace qh::server
