#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "server/http_types.h"

class QAbstractSocket;
class QWebSocket;

namespace qh::server {

// Who may call a route: anyone (sign-in and its page), or a signed-in person with a valid
// ID token, whose uid the handler then finds in the request.
enum class Access { Public, Person };

using Handler = std::function<QCoro::Task<Reply>(Request)>;
// Gets a WebSocket that is already open (its upgrade passed the server's Host and Origin checks)
// and owns it from then on, with the TCP connection under it (null when not known), whose
// reading a handler may hold back while it catches up.
using SocketHandler = std::function<void(QWebSocket *socket)>;

struct Route {
    QByteArray method;
    // Literal segments and {name} segments ("/api/v1/loops/{id}/run/claim").
    QString pattern;
    Access access = Access::Person;
    Handler handler;
    // Why a route gives the empty answer, when it does (shown in the route listing).
    QString note;
    // Refused unless sent as application/json: a page elsewhere cannot post it without the
    // browser asking first, which this server never grants.
    bool jsonBody = false;
    // Writes documents other people read (a post, a comment, a published story, a counter of
    // another's document): refused past the person's share of what others read, as the
    // document stream refuses it (PublicShare), and counts what it stored to that share.
    bool writesForOthers = false;
    // Whether the route can serve now (a tool whose outside service is not set up says no);
    // the published tool list leaves out a tool route that says no. None: always.
    std::function<bool()> available;
};

// Marks a route as writing for others to read (Route::writesForOthers).
inline Route &writesForOthers(Route &route) {
    route.writesForOthers = true;
    return route;
}

// Every path this server answers, in one table. A path that is not in it answers 501 with
// {"detail": "This server does not offer <path> yet."}, so a caller takes its failure path with
// a clear message.
class RouteTable {
public:
    // The route as added, to set its flags (valid until the next add).
    Route &add(Route route);
    Route &add(QByteArray method, QString pattern, Access access, Handler handler, QString note = {});

    struct Match {
        const Route *route = nullptr;
        QMap<QString, QString> params;
    };
    // The route for a method and a decoded path; a literal segment beats a {name} one.
    std::optional<Match> find(QByteArrayView method, const QString &path) const;

    const std::vector<Route> &routes() const { return _routes; }

    // A WebSocket endpoint at a literal path, served on the server's own port.
    void addSocket(QString path, SocketHandler handler);
    // The handler for a decoded path, or null.
    const SocketHandler *findSocket(const QString &path) const;

    static Reply notOffered(const QString &path);

private:
    // A pattern cut into segments once, when its route is added: a request is matched only
    // against the routes of its method and segment count.
    struct Shape {
        QStringList segments;
        std::vector<bool> param;
    };
    using ShapeKey = std::pair<QByteArray, qsizetype>;

    std::vector<Route> _routes;
    std::vector<Shape> _shapes;  // one per route, same index
    QHash<ShapeKey, std::vector<size_t>> _byShape;
    QHash<QString, SocketHandler> _sockets;
};

} // namespace qh::server
