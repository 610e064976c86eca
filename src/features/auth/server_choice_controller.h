#pragma once
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcorotask.h>

namespace qh {

// "Use a server on another computer" on the sign-in screen: the address is checked (it answers
// as one of our servers), a certificate of the server's own is shown by its fingerprint and
// kept on the person's yes, and the choice is saved; the app then starts again on that
// server. "Use this computer" goes back to the server served here (its data untouched).
class ServerChoiceController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString currentServer READ currentServer NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
public:
    explicit ServerChoiceController(QObject *parent = nullptr);

    // "idle", "checking", "trust" (a new certificate to compare), "changed" (not the one kept
    // before), "error".
    QString state() const { return _state; }
    QString message() const { return _message; }
    // The saved server's origin; empty: this computer.
    QString currentServer() const;
    bool busy() const { return _state == QLatin1String("checking"); }

    Q_INVOKABLE void check(const QString &address);
    // Keeps the certificate shown (after "trust" or "changed") and goes on.
    Q_INVOKABLE void trustShown();
    Q_INVOKABLE void useThisComputer();
    Q_INVOKABLE void cancel();

    // Tests replace the restart; the app's starts the program again once this one has quit.
    std::function<void()> restart;
    static void restartApp();

signals:
    void changed();

private:
    QCoro::Task<> checkAddress(QUrl origin);
    QCoro::Task<> useServer(QUrl origin);
    void setState(QString state, QString message);

    QString _state = QStringLiteral("idle");
    QString _message;
    QUrl _origin;
    QSslCertificate _shown;
    int _generation = 0;
};

} // namespace qh
