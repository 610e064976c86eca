/*
 * Keeps one certificate per server origin in a PEM file and adds it to the CAs of Qt's default TLS
 * configuration, which the whole process shares. probe() connects once and compares what the
 * server shows with the kept file, describe() words the result for the user, and keep() stores a
 * certificate and swaps it into the configuration. Connections take the configuration when they
 * are set up, so installKept() has to run before the first one that relies on a kept certificate.
 */
#include "platform/net/server_trust.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStandardPaths>
#include <algorithm>
#include <memory>

#include "platform/net/signal_latch.h"
#include "platform/os/owner_only.h"
#include "platform/time/clock.h"

namespace qh::platform::net {

namespace {

int pinPortOf(const QUrl &origin) { return origin.port(origin.scheme() == QLatin1String("https") ? 443 : 80); }

// The default configuration's CAs as a list. Naming any list ends the loading of the system's
// roots on demand, so the list starts from the system's own.
QList<QSslCertificate> pinnedCas(const QSslConfiguration &config) {
    QList<QSslCertificate> cas = config.caCertificates();
    if (cas.isEmpty()) cas = QSslConfiguration::systemCaCertificates();
    return cas;
}

// Adds the certificate to the CAs of the default configuration unless it is there.
void trustPinned(const QSslCertificate &certificate) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> cas = pinnedCas(config);
    // Keeps the list from growing when installKept() runs again or two origins keep the same
    // certificate.
    if (cas.contains(certificate)) return;
    cas.append(certificate);
    config.setCaCertificates(cas);
    // `config` is a copy, so the change counts only once it is set back. Sockets that already
    // exist keep the configuration they have.
    QSslConfiguration::setDefaultConfiguration(config);
}

void distrustPinned(const QSslCertificate &certificate) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> cas = pinnedCas(config);
    // When nothing was removed the default stays untouched; setting a list without need would end
    // the loading of system roots on demand.
    if (!cas.removeAll(certificate)) return;
    config.setCaCertificates(cas);
    QSslConfiguration::setDefaultConfiguration(config);
}

} // namespace

QString ServerTrust::defaultDirectory() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("trusted-servers"));
}

ServerTrust::ServerTrust(QString directory) : _directory(std::move(directory)) {}

QString ServerTrust::fingerprintOf(const QSslCertificate &certificate) {
    const QByteArray hex = certificate.digest(QCryptographicHash::Sha256).toHex().toUpper();
    QStringList pairs;
    // SHA-256 gives 32 bytes, so 64 hex digits and 32 pairs: the bytes ab 0f come out as AB:0F.
    // Describe() shows this form for comparing by eye.
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2) pairs << QString::fromLatin1(hex.mid(i, 2));
    return pairs.join(u':');
}

QString ServerTrust::describe(const Probe &probe) {
    switch (probe.state) {
    case State::Trusted: return QStringLiteral("This computer already trusts the server's certificate.");
    case State::Plain: return QStringLiteral("This address is not encrypted. Use it only on a network you trust.");
    case State::New:
        return QStringLiteral("This server uses a certificate of its own. Compare its fingerprint with the line "
                              "\"certificate SHA-256\" the server printed when it started:\n%1")
            .arg(probe.fingerprint);
    case State::Changed:
        return QStringLiteral("The server's certificate has changed. Trust the new one only if you made it on the "
                              "server yourself.\nKept: %1\nNow:  %2")
            .arg(probe.keptFingerprint, probe.fingerprint);
    case State::WrongName:
        return QStringLiteral("The server's certificate is made out for another address. Use the address the server "
                              "printed at start (its public origin).");
    case State::Unreachable: return QStringLiteral("The server could not be reached: %1").arg(probe.error);
    }
    return {};
}

QString ServerTrust::fileFor(const QUrl &origin) const {
    QString name = origin.host(QUrl::FullyEncoded).toLower() + u'_' + QString::number(pinPortOf(origin));
    // A host is letters, digits, dots, dashes, colons and brackets; nothing else reaches a file name.
    for (QChar &c : name)
        if (!c.isLetterOrNumber() && c != u'.' && c != u'-' && c != u'_') c = u'_';
    return QDir(_directory).filePath(name + QStringLiteral(".pem"));
}

std::optional<QSslCertificate> ServerTrust::kept(const QUrl &origin) const {
    QFile file(fileFor(origin));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QList<QSslCertificate> certs = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    // A file without a readable certificate counts as nothing kept, just like a missing one, so
    // probe() cannot answer Changed for it.
    if (certs.isEmpty()) return std::nullopt;
    return certs.first();
}

void ServerTrust::installKept() const {
    const QDir dir(_directory);
    for (const QString &name : dir.entryList({QStringLiteral("*.pem")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        // Each certificate in a file is added here, while kept() looks at the first only; keep()
        // writes just one.
        for (const QSslCertificate &c : QSslCertificate::fromData(file.readAll(), QSsl::Pem)) trustPinned(c);
    }
}

bool ServerTrust::keep(const QUrl &origin, const QSslCertificate &certificate) const {
    if (certificate.isNull()) return false;
    os::OwnerOnly::makeFolder(_directory);
    // Has to be read before commit() puts the new file in place of the old one.
    const std::optional<QSslCertificate> before = kept(origin);
    QSaveFile file(fileFor(origin));
    // QSaveFile writes to a temporary file and replaces the real one in commit(), so a failure at
    // any step leaves the earlier file whole and returns before the CAs are touched. The
    // permissions are set before any content is written.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(os::OwnerOnly::kFile)
        || file.write(certificate.toPem()) < 0 || !file.commit())
        return false;
    // The replaced certificate leaves the CAs; keeping the same one again takes nothing out.
    if (before && *before != certificate) distrustPinned(*before);
    trustPinned(certificate);
    return true;
}

QCoro::Task<ServerTrust::Probe> ServerTrust::probe(QUrl origin, std::chrono::milliseconds timeout) const {
    Probe result;
    // Answered without connecting, as there is no certificate to look at.
    if (origin.scheme() == QLatin1String("http")) {
        result.state = State::Plain;
        co_return result;
    }
    const std::optional<QSslCertificate> keptCert = kept(origin);
    auto socket = std::make_unique<QSslSocket>();
    // Shared with the handlers, which may outlive this frame (the timer does until it fires).
    struct Seen {
        SignalLatch latch;
        bool encrypted = false;
        QList<QSslError> errors;
        QString error;
    };
    auto seen = std::make_shared<Seen>();
    // Each pointer leads to the latch but shares ownership of the whole Seen, so the latch cannot
    // go while something still waits on it.
    const auto latchOf = [](const std::shared_ptr<Seen> &s) { return std::shared_ptr<SignalLatch>(s, &s->latch); };
    QObject::connect(socket.get(), &QSslSocket::encrypted, socket.get(), [seen] {
        seen->encrypted = true;
        seen->latch.fire();
    });
    // The errors are only noted, not ignored, so Qt does not let the handshake through and probing
    // never accepts a certificate by itself.
    QObject::connect(socket.get(), &QSslSocket::sslErrors, socket.get(), [seen](const QList<QSslError> &e) {
        seen->errors = e;
        seen->latch.fire();
    });
    QObject::connect(socket.get(), &QAbstractSocket::errorOccurred, socket.get(), [seen, s = socket.get()] {
        // The first error text stays when several errors come.
        if (seen->error.isEmpty()) seen->error = s->errorString();
        seen->latch.fire();
    });
    TimerHandle timer = Clock::current().singleShot(std::chrono::duration_cast<Micros>(timeout), [seen] {
        // The time limit names itself as the cause only when nothing else has ended the wait.
        if (!seen->latch.fired()) seen->error = QStringLiteral("no answer in time");
        seen->latch.fire();
    });
    socket->connectToHostEncrypted(origin.host(), quint16(pinPortOf(origin)));
    co_await SignalLatch::wait(latchOf(seen));
    timer.cancel();
    // Copied out before abort(), so that whatever the handlers still write cannot change the
    // verdict.
    const bool encrypted = seen->encrypted;
    const QList<QSslError> errors = seen->errors;
    result.error = seen->error;

    // The certificate is there even when the handshake failed on its errors, which lets a new or
    // changed one be shown with its fingerprint.
    result.certificate = socket->peerCertificate();
    if (!result.certificate.isNull()) result.fingerprint = fingerprintOf(result.certificate);
    if (keptCert) result.keptFingerprint = fingerprintOf(*keptCert);
    socket->abort();
    // The order of the cases matters. A finished handshake means Trusted even when the certificate
    // differs from the kept one, for example after a move to one signed by a known CA. A wrong
    // name goes before Changed, because keeping a certificate does not make it fit another host.
    if (encrypted) {
        result.state = State::Trusted;
    } else if (result.certificate.isNull()) {
        // Covers a refused connection, a failed lookup and the time limit alike; the text below
        // stands in when none of them left one.
        result.state = State::Unreachable;
        if (result.error.isEmpty()) result.error = QStringLiteral("no certificate was shown");
    } else if (std::any_of(errors.begin(), errors.end(), [](const QSslError &e) { return e.error() == QSslError::HostNameMismatch; })) {
        result.state = State::WrongName;
    } else if (keptCert && *keptCert != result.certificate) {
        result.state = State::Changed;
    } else {
        result.state = State::New;
    }
    co_return result;
}

} // namespace qh::platform::net
