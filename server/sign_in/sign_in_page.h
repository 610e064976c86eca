#pragma once
#include <QByteArray>
#include <QString>
#include <chrono>
#include "server/http_types.h"

namespace qh::server {

// The HTML of the page a person confirms a device code on: one shell from the resources
// (inline CSS, no script, nothing from elsewhere) around a card whose content is built here.
// Every value that reaches the HTML goes through escaped().
class SignInPage {
public:
    SignInPage() = delete;

    // The texts a person reads, in one place.
    struct Texts {
        static const QString SignInHeading;
        static const QString SignInLead;
        static const QString ConfirmHeading;
        static const QString ExpiredHeading;
        static const QString Expired;
        static const QString OutdatedHeading;
        static const QString Outdated;
        static const QString ForeignOrigin;
        static const QString AlreadyHeading;
        static const QString Already;
        static const QString AllowedHeading;
        static const QString Allowed;
        static const QString CancelledHeading;
        static const QString Cancelled;
        static const QString WrongPassword;
        static const QString NoAccount;
        static const QString AccountExists;
        static const QString WeakPassword;
        static const QString InvalidEmail;
        static const QString Failed;
        // "%1" is "30 seconds", "2 minutes", …
        static const QString Throttled;
        // "%1" is the certificate's "AB:CD:…".
        static const QString Fingerprint;
    };

    // &, <, >, " and ' as character references.
    static QString escaped(const QString &text);
    // "1 second", "45 seconds", "2 minutes" (rounded up).
    static QString waitText(std::chrono::seconds wait);

    // The e-mail and password form; `message` (plain text) shown as an error when not empty,
    // and the certificate's fingerprint when the server speaks TLS, for the person to compare.
    static Reply credentials(int status, const QString &csrf, const QString &email, const QString &message,
                             const QString &fingerprint = {});
    // "Allow this computer to sign in?" for the person who just signed in.
    static Reply confirm(const QString &csrf, const QString &email);
    // A card with a heading and a sentence, and no form.
    static Reply notice(int status, const QString &heading, const QString &text, bool ok = false);

private:
    static Reply page(int status, const QString &heading, const QString &contentHtml);
};

} // namespace qh::server
