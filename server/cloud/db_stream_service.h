#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/async/subscription.h"
#include "platform/cloud/db/mutation.h"
#include "server/cloud/access_rules.h"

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

    // Takes an open socket over; the service owns it from here.
    void accept(QWebSocket *socket);

    static void addRoutes(RouteTable &routes, ServerContext &context);

    // What travels, for the tests that count a resume's cost.
    std::int64_t documentsSent() const { return _documentsSent; }
    int connectedStreams() const { return int(_sessions.size()); }
    // The next write is applied and its stream dropped before the acknowledgement goes out
    // (a link lost at the worst moment).
    void dropAfterNextWrite() { _dropAfterWrite = true; }
    // Ends every stream, as a server going away does.
    void closeAll();

private:
    struct Session;
    struct Written {
        QString path;
        platform::cloud::detail::DocPtr doc;  // nullptr: deleted
        std::int64_t upTo = 0;                // the newest version once its commit was stored
    };

    void onFrame(Session &s, const QByteArray &bytes);
    void hello(Session &s, const platform::cloud::CloudMap &f);
    void write(Session &s, const platform::cloud::CloudMap &f);
    void commit(Session &s, const platform::cloud::CloudMap &f);
    void send(Session &s, const platform::cloud::CloudMap &f);
    void fail(Session &s, const QString &code, const QString &message);
    void end(Session *s);
    // Sends what commits wrote since the last flush to every caught-up stream that may read it.
    void flushWritten();
    bool checkWrites(Session &s, const std::vector<platform::cloud::detail::Mutation> &mutations, QString *refusal);

    platform::cloud::detail::DbCore &_db;
    Verify _verify;
    AccessRules _rules;
    std::vector<std::unique_ptr<Session>> _sessions;
    std::vector<Written> _written;
    bool _flushPosted = false;
    platform::Subscription _observer;
    std::int64_t _documentsSent = 0;
    bool _dropAfterWrite = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace qh::server
