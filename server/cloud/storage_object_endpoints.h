#pragma once
#include <QList>
#include <QString>
#include <QUrl>

namespace qh::server {

class RouteTable;
struct ServerContext;

// The stored files of apps on other computers (/cloud/v1/storage/…): put, metadata, delete,
// listing under a prefix and download links, on the server's own storage. A person reaches
// their own objects only (ownerOf: one person per path, by its layout); the public
// prefixes are read by anyone signed in. Download links are served here under the server's
// origin (/v0/b/{bucket}/o/{path}), with the object's token, so that a link kept in a document
// opens on every computer of the person.
class StorageObjectEndpoints {
public:
    StorageObjectEndpoints() = delete;

    // Deepest object path the download links are served for, in folders.
    static constexpr int MaxDepth = 16;

    // The one person an object path belongs to; empty for the server's own and for a path no
    // layout names.
    static QString ownerOf(const QString &path);
    static bool ownedBy(const QString &path, const QString &uid);
    // The person whose objects a download link points into, when it is a link of this storage:
    // under one of `bases` (scheme, host and port; the path below them "/v0/b/<bucket>/o/<path>").
    // Empty for any other address, and for an object of nobody's.
    static QString ownerOfLink(const QString &link, const QList<QUrl> &bases);
    static void addRoutes(RouteTable &routes, ServerContext &context);
};

} // namespace qh::server
