#pragma once
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QUrl>

namespace qh::platform::net {

// Where every connection of the app (requests, the document stream, the device channel) tells
// that a server's certificate failed the handshake, so that a certificate changed while the app
// runs is said at once, not only as "Offline". One per process; note() may be called from any
// thread, and the signal reaches its receivers on theirs.
class RefusedCertificates : public QObject {
    Q_OBJECT
public:
    static RefusedCertificates &instance();

    // The handshake with `url` failed with these errors; `shown` is the certificate the server
    // showed (the peer's), else the one the errors name. Nothing is told without a certificate.
    void note(const QUrl &url, const QList<QSslError> &errors, const QSslCertificate &shown);

    // The https origin (scheme, host, port) that a URL of any scheme (wss, https) reaches.
    static QUrl originOf(const QUrl &url);

signals:
    // `origin` is https://host:port; `shown` the certificate the server showed.
    void refused(const QUrl &origin, const QSslCertificate &shown);

private:
    RefusedCertificates() = default;
};

} // namespace qh::platform::net
