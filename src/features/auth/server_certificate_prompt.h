#pragma once
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>

namespace qh {

// The app's word when the server it uses shows another certificate than the one kept for it:
// every connection is refused until the person, having read both fingerprints, accepts the new
// one knowingly (or leaves it refused).
class ServerCertificatePrompt : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("shown by the app when the server's certificate changed")
    Q_PROPERTY(QString message READ message CONSTANT)
public:
    ServerCertificatePrompt(QUrl origin, QSslCertificate shown, QString message, QObject *parent = nullptr);

    QString message() const { return _message; }
    Q_INVOKABLE void accept();
    Q_INVOKABLE void refuse();
    bool answered() const { return _answered; }

    // Checks the server's certificate once the app starts on it, and asks when it changed.
    static QCoro::Task<> checkAtStart(QUrl origin);

signals:
    void finished();

private:
    QUrl _origin;
    QSslCertificate _shown;
    QString _message;
    bool _answered = false;
};

} // namespace qh
