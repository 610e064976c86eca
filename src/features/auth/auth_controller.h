#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/cancellation_token.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"

namespace qh {

// The controller behind every sign-in screen: the credential fields the e-mail screens share,
// the desktop browser sign-in, and the completion every sign-in method ends in (the user
// document, returning or new, then the workspace or the first-time flow).
class AuthController : public QObject, public platform::RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("found in the service registry")
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool isPasswordVisible READ isPasswordVisible WRITE setPasswordVisible NOTIFY passwordVisibleChanged)
    Q_PROPERTY(bool isLinkingEmail READ isLinkingEmail NOTIFY isLinkingEmailChanged)
    Q_PROPERTY(QString linkEmailError READ linkEmailError NOTIFY linkEmailErrorChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString phoneNumber READ phoneNumber NOTIFY phoneNumberChanged)
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY phoneChanged)
    Q_PROPERTY(QString otp READ otp WRITE setOtp NOTIFY otpChanged)
    Q_PROPERTY(bool signingIn READ signingIn NOTIFY signingInChanged)
    // The sign-in page's address while the browser step waits; empty otherwise.
    Q_PROPERTY(QString signInAddress READ signInAddress NOTIFY signInAddressChanged)

public:
    // Which sign-in a completion follows, and whether the account is new.
    enum class Method { BrowserNew, Browser, Email, Phone };

    explicit AuthController(QObject *parent = nullptr);
    ~AuthController() override;

    void onInit() override;

    QString email() const { return _email; }
    void setEmail(const QString &email);
    QString password() const { return _password; }
    void setPassword(const QString &password);
    bool isPasswordVisible() const { return _passwordVisible; }
    void setPasswordVisible(bool visible);
    Q_INVOKABLE void togglePasswordVisible() { setPasswordVisible(!_passwordVisible); }
    bool isLinkingEmail() const { return _linkingEmail; }
    QString linkEmailError() const { return _linkEmailError; }
    bool isLoading() const { return _loading; }
    QString phoneNumber() const { return _phoneNumber; }
    QString phone() const { return _phone; }
    void setPhone(const QString &phone);
    QString otp() const { return _otp; }
    void setOtp(const QString &otp);
    // A browser sign-in is under way (the progress dialog is up).
    bool signingIn() const { return _signingIn; }
    const std::optional<platform::cloud::CloudMap> &userData() const { return _userData; }

    // The desktop browser sign-in. The sign-in result, or none when it did not happen (a toast
    // told the person why).
    QCoro::Task<std::optional<platform::cloud::SignInResult>> signInWithGoogle();
    // For the views: started, not awaited.
    Q_INVOKABLE void startBrowserSignIn();
    QString signInAddress() const { return _signInAddress; }
    // The waiting dialog's actions: stop waiting for the browser; copy the address (a toast
    // says so); open it again in the default browser.
    Q_INVOKABLE void cancelBrowserSignIn();
    Q_INVOKABLE void copySignInAddress();
    Q_INVOKABLE void openSignInAddress();
    static inline const QString SignInTimedOutText =
        QStringLiteral("The sign-in timed out. Choose Continue in your browser to try again.");
    static inline const QString SignInCancelledText = QStringLiteral("Sign-in cancelled");
    static inline const QString AddressCopiedText = QStringLiteral("Sign-in address copied");

    // E-mail and password sign-in; an unconfirmed password account is refused and signed out.
    QCoro::Task<> loginUser(QString email, QString password);
    // Creates the account, sends the confirmation mail, writes the document, then signs out:
    // the person signs in later, past the confirmation gate.
    QCoro::Task<> registerAccount(QString email, QString password);
    static QCoro::Task<> sendVerificationEmail();
    QCoro::Task<> sendPasswordResetLink(QString email);
    // Phone sign-in: asks for a code for phoneNumber, with a watchdog in case no answer comes.
    void mobileLogin();
    QCoro::Task<> enterOTPforPhoneLogin(QString verificationId);
    static QCoro::Task<> storeDataInMobileLogin(QString phoneNumber, QString uid);
    Q_INVOKABLE void setPhoneNumber(const QString &number);
    // For the views: started, not awaited.
    Q_INVOKABLE void startLogin();
    Q_INVOKABLE void startRegister();
    Q_INVOKABLE void startPasswordReset();
    Q_INVOKABLE void startOtpSignIn(const QString &verificationId);
    // The e-mail views' buttons: the input check first, then the sign-in work. False when the
    // check refused (its toast is showing) and nothing was sent.
    Q_INVOKABLE bool submitLogin();
    Q_INVOKABLE bool submitSignup();
    Q_INVOKABLE bool submitPasswordReset();
    // The phone screen's send button: a number of 7 to 15 digits asks for a code; anything
    // else shows the "valid number" toast. False when nothing was sent.
    Q_INVOKABLE bool submitPhoneNumber();
    // The phone screen is closing: a pending send no longer holds its spinner.
    Q_INVOKABLE void leavePhoneScreen() { setLoading(false); }

    // Adding an e-mail and password to a browser account.
    QCoro::Task<bool> linkEmailToAccount(QString email, QString password);
    QCoro::Task<bool> checkLinkedEmailVerification();
    QCoro::Task<> resendLinkVerification();
    static QCoro::Task<> _updateEnrollmentEmails(QString uid, QString email);
    // The account page writes its own "fill in both fields" message here.
    Q_INVOKABLE void setLinkEmailError(const QString &text);

    QString verificationId() const { return _verificationId; }

    // "More sign in options": the other sign-in screens, over this one.
    Q_INVOKABLE void openMoreOptions();

    // True for a returning person who owns an avatar (the current-avatar pointer is repaired
    // on the way).
    static QCoro::Task<bool> resolveExistingUser(QString uid, std::optional<platform::cloud::CloudMap> data);
    QCoro::Task<> updateEmailVerificationStatus(QString uid);

    // Both replace the whole stack.
    static void goToAppHome();
    static void navigateToFirstTimeUserFlow();

    // The completion of a sign-in with what was read of users/{uid} (none: no document).
    QCoro::Task<> complete(Method method, QString uid, std::optional<platform::cloud::CloudMap> data);

    // The initial user document of a sign-in method, as written with a merge.
    static platform::cloud::CloudMap initialUserDocument(Method method, bool recreated, const platform::cloud::CloudUser &user);

    // The two start-up checks; onInit starts them without waiting.
    QCoro::Task<> startupChecks();

signals:
    void emailChanged();
    void passwordChanged();
    void passwordVisibleChanged();
    void isLinkingEmailChanged();
    void linkEmailErrorChanged();
    void isLoadingChanged();
    void phoneNumberChanged();
    void phoneChanged();
    void otpChanged();
    void signingInChanged();
    void signInAddressChanged();

private:
    QCoro::Task<> _safelySetAuthPersistence();
    QCoro::Task<> _checkCurrentUserVerification();
    QCoro::Task<> _completeNewBrowserAccount(QString uid);
    static QCoro::Task<> _setShowcaseFlag(QString method);
    void showProgress();
    void closeProgress();
    // The browser step's own dialog: the address to copy or open, and Cancel.
    void showBrowserWait();
    void setSignInAddress(const QString &address);
    // Raises the app's window over the browser once the person allowed the sign-in.
    static void raiseWindow();
    void setSigningIn(bool on);
    void setLoading(bool on);
    void setLinkingEmail(bool on);
    void onPhoneTimedOut(int attempt);

    QString _verificationId;
    int _phoneAttempt = 0;
    bool _phoneTimedOut = false;
    platform::TimerHandle _phoneWatchdog;

    QString _email;
    QString _password;
    bool _passwordVisible = false;
    bool _linkingEmail = false;
    QString _linkEmailError;
    bool _loading = false;
    QString _phoneNumber;
    QString _phone;
    QString _otp;
    bool _signingIn = false;
    int _progressId = -1;
    QString _signInAddress;
    std::shared_ptr<platform::CancellationToken> _browserCancel;
    // Counts browser sign-ins: a cancelled one that ends later changes nothing.
    quint64 _browserAttempt = 0;
    std::optional<platform::cloud::CloudMap> _userData;
};

} // namespace qh
