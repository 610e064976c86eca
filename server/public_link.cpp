/*
 * Decides whether a link may be stored. A link the storage layer recognises as its own is accepted
 * first, whatever host it names; any other is judged by its host, as a literal address or as a
 * name. mayKeep resolves names through the context and may suspend, while mayKeepAsWritten answers
 * at once and judges a name by its spelling alone.
 */
#include "server/public_link.h"

#include <QHostAddress>
#include "platform/cloud/cloud_project.h"
#include "platform/net/public_address.h"
#include "server/server_context.h"

namespace qh::server {

QCoro::Task<bool> PublicLink::hostIsPublic(ServerContext *ctx, QUrl url) {
    using platform::net::PublicAddress;
    const QString host = url.host();
    if (!PublicAddress::isPublicName(host)) co_return false;
    if (QHostAddress literal; literal.setAddress(host)) co_return PublicAddress::mayReach(literal);
    // Without a resolver a name is refused rather than assumed public; literal addresses were
    // already answered above.
    if (!ctx->resolveHost) co_return false;
    auto resolving = ctx->resolveHost(host);
    const QList<QHostAddress> addresses = co_await std::move(resolving);
    if (addresses.isEmpty()) co_return false;
    // Every address: a name that is public and private at once picks its answer by the moment.
    for (const QHostAddress &a : addresses)
        if (!PublicAddress::mayReach(a)) co_return false;
    co_return true;
}

bool PublicLink::isOwnStorage(ServerContext *ctx, const QString &url) {
    try {
        // The returned reference is dropped: only whether refFromURL throws decides the answer.
        ctx->cloud->storage().refFromURL(url);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

QCoro::Task<bool> PublicLink::mayKeep(ServerContext *ctx, QString url) {
    if (isOwnStorage(ctx, url)) co_return true;
    auto checking = hostIsPublic(ctx, QUrl(url, QUrl::StrictMode));
    const bool public_ = co_await std::move(checking);
    co_return public_;
}

bool PublicLink::mayKeepAsWritten(ServerContext *ctx, const QString &url) {
    using platform::net::PublicAddress;
    if (isOwnStorage(ctx, url)) return true;
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid() || u.scheme() != QLatin1String("https") || !u.userInfo().isEmpty() || u.host().isEmpty()) return false;
    if (!PublicAddress::isPublicName(u.host())) return false;
    if (QHostAddress literal; literal.setAddress(u.host())) return PublicAddress::mayReach(literal);
    return true;
}

} // namespace qh::server
