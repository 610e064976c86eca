/*
 * Runs a certificate check at start and again when a connection to the same server is refused. One
 * check runs at a time: refusals that arrive meanwhile are collected by fingerprint and looked at
 * when it ends. Fingerprints the person left refused are remembered, so they start no new check.
 */
#include "features/auth/server_certificate_watch.h"

#include <QPointer>

#include "features/auth/server_certificate_prompt.h"
#include "platform/async/fire_and_forget.h"
#include "platform/net/refused_certificates.h"
#include "platform/net/server_trust.h"

namespace qh {

namespace {

bool sameServer(const QUrl &a, const QUrl &b) {
    const QUrl x = platform::net::RefusedCertificates::originOf(a), y = platform::net::RefusedCertificates::originOf(b);
    // The scheme is not compared: host and port alone make two addresses the same server.
    return x.host().compare(y.host(), Qt::CaseInsensitive) == 0 && x.port() == y.port();
}

} // namespace

ServerCertificateWatch::ServerCertificateWatch(QUrl origin, QObject *parent) : QObject(parent), _origin(std::move(origin)) {
    // Connected before the first check, so refusals during it are collected rather than missed.
    connect(&platform::net::RefusedCertificates::instance(), &platform::net::RefusedCertificates::refused, this,
            &ServerCertificateWatch::onRefused);
    checkNow();
}

void ServerCertificateWatch::onRefused(const QUrl &origin, const QSslCertificate &shown) {
    if (!sameServer(origin, _origin)) return;
    const QString fingerprint = platform::net::ServerTrust::fingerprintOf(shown);
    if (_leftRefused.contains(fingerprint)) return;
    if (_checking) {
        _heardWhileChecking.insert(fingerprint);
        return;
    }
    checkNow();
}

void ServerCertificateWatch::checkNow() {
    _checking = true;
    _heardWhileChecking.clear();
    QPointer self(this);
    // The lambda captures nothing and takes its values as parameters, since a coroutine keeps its
    // parameters in its frame, while captures would go with the temporary lambda.
    platform::fireAndForget(
        [](QPointer<ServerCertificateWatch> self, QUrl origin) -> QCoro::Task<> {
            auto checking = ServerCertificatePrompt::check(origin);
            const QString leftRefused = co_await std::move(checking);
            if (!self) co_return;
            if (!leftRefused.isEmpty()) self->_leftRefused.insert(leftRefused);
            // Cleared before the loop, because checkNow() sets it again.
            self->_checking = false;
            // Refused meanwhile by a certificate other than the one just left refused: ask again.
            const QSet<QString> heard = std::exchange(self->_heardWhileChecking, {});
            for (const QString &f : heard)
                if (!self->_leftRefused.contains(f)) {
                    // One new check is enough however many fingerprints were heard, as it probes
                    // the server afresh.
                    self->checkNow();
                    break;
                }
        }(self, _origin),
        QStringLiteral("[server-trust] check"));
}

} // namespace qh
