#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/db_core.h"

// Readable text in test failure output.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace qh::platform::cloud {
// Readable values in test failure output.
void PrintTo(const CloudValue &value, std::ostream *os);
void PrintTo(const CloudMap &map, std::ostream *os);
} // namespace qh::platform::cloud

namespace qh::test {

using CloudOp = platform::cloud::detail::OpKind;
using CloudJournalEntry = platform::cloud::detail::JournalEntry;
using CloudJournal = platform::cloud::detail::Journal;

// Acts as the server of a CloudDb: writes with no pending state and no rules, owns the
// server clock and the link, injects failures, and reads back what the app wrote.
class CloudAdmin {
public:
    explicit CloudAdmin(platform::cloud::CloudDb &db);
    // A remote app: server writes, reads, clocks and write failures act on the server's
    // database; the link, acknowledgements, read switches, the cache and the journal on the app's.
    CloudAdmin(platform::cloud::CloudDb &server, platform::cloud::CloudDb &app);

    // Server writes: applied at once; listeners hear them from the event loop.
    void set(const QString &path, platform::cloud::CloudMap data);
    void merge(const QString &path, platform::cloud::CloudMap data);
    // Keys are field paths; throws CloudException("not-found") when the document is missing.
    void update(const QString &path, const platform::cloud::CloudMap &fields);
    void remove(const QString &path);
    // The server's current data; nullopt when missing.
    std::optional<platform::cloud::CloudMap> read(const QString &path);
    // Every document at or below a path, in path order.
    std::vector<std::pair<QString, platform::cloud::CloudMap>> dump(const QString &prefix = {});

    // Server timestamps and the server's now; by default the current platform::Clock.
    void setServerTime(platform::Timestamp t);
    void setServerClock(std::function<platform::Timestamp()> clock);
    void useCurrentClock();
    platform::Timestamp serverNow() const;

    void goOffline();
    void goOnline();
    bool isOnline() const;

    // The next operation of this kind under the prefix fails with the code. Writes fail when
    // the server side handles them (after their pending step), reads and listens at once.
    void failNext(CloudOp kind, const QString &pathPrefix, const QString &code, const QString &message = {});
    // Reads and/or writes under the prefix fail "permission-denied".
    void denyPath(const QString &prefix, bool reads = true, bool writes = true);
    void allowPath(const QString &prefix);
    // Ends the active listeners under the prefix with this error.
    void breakListeners(const QString &prefix, const QString &code, const QString &message = {});

    // Acknowledgements wait while held; a delay goes through platform::Clock.
    void holdAcks();
    void releaseAcks();
    void setAckDelay(platform::Micros delay);
    int pendingBatches() const;
    // Server reads (gets, queries) answer after this delay.
    void setReadDelay(platform::Micros delay);
    // Listeners first answer from the cache when it holds something, the server later.
    void setCacheFirstListens(bool on);
    // Queries that need a composite index fail "failed-precondition" (message naming the
    // index) unless declared here for the collection id and that set of fields.
    void setStrictIndexes(bool on);
    void declareIndex(const QString &collectionId, const QStringList &fields);
    // Whether the app's local cache holds the document (seen, or written by the app).
    bool isCached(const QString &path) const;
    std::int64_t cacheBytes() const;

    // The app's latest writes since the first handle on its database was made (at most
    // detail::kJournalWindow) in issue order, with sentinels and field paths as written.
    const CloudJournal &journal() const;
    std::vector<CloudJournalEntry> journalFor(const QString &path) const;
    void clearJournal();

    // Runs once, inside the next transaction commit, after the handler's reads and before
    // the versions are checked: an admin write here forces one rerun.
    void beforeNextTransactionCommit(std::function<void()> hook);

private:
    void write(std::vector<platform::cloud::detail::Mutation> mutations);

    platform::cloud::detail::DbCore &_core;
    platform::cloud::detail::DbCore &_app;
    bool _inCommitHook = false;
};

} // namespace qh::test
