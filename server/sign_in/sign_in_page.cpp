/*
 * Builds the sign-in replies as complete HTML pages. credentials(), confirm() and notice() each
 * put together a piece of card HTML and hand it to page(), which fills the shell's slots and adds
 * the security headers. Plain text is escaped at the point where it enters the HTML, while the
 * content slot takes finished HTML as it is. Nothing is kept between calls except the shell, which
 * is read from the resources once. Which page a request gets, and with what status, is decided by
 * the caller.
 */
#include "server/sign_in/sign_in_page.h"

#include <QFile>
#include <algorithm>
#include <QHash>
#include <QRegularExpression>

namespace qh::server {

const QString SignInPage::Texts::SignInHeading = QStringLiteral("Sign in to Quarnhold");
// credentials() swaps the words "this computer" for "this server" in this sentence when there is a
// certificate fingerprint. Reword it without that exact phrase and the swap silently does nothing.
const QString SignInPage::Texts::SignInLead =
    QStringLiteral("Sign in, or create an account on this computer, to let the Quarnhold app use it.");
const QString SignInPage::Texts::ConfirmHeading = QStringLiteral("Allow this computer to sign in?");
const QString SignInPage::Texts::ExpiredHeading = QStringLiteral("This link has expired");
const QString SignInPage::Texts::Expired =
    QStringLiteral("This sign-in link has expired or is not known. Start the sign-in again from the Quarnhold app.");
const QString SignInPage::Texts::OutdatedHeading = QStringLiteral("This page is out of date");
const QString SignInPage::Texts::Outdated =
    QStringLiteral("This form can no longer be sent. Open the sign-in link from the Quarnhold app again.");
const QString SignInPage::Texts::ForeignOrigin =
    QStringLiteral("This request did not come from the Quarnhold sign-in page, so it was refused.");
const QString SignInPage::Texts::AlreadyHeading = QStringLiteral("Already signed in");
const QString SignInPage::Texts::Already =
    QStringLiteral("This computer is already signed in with this link. You can close this page.");
const QString SignInPage::Texts::AllowedHeading = QStringLiteral("You're signed in");
const QString SignInPage::Texts::Allowed = QStringLiteral("Return to the Quarnhold app. You can close this page.");
const QString SignInPage::Texts::CancelledHeading = QStringLiteral("Sign-in cancelled");
const QString SignInPage::Texts::Cancelled =
    QStringLiteral("The Quarnhold app was not signed in. You can close this page.");
const QString SignInPage::Texts::WrongPassword = QStringLiteral("Wrong password. Try again.");
const QString SignInPage::Texts::NoAccount =
    QStringLiteral("No account on this computer uses this e-mail. Create one instead.");
const QString SignInPage::Texts::AccountExists =
    QStringLiteral("An account with this e-mail already exists on this computer. Sign in instead.");
const QString SignInPage::Texts::WeakPassword = QStringLiteral("Choose a password of at least 6 characters.");
const QString SignInPage::Texts::InvalidEmail = QStringLiteral("Enter a valid e-mail address.");
const QString SignInPage::Texts::Failed = QStringLiteral("Signing in did not work. Try again.");
// The %1 takes the output of waitText(), which brings its own unit, so no unit belongs in this
// sentence.
const QString SignInPage::Texts::Throttled = QStringLiteral("Too many wrong passwords. Try again in %1.");
// credentials() escapes this sentence first and puts HTML in place of %1 afterwards, so the text
// here stays plain and must keep its %1.
const QString SignInPage::Texts::Fingerprint =
    QStringLiteral("This server's certificate SHA-256 %1. It should match the line the server printed when it started.");

namespace {

// Read at the first page and kept for the life of the process. If the resource cannot be opened,
// the empty string is kept as well and every page comes out with an empty body.
const QString &signInShell() {
    static const QString shell = [] {
        QFile file(QStringLiteral(":/server/pages/cli_auth.html"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return shell;
}

// One pass over the shell, so a value that happens to hold "{{…}}" is never filled in again.
QString fillSignInShell(const QHash<QString, QString> &values) {
    // Slot names are lowercase letters only: {{title}} is a slot, while {{Title}} or {{title2}}
    // stays in the page as written.
    static const QRegularExpression slot(QStringLiteral(R"(\{\{([a-z]+)\}\})"));
    const QString &shell = signInShell();
    QString out;
    // End of the last slot handled. Each round copies the shell from here up to the next slot,
    // then the value, then moves past the slot.
    qsizetype at = 0;
    for (auto it = slot.globalMatch(shell); it.hasNext();) {
        const auto m = it.next();
        out += QStringView(shell).mid(at, m.capturedStart() - at);
        // A name missing from values gives an empty string, so an unknown slot disappears from the
        // page.
        out += values.value(m.captured(1));
        at = m.capturedEnd();
    }
    // The rest after the last slot, or the whole shell when it has no slots.
    out += QStringView(shell).mid(at);
    return out;
}

// Returns nothing for an empty text, so callers can append the result without checking. The roles
// differ because screen readers announce an alert at once and a status when they are idle.
QString signInMessageHtml(const QString &text, bool ok) {
    if (text.isEmpty()) return {};
    // All three values go into one arg() call, which replaces in a single pass: a "%1" inside the
    // text is left alone. Chained calls would fill it in.
    return QStringLiteral("<p class=\"message %1\" role=\"%2\">%3</p>\n")
        .arg(ok ? QStringLiteral("ok") : QStringLiteral("error"), ok ? QStringLiteral("status") : QStringLiteral("alert"),
             SignInPage::escaped(text));
}

QString csrfFieldHtml(const QString &csrf) {
    return QStringLiteral("<input type=\"hidden\" name=\"csrf\" value=\"%1\">\n").arg(SignInPage::escaped(csrf));
}

} // namespace

// Works character by character on the original text, so the ampersands it adds are not escaped
// again: a<b becomes a&lt;b. Both quotes are covered because values also land inside quoted
// attributes. Call it once per value, since a second call would turn &lt; into &amp;lt;.
QString SignInPage::escaped(const QString &text) {
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

QString SignInPage::waitText(std::chrono::seconds wait) {
    // Zero or negative waits count as one second, so the page never says "0 seconds".
    const qint64 s = std::max<qint64>(1, wait.count());
    // Seconds are shown up to 119. From 120 on, minutes are rounded up, so the person is not told
    // to come back too early: 120 gives (120 + 59) / 60 = 2, and 121 gives 180 / 60 = 3. Minutes
    // therefore start at 2 and need no singular.
    if (s < 120) return s == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(s);
    return QStringLiteral("%1 minutes").arg((s + 59) / 60);
}

// The heading is plain text and is escaped here for both of its slots. contentHtml goes in
// unchanged, so whoever builds it must have escaped the values in it.
Reply SignInPage::page(int status, const QString &heading, const QString &contentHtml) {
    const QString html = fillSignInShell({{QStringLiteral("title"), escaped(heading)},
                                          {QStringLiteral("heading"), escaped(heading)},
                                          {QStringLiteral("content"), contentHtml}});
    Reply reply = Reply::html(status, html.toUtf8());
    // Nothing but the inline style runs, the form posts only here, no one frames the page, and
    // neither the code in its address nor the page itself is kept or passed on.
    reply.withHeader("Content-Security-Policy",
                     "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; "
                     "frame-ancestors 'none'; base-uri 'none'")
        .withHeader("X-Frame-Options", "DENY")
        .withHeader("X-Content-Type-Options", "nosniff")
        .withHeader("Referrer-Policy", "same-origin")
        .withHeader("Cache-Control", "no-store");
    return reply;
}

Reply SignInPage::credentials(int status, const QString &csrf, const QString &email, const QString &message,
                               const QString &fingerprint) {
    QString content;
    // A server with a certificate of its own serves several computers: the account lives on it.
    const bool ownServer = !fingerprint.isEmpty();
    // The replacement works on a copy, because replace() changes the string it is called on and
    // the text is shared.
    const QString lead = ownServer ? QString(Texts::SignInLead).replace(QStringLiteral("this computer"), QStringLiteral("this server"))
                                   : Texts::SignInLead;
    content += QStringLiteral("<p class=\"lead\">%1</p>\n").arg(escaped(lead));
    content += signInMessageHtml(message, false);
    content += QStringLiteral("<form method=\"post\" action=\"/cli-auth/confirm\">\n");
    content += csrfFieldHtml(csrf);
    // Email and focus attribute go into one arg() call, so an e-mail containing "%2" is not
    // expanded. The cursor starts here when no e-mail is known yet, otherwise in the password
    // field below; a refused password keeps the e-mail but is not sent back.
    content += QStringLiteral(
                   "<label>E-mail<input type=\"email\" name=\"email\" value=\"%1\" autocomplete=\"username\" "
                   "maxlength=\"320\" required%2></label>\n")
                   .arg(escaped(email), email.isEmpty() ? QStringLiteral(" autofocus") : QString());
    content += QStringLiteral(
                   "<label>Password<input type=\"password\" name=\"password\" autocomplete=\"current-password\" "
                   "maxlength=\"1024\" required%1></label>\n")
                   .arg(email.isEmpty() ? QString() : QStringLiteral(" autofocus"));
    content += QStringLiteral(
        "<div class=\"actions\">"
        "<button type=\"submit\" name=\"action\" value=\"sign_in\" class=\"primary\">Sign in</button>"
        "<button type=\"submit\" name=\"action\" value=\"create\">Create account</button>"
        "</div>\n</form>\n");
    content += QStringLiteral("<p class=\"hint\">Your account and password stay on this %1.</p>\n")
                   .arg(ownServer ? QStringLiteral("server") : QStringLiteral("computer"));
    // The order matters: the sentence is escaped first, then the code element is inserted, with
    // the fingerprint escaped on its own. Escaping the finished sentence would show the tags as
    // text.
    if (!fingerprint.isEmpty())
        content += QStringLiteral("<p class=\"hint fingerprint\">%1</p>\n")
                       .arg(escaped(Texts::Fingerprint).arg(QStringLiteral("<code>%1</code>").arg(escaped(fingerprint))));
    return page(status, Texts::SignInHeading, content);
}

// The e-mail is only displayed. The form carries no account, just the csrf value, and the server
// takes the uid from the ticket that value stands for.
Reply SignInPage::confirm(const QString &csrf, const QString &email) {
    QString content;
    content += QStringLiteral("<p class=\"lead\">You're signed in as <strong>%1</strong>. The Quarnhold app on this "
                              "computer will use this account.</p>\n")
                   .arg(escaped(email));
    // Posts to the same address as the credentials form; the server tells the two steps apart by
    // the ticket, not by the path.
    content += QStringLiteral("<form method=\"post\" action=\"/cli-auth/confirm\">\n");
    content += csrfFieldHtml(csrf);
    content += QStringLiteral(
        "<div class=\"actions\">"
        "<button type=\"submit\" name=\"action\" value=\"allow\" class=\"primary\" autofocus>Allow</button>"
        "<button type=\"submit\" name=\"action\" value=\"deny\">Cancel</button>"
        "</div>\n</form>\n");
    return page(200, Texts::ConfirmHeading, content);
}

// With ok the text is announced as a status message. Without it, the text is a plain paragraph
// rather than an error, since it also serves calm outcomes such as a cancelled sign-in.
Reply SignInPage::notice(int status, const QString &heading, const QString &text, bool ok) {
    return page(status, heading, ok ? signInMessageHtml(text, true) : QStringLiteral("<p>%1</p>\n").arg(escaped(text)));
}

} // namespace qh::server
