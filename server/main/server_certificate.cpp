/*
 * Makes, reads and checks the certificate and private key behind the server's TLS settings. Making
 * one goes through OpenSSL in memory and ends as two PEM texts; reading goes through Qt and ends
 * as a QSslConfiguration. The kept certificate joins both paths: a missing pair is made and
 * written to disk, then read back exactly as a pair from an earlier start is, and its host is
 * checked last. Failures come back as nullopt with a sentence in `why`, which the program prints
 * before it exits.
 */
#include "server/main/server_certificate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSaveFile>
#include <QSslKey>
#include <QSslSocket>
#include <memory>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/os/owner_only.h"

namespace qh::server {

namespace {

// Passing the free function as a template argument keeps the deleter stateless, so each handle
// below stays as small as a raw pointer. unique_ptr skips the deleter for null, so a failed
// OpenSSL allocation can be held and tested like any other.
template <class T, void (*Free)(T *)>
struct Freer {
    void operator()(T *p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using Big = std::unique_ptr<BIGNUM, Freer<BIGNUM, BN_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION, X509_EXTENSION_free>>;

// The pointer OpenSSL hands out lies inside the BIO's own buffer, so the bytes are copied before
// the BIO is freed. An empty BIO gives an empty array.
QByteArray bioBytes(BIO *bio) {
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? QByteArray(data, size) : QByteArray();
}

// X509_add_ext appends a copy (position -1 means at the end), so the extension built here is still
// ours and is freed on return. A value OpenSSL cannot parse gives null and so false.
bool addExtension(X509 *cert, X509V3_CTX *ctx, int nid, const QByteArray &value) {
    const Extension extension(X509V3_EXT_conf_nid(nullptr, ctx, nid, value.constData()));
    return extension && X509_add_ext(cert, extension.get(), -1) == 1;
}

QByteArray altNameOf(const QString &host) {
    const QHostAddress address(host);
    return (address.isNull() ? QByteArrayLiteral("DNS:") : QByteArrayLiteral("IP:")) + host.toUtf8();
}

// QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves an
// earlier file as it was. Permissions are narrowed before the first byte goes in, so the key never
// sits in a wider file. The result of write() needs no check here: commit() fails after a write
// error.
bool writeOwnerOnly(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.setPermissions(platform::os::OwnerOnly::kFile);
    file.write(bytes);
    return file.commit() && QFile::setPermissions(path, platform::os::OwnerOnly::kFile);
}

// QSslKey must be told the algorithm and is null when the PEM does not fit it, so each is tried in
// turn. No passphrase is given, so an encrypted key ends as null too.
QSslKey readKey(const QByteArray &pem) {
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Ec, QSsl::Rsa, QSsl::Dsa}) {
        QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull()) return key;
    }
    return {};
}

} // namespace

std::optional<ServerCertificate::Pem> ServerCertificate::make(const QString &host, QString &why) {
    const QByteArray name = host.toUtf8();
    const PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    const Cert cert(X509_new());
    const Big serial(BN_new());
    if (!key || !cert || !serial) {
        why = QStringLiteral("OpenSSL could not make a key");
        return std::nullopt;
    }
    // From here `ok` carries the result: && stops at the first failure, and the later groups are
    // then skipped, down to one shared error message. The public key has to be set in this group,
    // because the subject key identifier added later is a hash of it.
    bool ok = X509_set_version(cert.get(), X509_VERSION_3) == 1
           // A random positive serial: two certificates made here never share one.
           && BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1
           && BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) != nullptr
           // A day early, for computers whose clocks run behind the server's.
           && X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 3600) != nullptr
           && X509_time_adj_ex(X509_getm_notAfter(cert.get()), 3650, 0, nullptr) != nullptr
           && X509_set_pubkey(cert.get(), key.get()) == 1;
    X509_NAME *subject = X509_get_subject_name(cert.get());
    // The issuer is copied from the subject, so both names must be in place first; equal names are
    // what make it self-issued.
    ok = ok && X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("Quarnhold server"), -1, -1, 0) == 1
         && X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(name.constData()), -1, -1, 0) == 1
         && X509_set_issuer_name(cert.get(), subject) == 1;
    // The certificate is given as both issuer and subject, which lets "hash" find its public key.
    // There is no configuration database behind the context, so the extension values must be
    // complete in themselves. Signing comes after the last extension, since the signature covers
    // everything set before it.
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    // No key usage: with one that lacks certificate signing, OpenSSL would no longer take the
    // certificate for its own issuer, and an app that pinned it could not build its chain.
    ok = ok && addExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:FALSE")
         && addExtension(cert.get(), &ctx, NID_ext_key_usage, "serverAuth")
         && addExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash")
         && addExtension(cert.get(), &ctx, NID_subject_alt_name, altNameOf(host))
         && X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
    // The null cipher and passphrase below write the key unencrypted, the form load() can read
    // back.
    const Bio certOut(BIO_new(BIO_s_mem()));
    const Bio keyOut(BIO_new(BIO_s_mem()));
    ok = ok && certOut && keyOut && PEM_write_bio_X509(certOut.get(), cert.get()) == 1
         && PEM_write_bio_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (!ok) {
        why = QStringLiteral("OpenSSL could not make a certificate for %1").arg(host);
        return std::nullopt;
    }
    return Pem{bioBytes(certOut.get()), bioBytes(keyOut.get())};
}

// The key file is opened only after the certificates have been read, so when both are bad `why`
// names the certificate file.
std::optional<QSslConfiguration> ServerCertificate::load(const QString &certificateFile, const QString &keyFile, QString &why) {
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificateFile, QSsl::Pem);
    if (chain.isEmpty() || chain.first().isNull()) {
        why = QStringLiteral("no PEM certificate could be read from %1").arg(certificateFile);
        return std::nullopt;
    }
    QFile file(keyFile);
    const QSslKey key = file.open(QIODevice::ReadOnly) ? readKey(file.readAll()) : QSslKey();
    if (key.isNull()) {
        why = QStringLiteral("no unencrypted PEM private key could be read from %1").arg(keyFile);
        return std::nullopt;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    // Clients are not asked for certificates of their own; this does not affect how they check the
    // server's.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    return tls;
}

std::optional<QSslConfiguration> ServerCertificate::kept(const QString &folder, const QString &host, QString &why) {
    const QDir dir(folder);
    const QString certificatePath = dir.filePath(QLatin1String(CertificateFile));
    const QString keyPath = dir.filePath(QLatin1String(KeyFile));
    // One missing file is enough to make both again, because a new key cannot go with an old
    // certificate. When both exist, nothing is written and the pair goes straight to load().
    if (!QFileInfo::exists(certificatePath) || !QFileInfo::exists(keyPath)) {
        if (!platform::os::OwnerOnly::makeFolder(folder)) {
            why = QStringLiteral("cannot make %1").arg(folder);
            return std::nullopt;
        }
        const std::optional<Pem> made = make(host, why);
        if (!made) return std::nullopt;
        // The key first: a certificate is never kept without the key that goes with it.
        if (!writeOwnerOnly(keyPath, made->key) || !writeOwnerOnly(certificatePath, made->certificate)) {
            why = QStringLiteral("cannot write the certificate into %1").arg(folder);
            return std::nullopt;
        }
    }
    // Runs on every start, so a key file whose permissions were widened since the last one is
    // narrowed again before use.
    platform::os::OwnerOnly::narrow(keyPath);
    std::optional<QSslConfiguration> tls = load(certificatePath, keyPath, why);
    // Happens when the public origin changes but the folder stays: a pair made for home.example is
    // refused once the host is 127.0.0.1. Only kept pairs get this check; files given by the
    // person go through load() alone.
    if (tls && !names(tls->localCertificate(), host)) {
        why = QStringLiteral("the certificate kept in %1 was made for another address, not %2. Remove %1 to have a new one "
                             "made (each app then asks to trust it again).")
                  .arg(QDir::toNativeSeparators(folder), host);
        return std::nullopt;
    }
    return tls;
}

// An address is matched only against IP entries and a name only against DNS entries. Addresses are
// compared by value, so ::1 equals 0:0:0:0:0:0:0:1. Names must match whole, ignoring case:
// Home.Example matches home.example, but a wildcard entry is not expanded.
bool ServerCertificate::names(const QSslCertificate &certificate, const QString &host) {
    const QHostAddress address(host);
    const auto names = certificate.subjectAlternativeNames();
    if (!address.isNull()) {
        for (const QString &ip : names.values(QSsl::IpAddressEntry))
            if (QHostAddress(ip).isEqual(address)) return true;
        return false;
    }
    for (const QString &dns : names.values(QSsl::DnsEntry))
        if (dns.compare(host, Qt::CaseInsensitive) == 0) return true;
    return false;
}

} // namespace qh::server
