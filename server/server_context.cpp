/*
 * Decides whether an Origin or Host header names this server, finds whose storage a link points
 * into, and hands out claims on due jobs. Both header checks reduce the configured origin and the
 * received text to scheme, host and port, then compare those. A claim is a move-only guard: done()
 * settles it, and destruction while still held releases it.
 */
#include "server/server_context.h"

#include <QUrl>
#include <optional>

#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "server/cloud/storage_object_endpoints.h"
#include "server/scheduler/job_claims.h"

namespace qh::server {

namespace {

struct OriginParts {
    QString scheme;
    QString host;
    int port = -1;
};

// An origin as a browser sends it: scheme, host and port, nothing else.
std::optional<OriginParts> originParts(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The path must be empty, so even a trailing slash is refused. This binds the configured
    // origin too: if it fails to parse, both header checks answer false.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()
        || !url.userInfo().isEmpty() || !url.path().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    // Filling in the default port makes an https origin without a port equal to the same one with
    // 443.
    return OriginParts{scheme, url.host().toLower(), url.port(scheme == QLatin1String("https") ? 443 : 80)};
}

bool sameOrigin(const OriginParts &a, const OriginParts &b) {
    if (a.scheme != b.scheme || a.port != b.port) return false;
    if (a.host == b.host) return true;
    // The loopback server's two names.
    const auto loopback = [](const QString &h) { return h == QLatin1String("127.0.0.1") || h == QLatin1String("localhost"); };
    return a.host == QLatin1String("127.0.0.1") && loopback(b.host);
}

} // namespace

bool ServerContext::isOwnOrigin(QStringView value) const {
    const std::optional<OriginParts> own = originParts(origin);
    const std::optional<OriginParts> sent = originParts(value.toString());
    return own && sent && sameOrigin(*own, *sent);
}

bool ServerContext::isOwnHost(QByteArrayView host) const {
    const std::optional<OriginParts> own = originParts(origin);
    const QByteArray value = host.toByteArray().trimmed();
    // Nothing but a host and a port may follow the scheme, so a Host cannot smuggle in a path.
    if (!own || value.isEmpty() || value.contains('/') || value.contains('@') || value.contains('?') || value.contains('#'))
        return false;
    // A Host carries no scheme, so it borrows the server's own; only host and port can then
    // differ.
    const std::optional<OriginParts> sent = originParts(own->scheme + QStringLiteral("://") + QString::fromLatin1(value));
    return sent && sameOrigin(*own, *sent);
}

QString ServerContext::storageOwnerOf(const QString &link) const {
    QList<QUrl> bases{QUrl(origin)};
    if (cloud) bases << cloud->storage().downloadBase();
    return StorageObjectEndpoints::ownerOfLink(link, bases);
}

// Dereferences cloud unchecked, so it must be set first.
platform::cloud::detail::DbCore &ServerContext::adminDb() const { return platform::cloud::AdminAccess::core(cloud->db()); }

ServerContext::ClaimedJob ServerContext::claimJob(const QString &job, const QString &key) const {
    const bool held = !jobClaims || jobClaims->claim(job, key);
    return ClaimedJob(jobClaims, job, key, held);
}

ServerContext::ClaimedJob::ClaimedJob(std::shared_ptr<JobClaims> claims, QString job, QString key, bool held)
    : _claims(std::move(claims)), _job(std::move(job)), _key(std::move(key)), _held(held) {}

// Clearing the source's flag keeps its destructor from releasing a claim that now belongs to the
// new object.
ServerContext::ClaimedJob::ClaimedJob(ClaimedJob &&other) noexcept
    : _claims(std::move(other._claims)), _job(std::move(other._job)), _key(std::move(other._key)), _held(std::exchange(other._held, false)) {}

ServerContext::ClaimedJob::~ClaimedJob() {
    if (_held && _claims) _claims->release(_job, _key);
}

// The flag drops first, so the destructor won't release finished work and a second call does
// nothing.
void ServerContext::ClaimedJob::done() {
    if (std::exchange(_held, false) && _claims) _claims->done(_job, _key);
}

} // namespace qh::server
