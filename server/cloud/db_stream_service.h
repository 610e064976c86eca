#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/async/subscription.h"
#include "platform/cloud/db/field_times.h"
#include "platform/cloud/db/mutation.h"
#include "server/cloud/access_rules.h"

class QAbstractSocket;
class QObject;
class QWebSocket;

namespace qh::platform::cloud::detail {
class DbCore;
}

namespace qh::server {

class RouteTable;
struct ServerContext;

// The server's side of the document stream (/cloud/v1/db): one WebSocket per app, over the
// server's own database. It checks the ID token, sends the person's documents changed since
// the app's cache last heard (deletions as tombstones), then every later commit they may read,
// and applies the app's writes in order, each id once per (uid, client), under AccessRules.
// Frames wait in their connection's queue and are handled a few per turn of the event loop,
// a connection after another; a connection (or a person) with too much waiting is no longer
// read until it has caught up, and a person opens at most a few streams at once.
class DbStreamService {
public:
    struct Person {
        QString uid;
        std::int64_t expires = 0;  // the token's "exp", seconds
    };
    // The person an ID token speaks for; nullopt when it is not valid.
    using Verify = std::function<std::optional<Person>(const QString &token)>;

    DbStreamService(platform::cloud::detail::DbCore &db, Verify verify, AccessRules rules);
    ~DbStreamService();
    DbStreamService(const DbStreamService &) = delete;
    DbStreamService &operator=(const DbStreamService &) = delete;

    // Takes an open socket over; the service owns it from here. Its TCP socket should send at
    // once (LowDelayOption, set before the upgrade): the stream's frames are small. connection:
    // that TCP socket, whose reading stops while too much of its frames waits; without it a
    // sender is never held back.
    void accept(QWebSocket *socket, QAbstractSocket *connection);
    // The TCP socket under a WebSocket, among holder's children (where a server keeps the
    // connections it upgraded); null when none matches.
    static QAbstractSocket *connectionOf(const QWebSocket &socket, const QObject &holder);

    static void addRoutes(RouteTable &routes, ServerContext &context);

    // What travels, for the tests that count a resume's cost.
    std::int64_t documentsSent() const { return _documentsSent; }
    // The next write or commit is handled and its stream dropped before the answer goes out
    // (a link lost at the worst moment).
    void dropAfterNextWrite() { _dropAfterWrite = true; }

private:
    struct Session;
    struct Written {
        QString path;
        platform::cloud::detail::DocPtr doc;  // nullptr: deleted
        std::int64_t upTo = 0;                // the newest version once its commit was stored
    };

    // A frame as it arrives: kept in the connection's queue, handled by pump().
    void receive(Session &s, const QByteArray &bytes);
    void schedulePump();
    void pump();
    void setPaused(Session &s, bool paused);
    std::size_t personWaiting(const QString &uid) const;
    void onFrame(Session &s, const QByteArray &bytes);
    void hello(Session &s, const platform::cloud::CloudMap &f);
    // The hello's clock against the server's (Session::clockOffset), and the server's on the welcome.
    void measureClock(Session &s, const platform::cloud::CloudMap &hello, platform::cloud::CloudMap &welcome);
    // A write's basis with the session's offset where the app sent none of its own.
    static std::optional<platform::cloud::detail::WriteBasis> withClockOffset(const Session &s,
                                                                             std::optional<platform::cloud::detail::WriteBasis> basis);
    void write(Session &s, const platform::cloud::CloudMap &f);
    void commit(Session &s, const platform::cloud::CloudMap &f);
    void send(Session &s, const platform::cloud::CloudMap &f);
    void fail(Session &s, const QString &code, const QString &message);
    void end(Session *s);
    void closeAll();
    // Sends what commits wrote since the last flush to every caught-up stream that may read it.
    void flushWritten();
    bool checkWrites(Session &s, const std::vector<platform::cloud::detail::Mutation> &mutations, QString *refusal);

    platform::cloud::detail::DbCore &_db;
    Verify _verify;
    AccessRules _rules;
    std::vector<std::unique_ptr<Session>> _sessions;
    std::vector<Written> _written;
    bool _flushPosted = false;
    bool _pumpPosted = false;
    // Frames handled since the event loop last turned, and whether one is being handled now.
    int _handledThisTurn = 0;
    // Where the next turn starts looking for waiting frames: just past the last one served.
    std::size_t _pumpFrom = 0;
    bool _handling = false;
    platform::Subscription _observer;
    std::int64_t _documentsSent = 0;
    bool _dropAfterWrite = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace qh::server
