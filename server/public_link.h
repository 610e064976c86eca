#pragma once
#include <QUrl>
#include <qcorotask.h>

namespace qh::server {

struct ServerContext;

// A web address the server keeps for other people's apps to load (feed media, message
// attachments): its host must stand for public addresses only, never this computer or the
// networks it sits on, so a link cannot point someone's app at their own loopback or router.
class PublicLink {
public:
    // True when the host is a public literal, or a name whose every address (through the
    // server's resolver) is public; a name that does not resolve is refused too.
    static QCoro::Task<bool> hostIsPublic(ServerContext *ctx, QUrl url);
    // A link to a file in this server's own storage (its configured base, which may be plain
    // http on loopback): kept because it is ours, not because of where it points.
    static bool isOwnStorage(ServerContext *ctx, const QString &url);
    // Either of the two: what a stored link must be.
    static QCoro::Task<bool> mayKeep(ServerContext *ctx, QString url);
    // The same without a resolver, for the hosted jobs: our storage, or https to a literal
    // public address or a name that can stand for one.
    static bool mayKeepAsWritten(ServerContext *ctx, const QString &url);
};

} // namespace qh::server
