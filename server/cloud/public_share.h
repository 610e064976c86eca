#pragma once
#include <QString>
#include <QStringList>
#include <deque>
#include <map>
#include <optional>

#include "platform/cloud/db/cloud_map.h"

namespace qh::platform::cloud::detail {
class DbCore;
}

namespace qh::server {

class AccessRules;
struct Reply;
struct ServerContext;

// What one person writes that others read (anything the access rules let someone else read):
// every reader's stream receives it all, so a burst of it delays everyone's answers. Each person
// has a share of it an hour and a smaller one in any minute, one share whichever way they write:
// the document stream counts what its writes store, and the routes that write documents others
// read (a post, a comment, a published story, a like or a view that changes another's document)
// count what they stored. A document of their own costs its size as it travels; a step on
// another's (a like, a view, a counter) the few bytes of the step; what only they read, and a
// deletion, nothing. Past the share such a write is refused; the rest never is.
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

    // What a step on another's document costs beside its path: a counter's or a like's change.
    static constexpr qint64 StepBytes = 64;

    // Whether uid wrote its share, in the last hour or the last minute.
    bool used(const QString &uid) { return left(uid) <= 0; }
    // What uid may still write for others to read now: the less of the hour's and the minute's.
    qint64 left(const QString &uid);

    // How a write that leaves the document at `path` as `after` is charged to uid.
    enum class Cost {
        None,      // only uid reads it
        Document,  // uid's own, or nobody's in particular: the document as every reader receives it
        Step,      // another's (its owner or author), moved by uid (a like, a counter): the step's bytes
    };
    static Cost costOf(const AccessRules &rules, const QString &uid, const QString &path, const platform::cloud::CloudMap &after);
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
    // Why a write larger than the whole share of a minute is refused: it never fits.
    static QString tooLarge();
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
