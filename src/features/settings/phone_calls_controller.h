/*
 * Declares a QML type that shows a person's call consent and lets them change it or the number
 * used. Values from the server live in one optional JSON state, while ticks, typed number, code
 * and status are local form input that the page edits through writable properties or reads back.
 * load fills the state, the switch and remove actions replace it from the server's reply, and the
 * number form saves first and then loads again. Invokable methods start the work and return
 * without waiting; the outcome arrives through changed, the status text or a toast.
 */
#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// The phone-calls page: consent per scope ("service", "promo") with the exact wording the
// person saw, and the number used for calls. Talks to the product website's calls routes.
class PhoneCallsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    // The server does not serve calls at all: loadError holds its reason, and asking again
    // cannot change that, so the page offers no retry.
    Q_PROPERTY(bool notServed READ notServed NOTIFY changed)
    Q_PROPERTY(bool hasState READ hasState NOTIFY changed)
    Q_PROPERTY(bool hasNumber READ hasNumber NOTIFY changed)
    Q_PROPERTY(QString phoneMasked READ phoneMasked NOTIFY changed)
    Q_PROPERTY(QString signinPhoneMasked READ signinPhoneMasked NOTIFY changed)
    Q_PROPERTY(bool service READ service NOTIFY changed)
    Q_PROPERTY(bool promo READ promo NOTIFY changed)
    Q_PROPERTY(QString serviceText READ serviceText NOTIFY changed)
    Q_PROPERTY(QString promoText READ promoText NOTIFY changed)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool changingNumber READ changingNumber NOTIFY changed)
    Q_PROPERTY(bool tickService READ tickService WRITE setTickService NOTIFY changed)
    Q_PROPERTY(bool tickPromo READ tickPromo WRITE setTickPromo NOTIFY changed)
    Q_PROPERTY(bool useSigninNumber READ useSigninNumber WRITE setUseSigninNumber NOTIFY changed)
    Q_PROPERTY(bool signinOptionAvailable READ signinOptionAvailable NOTIFY changed)
    Q_PROPERTY(QString number READ number WRITE setNumber NOTIFY changed)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(bool codeSent READ codeSent NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
public:
    explicit PhoneCallsController(QObject *parent = nullptr);

    // Used for loading and for the switch and remove requests; saving a consent has the longer
    // limit below.
    static constexpr std::chrono::seconds ReadTimeout{20};
    static constexpr std::chrono::seconds ConsentTimeout{30};
    // Used by detail when a refused answer holds no readable reason.
    static inline const QString Generic = QStringLiteral("Something went wrong. Please try again.");
    static inline const QString CouldNotSave = QStringLiteral("Could not save. Please try again.");
    static inline const QString CouldNotLoad = QStringLiteral("Could not load your call settings.");
    // Shown both before a code is requested and before a consent is saved.
    static inline const QString TickFirst = QStringLiteral("Tick at least one box first.");
    static inline const QString CountryCode = QStringLiteral("Enter your number with the country code, like +91 98765 43210.");
    static inline const QString SixDigits = QStringLiteral("Enter the 6-digit code from the text.");
    static inline const QString Saved = QStringLiteral("Saved. You can change this anytime.");

    // The typed number without white space, "-", "(" and ")".
    static QString e164(const QString &typed);
    // Expects the output of e164: spaces or brackets left in the number make it fail.
    static bool validE164(const QString &e164);
    // The readable reason of a refused answer.
    static QString detail(const QByteArray &body);
    // The status line for a failed code request.
    static QString sendFailureText(const QString &code);

    bool loading() const { return _loading; }
    QString loadError() const { return _loadError; }
    bool notServed() const { return _notServed; }
    // Stays true after a later load fails, since the earlier state is kept; loadError can then be
    // set at the same time.
    bool hasState() const { return _state.has_value(); }
    bool hasNumber() const;
    QString phoneMasked() const { return stateText("phone_masked"); }
    // Empty when nothing is loaded or the server gave no such number, which also turns the sign-in
    // option off.
    QString signinPhoneMasked() const { return stateText("signin_phone_masked"); }
    bool service() const;
    bool promo() const;
    QString serviceText() const { return serverText("service"); }
    QString promoText() const { return serverText("promo"); }
    QString noticeText() const { return serverText("notice"); }
    bool saving() const { return _saving; }
    bool changingNumber() const { return _changingNumber; }
    bool tickService() const { return _tickService; }
    bool tickPromo() const { return _tickPromo; }
    bool useSigninNumber() const { return _useSignin; }
    // Hidden while a different number is being entered, so the form offers one source for the
    // number at a time.
    bool signinOptionAvailable() const { return !signinPhoneMasked().isEmpty() && !_changingNumber; }
    QString number() const { return _number; }
    QString code() const { return _code; }
    // The stored verification id doubles as the form's step: absent means ask for a code, present
    // means check it.
    bool codeSent() const { return _verificationId.has_value(); }
    QString status() const { return _status; }

    void setTickService(bool v);
    void setTickPromo(bool v);
    void setUseSigninNumber(bool v);
    void setNumber(const QString &v);
    void setCode(const QString &v);

    // Does not wait for the answer; loading turns false once it has been handled.
    Q_INVOKABLE void load();
    // Ignored while a save is running, as are remove and the two form actions, so only one change
    // is in flight at a time.
    Q_INVOKABLE void toggle(const QString &scope, bool on);
    Q_INVOKABLE void remove();
    Q_INVOKABLE void useDifferentNumber();
    Q_INVOKABLE void cancelChange();
    Q_INVOKABLE void saveSigninNumber();
    // "Send code" before a code was sent, "Check code and save" after.
    Q_INVOKABLE void submitNumberForm();

    // What the person was shown for a scope: its text, a space, the notice.
    QString shown(const QString &scope) const;
    // Reads version and wording from the loaded state; before a load the version is empty and the
    // shown text is a single space.
    Json grantAction(const QString &scope) const;
    // An empty optional leaves the phone token out; a present one is sent as it is.
    Json consentBody(const std::optional<QString> &phoneToken) const;

    QCoro::Task<> _load();
    QCoro::Task<> _postMe(Json action);
    QCoro::Task<> _saveConsent(std::optional<QString> phoneToken);
    QCoro::Task<> _sendCode();
    QCoro::Task<> _checkCode();

signals:
    // The one notifier for the properties above, so several fields can be changed together and
    // announced once.
    void changed();
    void toast(const QString &message);

private:
    // Looks in the top level of the state, while serverText looks inside its "texts" object; both
    // give an empty string before a load.
    QString stateText(const char *key) const;
    QString serverText(const char *key) const;
    void setSaving(bool v);
    void setStatus(const QString &v);
    void say(const QString &message);

    // Empty until the first successful load. Replaced as a whole and not edited in place.
    std::optional<Json> _state;
    QString _loadError;
    // Recomputed on each load that completes, so a later answer other than 501 clears it.
    bool _notServed = false;
    // Starts true so the page shows as loading even before load is called.
    bool _loading = true;
    // Doubles as the guard against overlapping saves; a path that raises it must lower it again,
    // or later actions are ignored.
    bool _saving = false;
    bool _changingNumber = false;
    bool _tickService = false;
    bool _tickPromo = false;
    // Only a starting value: each successful load sets it to whether a sign-in number exists.
    bool _useSignin = true;
    QString _number;
    QString _code;
    // Reset by cancelling the change and by a saved consent, which brings the form back to its
    // first step.
    std::optional<QString> _verificationId;
    QString _status;
};

} // namespace qh
