#pragma once
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <qcorotask.h>

namespace qh::platform::net {

// Trust on first use for a server with a certificate of its own. The certificate the person
// accepted at the first sign-in is kept (PEM, owner-only) under the server's host and port and
// added to the default SSL configuration's CAs, so every request, WebSocket and the device
// channel trust it with hostname checks on. A certificate that differs from the kept one fails
// the handshake; the person may accept the new one knowingly. A certificate the system trusts
// needs nothing kept.
class ServerTrust {
public:
    // Where the kept certificates live: the app's private data, "trusted-servers".
    static QString defaultDirectory();
    explicit ServerTrust(QString directory = defaultDirectory());

    enum class State {
        Trusted,      // the handshake passed (the system's CAs or a kept certificate)
        Plain,        // http: nothing to check
        New,          // a certificate nothing vouches for, never seen here: ask the person
        Changed,      // not the certificate kept for this server: refuse unless accepted knowingly
        WrongName,    // the certificate does not name this address: cannot be trusted as it is
        Unreachable,  // no TLS answer at all
    };
    struct Probe {
        State state = State::Unreachable;
        QSslCertificate certificate;
        QString fingerprint;        // of the certificate the server showed
        QString keptFingerprint;    // of the one kept for it, when there is one
        QString error;              // for Unreachable
    };

    // "AB:CD:…": the SHA-256 of the certificate's DER, as the server prints it.
    static QString fingerprintOf(const QSslCertificate &certificate);
    // What the person reads about a probe, in words they can compare with the server's output.
    static QString describe(const Probe &probe);

    // Adds every kept certificate to the default SSL configuration (before any request).
    void installKept() const;
    std::optional<QSslCertificate> kept(const QUrl &origin) const;
    // Keeps the certificate for the origin's host and port, replacing one kept before, and
    // trusts it from now on; false when it could not be written.
    bool keep(const QUrl &origin, const QSslCertificate &certificate) const;

    // Connects to an https origin and says whether its certificate is trusted, and if not why.
    QCoro::Task<Probe> probe(QUrl origin, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    QString fileFor(const QUrl &origin) const;
    QString _directory;
};

} // namespace qh::platform::net
