#pragma once
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>

namespace qh {

// The app's word when the server it was started on shows a certificate nothing vouches for:
// never seen here (the first use: its fingerprint to compare with the server's line), or
// another than the one kept for it (both fingerprints). Every connection is refused until the
// person accepts it knowingly (or leaves it refused).
class ServerCertificatePrompt : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("shown by the app when the server's certificate changed")
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(bool firstUse READ firstUse CONSTANT)
public:
    ServerCertificatePrompt(QUrl origin, QSslCertificate shown, QString message, bool firstUse = false,
                            QObject *parent = nullptr);

    QString message() const { return _message; }
    bool firstUse() const { return _firstUse; }
    Q_INVOKABLE void accept();
    Q_INVOKABLE void refuse();
    bool answered() const { return _answered; }
    bool accepted() const { return _accepted; }

    // Checks the server's certificate and asks when it is new or changed (at start, and when a
    // connection is refused while the app runs). Gives the fingerprint of a certificate the
    // person was asked about and did not accept; empty when nothing was asked or it was accepted.
    static QCoro::Task<QString> check(QUrl origin);

signals:
    void finished();

private:
    QUrl _origin;
    QSslCertificate _shown;
    QString _message;
    bool _firstUse = false;
    bool _answered = false;
    bool _accepted = false;
};

} // namespace qh
