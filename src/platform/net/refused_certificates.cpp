/*
 * Turns a failed handshake into one signal that carries the https origin and the certificate.
 * Callers on different threads share the single object that instance() makes.
 */
#include "platform/net/refused_certificates.h"

#include <QCoreApplication>

namespace qh::platform::net {

RefusedCertificates &RefusedCertificates::instance() {
    // Lives as long as the process: connections on worker threads may still note after the
    // application object went.
    static RefusedCertificates *hub = [] {
        auto *made = new RefusedCertificates;
        // The first caller may be a worker thread, and a new object belongs to the thread that
        // made it. Only that thread may move it away, so this happens right at creation.
        if (QCoreApplication *app = QCoreApplication::instance()) made->moveToThread(app->thread());
        return made;
    }();
    return *hub;
}

QUrl RefusedCertificates::originOf(const QUrl &url) {
    QUrl origin;
    origin.setScheme(QStringLiteral("https"));
    origin.setHost(url.host());
    const bool secure = url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("wss");
    origin.setPort(url.port(secure ? 443 : 80));
    return origin;
}

void RefusedCertificates::note(const QUrl &url, const QList<QSslError> &errors, const QSslCertificate &shown) {
    if (!shown.isNull()) {
        emit refused(originOf(url), shown);
        return;
    }
    // Only the first error that names a certificate is told, so one failed handshake gives at most
    // one signal.
    for (const QSslError &e : errors)
        if (!e.certificate().isNull()) {
            emit refused(originOf(url), e.certificate());
            return;
        }
}

} // namespace qh::platform::net
