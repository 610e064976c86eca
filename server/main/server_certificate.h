#pragma once
#include <QByteArray>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <optional>

namespace qh::server {

// The certificate the program serves: one the person gives, or one it makes at its first start
// and keeps in its data folder (owner-only), signed by itself for the public origin's host. The
// apps pin a self-made one by its fingerprint at their first sign-in, so it is made again only
// when it is missing: a new one would look like another server to every app.
class ServerCertificate {
public:
    ServerCertificate() = delete;

    struct Pem {
        QByteArray certificate;
        QByteArray key;
    };

    static constexpr const char *CertificateFile = "certificate.pem";
    static constexpr const char *KeyFile = "key.pem";

    // A new P-256 key and a certificate for `host` (an IP address or a DNS name, its
    // subjectAltName), valid from a day ago for ten years. Nullopt with `why` when OpenSSL fails.
    static std::optional<Pem> make(const QString &host, QString &why);

    // The TLS settings for a certificate (the first of the file, the rest its chain) and key in
    // PEM files; nullopt with `why` when either cannot be read.
    static std::optional<QSslConfiguration> load(const QString &certificateFile, const QString &keyFile, QString &why);

    // The kept certificate in `folder`, made there for `host` when either file is missing. One
    // kept for another host is refused (with `why`), never replaced: the person removes it.
    static std::optional<QSslConfiguration> kept(const QString &folder, const QString &host, QString &why);

    // Whether the certificate's subjectAltName covers the host (IP addresses compared as such).
    static bool names(const QSslCertificate &certificate, const QString &host);
};

} // namespace qh::server
