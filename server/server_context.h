#pragma once
#include <QString>
#include <QHostAddress>
#include <QList>
#include <functional>
#include <memory>
#include <vector>
#include <qcorotask.h>

namespace qh::platform::cloud {
class CloudProject;
namespace detail { class DbCore; }
}

namespace qh::server {

class TurnRegistry;
class DeviceRoster;
class VerifiedTokens;
class RefreshTokenStore;
class JobClaims;
class SignUpQuota;
class PublicShare;

// What the route groups share: the cloud project whose accounts, tokens and documents the
// server acts on (as their server side), the server's own owner-only folder, and its origin.
struct ServerContext {
    platform::cloud::CloudProject *cloud = nullptr;
    QString dataDirectory;
    // Where the server keeps its stores: a postgresql:// URI that its other processes share;
    // empty: SQLite files in dataDirectory.
    QString store;
    // The one origin it answers to, known once the server listens: the public origin it was
    // given, else http(s)://127.0.0.1:<port>.
    QString origin;
    // "AB:CD:…", the SHA-256 of the certificate it serves; empty without TLS.
    QString certificateFingerprint;
    // The people's running model calls and connected devices, which several groups consult;
    // made by the first group that asks (TurnRegistry::of, DeviceRoster::of).
    std::shared_ptr<TurnRegistry> turns;
    std::shared_ptr<DeviceRoster> devices;
    // ID tokens checked before (the product server keeps one; without it every call is checked
    // in full).
    std::shared_ptr<VerifiedTokens> verifiedTokens;
    // The sign-in's refresh tokens (made by the sign-in service), which ending an account
    // revokes too.
    std::shared_ptr<RefreshTokenStore> refreshTokens;
    // New accounts per address, shared by every way to make one (made by the product server;
    // without it sign-up is not counted).
    std::shared_ptr<SignUpQuota> signUps;
    // What each person wrote for others to read, through the document stream and the routes
    // alike (PublicShare::of makes it).
    std::shared_ptr<PublicShare> publicShare;
    // Which process runs each due job: with several on one store, exactly one.
    std::shared_ptr<JobClaims> jobClaims;
    // The addresses of a name, for the page fetch and the links kept for others (the system's resolver).
    std::function<QCoro::Task<QList<QHostAddress>>(QString host)> resolveHost;
    // Stores of the server's own that keep a copy of a person's words (the recall index) and
    // must drop it when the account is deleted; each adds itself when it is made.
    std::vector<std::function<void(const QString &uid)>> forgetAccount;

    // Whether a Host header or an Origin names this server: its origin exactly (the default
    // port may be left out), or on 127.0.0.1 the same as localhost.
    bool isOwnHost(QByteArrayView host) const;
    bool isOwnOrigin(QStringView value) const;
    // The person whose stored objects a picture's address points into, when it is a download
    // link of this server's own storage (at its origin, or where its storage serves links);
    // empty for any other address.
    QString storageOwnerOf(const QString &link) const;

    // An occurrence of a due job that this process runs, or not (false). Ended without done()
    // (its commit failed, an exception), it lets go of the claim at once (JobClaims::release):
    // the next pass, here or in another process, takes it over.
    class ClaimedJob {
    public:
        ClaimedJob(std::shared_ptr<JobClaims> claims, QString job, QString key, bool held);
        ClaimedJob(ClaimedJob &&other) noexcept;
        ClaimedJob &operator=(ClaimedJob &&) = delete;
        ~ClaimedJob();
        explicit operator bool() const { return _held; }
        // The work is stored (JobClaims::done).
        void done();

    private:
        std::shared_ptr<JobClaims> _claims;
        QString _job, _key;
        bool _held = false;
    };
    // Whether this process runs occurrence `key` of a due job (JobClaims; granted without one).
    [[nodiscard]] ClaimedJob claimJob(const QString &job, const QString &key) const;

    // The project's documents with the server's own rights: the rules of the people's reads
    // do not apply to what the server writes on their behalf.
    platform::cloud::detail::DbCore &adminDb() const;
};

} // namespace qh::server
