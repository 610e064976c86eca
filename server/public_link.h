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
};

} // namespace qh::server
