#pragma once
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>
#include <qcorotask.h>
#include "platform/json.h"
#include "server/http_types.h"

namespace qh::platform::cloud::detail {
class DbCore;
struct StoredDoc;
}

namespace qh::server {

class RouteTable;
struct ServerContext;

// The agent's tools that read and change what the person makes: their avatars and each one's
// creative brief, their characters and scenes (through the story routes themselves), and the
// open editors (none run on this computer). Every call acts on the caller's own avatars only.
class MakeToolEndpoints {
public:
    MakeToolEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);

    // The envelopes the app unwraps: a server tool's {"success", "result"} and a website
    // tool's {"success", "result": {"data"}}.
    static Reply serverSuccess(Json result);
    static Reply serverFailure(const QString &error);
    static Reply websiteSuccess(Json data);
    static Reply websiteFailure(const QString &error);

    // The avatar a call is for, when it is the caller's: the named one (id or name, any case),
    // else the one chosen in the app, else their only one; none when it is someone else's or
    // unknown.
    struct Avatar {
        QString id;
        Json data;  // the person's own copy merged over the shared document
    };
    static std::optional<Avatar> ownAvatar(ServerContext &context, const QString &uid, const QString &named);
    static QList<Avatar> avatarsOf(ServerContext &context, const QString &uid);
    // The avatar the person last chose in the app (as the app reports it), or empty.
    static QString selectedAvatar(ServerContext &context, const QString &uid);

    // Another route of this server, answered as if the caller had sent it (same person, same
    // hang-up signal): the tools reuse the routes the screens call, never a copy of them.
    static QCoro::Task<Reply> callRoute(const RouteTable *routes, QByteArray method, QString path, Request from, Json body);

    // The ids directly in a collection, in path order, at most `most`, those with only
    // sub-collections too: each found without reading the documents below it (a thread's
    // messages, an avatar's sub-collections).
    static QStringList childIds(platform::cloud::detail::DbCore &db, const QString &collection, int most = 1000);
    // The documents among them.
    static std::vector<std::shared_ptr<const platform::cloud::detail::StoredDoc>> childrenOf(platform::cloud::detail::DbCore &db,
                                                                                           const QString &collection, int most = 1000);

    static constexpr int MaxBriefLength = 8000;
    static constexpr int MaxBriefHistory = 10;
    static constexpr int MaxListed = 25;
    static constexpr int MaxReadMessages = 60;
};

} // namespace qh::server
