#pragma once
#include <QObject>
#include <QSet>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

namespace qh {

// Keeps the person told about the certificate of the server the app was started on: checked at
// start, and again as soon as any connection's handshake is refused while the app runs (a
// certificate made anew on the server), in the words and with the fingerprints of the start.
// A certificate the person left refused is not asked about again in this run.
class ServerCertificateWatch : public QObject {
    Q_OBJECT
public:
    explicit ServerCertificateWatch(QUrl origin, QObject *parent = nullptr);

private:
    void onRefused(const QUrl &origin, const QSslCertificate &shown);
    void checkNow();

    QUrl _origin;
    bool _checking = false;
    QSet<QString> _heardWhileChecking;  // fingerprints of refusals told while a check ran
    QSet<QString> _leftRefused;  // fingerprints the person was asked about and did not accept
};

} // namespace qh
