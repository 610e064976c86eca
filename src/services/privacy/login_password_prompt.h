#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcorotask.h>

namespace qh {

// The app's own prompt for the person's login password, the journal lock's check on a Linux
// desktop: a dialog with the reason, a hidden field, Unlock and Cancel. A wrong password says
// so and may be typed again, three times in all; Cancel, Escape or the third wrong one refuse.
class LoginPasswordPrompt : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the journal lock")
    Q_PROPERTY(QString reason READ reason CONSTANT)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
public:
    // Checks one password; the app's is PAM's (LoginPassword::check).
    using Check = std::function<QCoro::Task<bool>(QString password)>;
    static constexpr int Tries = 3;

    LoginPasswordPrompt(QString reason, Check check, QObject *parent = nullptr);

    // Shows the dialog and answers whether the person proved who they are.
    static QCoro::Task<bool> ask(QString reason, Check check);
    // Makes the journal lock ask through this prompt wherever the account has a password.
    static void install();

    QString reason() const { return _reason; }
    QString error() const { return _error; }
    bool checking() const { return _checking; }

    Q_INVOKABLE void submit(const QString &password);
    Q_INVOKABLE void cancel();

signals:
    void changed();
    // The answer, once.
    void finished(bool passed);

private:
    QCoro::Task<> run(QString password);
    void finish(bool passed);

    QString _reason;
    Check _check;
    QString _error;
    bool _checking = false;
    bool _done = false;
    int _wrong = 0;
};

} // namespace qh
