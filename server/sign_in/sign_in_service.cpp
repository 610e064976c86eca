/*
 * Signs a computer in by device code: the app starts a code and polls it, while a person opens the
 * page, proves an account and allows the code. The page runs in two steps on one address, and the
 * form ticket carries the state between them: one without a uid accepts credentials, one with a
 * uid accepts allow or deny. Once a code is authorized, a poll trades it for a custom token and a
 * refresh token, which later fetches new custom tokens. The handlers are free coroutines that
 * share one Core and hold it by shared_ptr, so it outlives the service while a password is being
 * checked.
 */
#include "server/sign_in/sign_in_service.h"
#include "server/sign_in/sign_up_quota.h"
#include "server/sign_in/avatar_endpoints.h"

#include <QDebug>
#include <algorithm>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

#include "platform/cloud/auth/auth_backend.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/cloud_project.h"
#include "server/sign_in/device_codes.h"
#include "server/sign_in/form_tickets.h"
#include "server/sign_in/password_throttle.h"
#include "server/sign_in/refresh_token_store.h"
#include "server/sign_in/sign_in_page.h"
#include "platform/time/clock.h"

namespace qh::server {

// What the handlers share. Held by shared_ptr: a page post may still be checking a password
// when the server stops.
struct SignInService::Core {
    // Codes, tickets, throttle and refresh tokens all get the same store setting, so they are kept
    // in the same place; the data directory matters to the refresh tokens alone.
    explicit Core(ServerContext &context)
        : context(&context), codes(context.store), tickets(context.store), throttle(context.store),
          tokenStore(std::make_shared<RefreshTokenStore>(context.dataDirectory, context.store)), tokens(*tokenStore) {
        // Hands the store on through the context, so others end tokens in the very store the
        // handlers read.
        context.refreshTokens = tokenStore;
    }
    // Read only before a handler's first wait: the server owns it.
    ServerContext *context;
    DeviceCodes codes;
    FormTickets tickets;
    PasswordThrottle throttle;
    // Shared with the account's deletion, which ends them.
    std::shared_ptr<RefreshTokenStore> tokenStore;
    // Refers into tokenStore and must stay declared after it: members are initialised in the order
    // of their declaration.
    RefreshTokenStore &tokens;
};

namespace {

using Core = SignInService::Core;
using Texts = SignInPage::Texts;

// In UTF-16 units, applied by formValue(). A longer value is cut, not refused.
constexpr int MaxFieldLength = 1024;

// A text field of a JSON body, or empty.
QString signInField(const Request &request, const char *name) {
    // A body that is no JSON object, a missing field and a field of another type all give an empty
    // string, so the handlers need just one check.
    const std::optional<Json> body = request.jsonObject();
    if (!body) return {};
    const auto it = body->find(name);
    return it != body->end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

// Fields of an application/x-www-form-urlencoded body.
QUrlQuery signInForm(const QByteArray &body) {
    // QUrlQuery leaves a plus as it is, but forms send a space that way. A typed plus arrives as
    // %2B and is not touched: "a+b%2Bc" becomes "a%20b%2Bc" and decodes to "a b+c".
    QByteArray encoded = body;
    encoded.replace('+', "%20");
    return QUrlQuery(QString::fromUtf8(encoded));
}

QString formValue(const QUrlQuery &form, const QString &name) {
    return form.queryItemValue(name, QUrl::FullyDecoded).left(MaxFieldLength);
}

// A post counts as the page's own when its Origin (or, lacking one, its Referer) is ours: a
// form on another site can make the browser post here, but not with our origin.
bool comesFromOwnPage(const Request &request, const ServerContext &context) {
    // The Origin decides alone when it is sent; a Referer cannot make up for a foreign one.
    const QString sentOrigin = QString::fromLatin1(request.header("Origin"));
    if (!sentOrigin.isEmpty()) return context.isOwnOrigin(sentOrigin);
    const QUrl referer(QString::fromLatin1(request.header("Referer")));
    // A post with neither header is refused, as its source cannot be told.
    if (!referer.isValid() || referer.host().isEmpty()) return false;
    return context.isOwnOrigin(referer.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString());
}

// A ticket gets a full code lifetime from the moment its page is made. The code started earlier,
// so a ticket can outlast it; that is why the code's state is looked up again at each post.
platform::Timestamp ticketExpiry() {
    const auto lifetime = std::chrono::duration_cast<std::chrono::microseconds>(DeviceCodes::Lifetime).count();
    return platform::Timestamp::fromMicros(platform::now().micros() + lifetime);
}

// The page for a code the person can no longer act on; nullopt while it waits for them.
std::optional<Reply> settledCodePage(DeviceCodes::State state) {
    switch (state) {
    case DeviceCodes::State::Unknown: return SignInPage::notice(404, Texts::ExpiredHeading, Texts::Expired);
    case DeviceCodes::State::Authorized: return SignInPage::notice(200, Texts::AlreadyHeading, Texts::Already, true);
    case DeviceCodes::State::Pending: break;
    }
    return std::nullopt;
}

// Each showing of the form issues a ticket of its own. The empty uid and e-mail in it mark the
// credentials step, which postPage() recognises by the uid.
Reply credentialsPage(Core &core, const QByteArray &codeKey, int status, const QString &email, const QString &message) {
    const QString csrf = core.tickets.issue({codeKey, {}, {}, ticketExpiry()});
    return SignInPage::credentials(status, csrf, email, message, core.context->certificateFingerprint);
}

QString emailKey(const QString &email) { return QStringLiteral("email:") + email.trimmed().toLower(); }
QString codeThrottleKey(const QByteArray &codeKey) { return QStringLiteral("code:") + QString::fromLatin1(codeKey); }

// ---- the four calls

QCoro::Task<Reply> startDeviceCode(std::shared_ptr<Core> core, Request) {
    const QString code = core->codes.create();
    // The code itself leaves the server here; further on the handlers work with the key that
    // keyOf() makes of it.
    co_return Reply::json(Json{{"device_code", toStd(code)},
                               {"expires_in", std::chrono::seconds(DeviceCodes::Lifetime).count()}});
}

// A pending code is answered with 200 and a status, so the app keeps asking; 404 tells it to start
// over. Asking about a pending code changes nothing.
QCoro::Task<Reply> pollDeviceCode(std::shared_ptr<Core> core, Request request) {
    const QString code = signInField(request, "device_code");
    if (code.isEmpty()) co_return Reply::detail(400, QStringLiteral("Send the device code as \"device_code\"."));
    const QByteArray key = DeviceCodes::keyOf(code);
    const QString gone = QStringLiteral("This sign-in code has expired or is unknown. Start the sign-in again.");
    switch (core->codes.state(key)) {
    case DeviceCodes::State::Unknown:
        co_return Reply::detail(404, gone);
    case DeviceCodes::State::Pending:
        co_return Reply::json(Json{{"status", "pending"}});
    case DeviceCodes::State::Authorized:
        break;
    }
    // Handed out once: the code is forgotten here, and a second poll finds nothing.
    const std::optional<QString> uid = core->codes.takeAuthorized(key);
    platform::cloud::AuthBackend &accounts = core->context->cloud->authBackend();
    // The state was read before the code was taken, so another poll may have taken it in between
    // and uid is empty. The account may also have been deleted since the person allowed it. Both
    // look like an expired code to the app.
    if (!uid || !accounts.user(*uid)) co_return Reply::detail(404, gone);
    const QString refreshToken = core->tokens.issue(*uid);
    const QString customToken = accounts.createCustomToken(*uid);
    qInfo().noquote() << "[sign-in] tokens handed out for uid" << *uid;
    co_return Reply::json(Json{{"status", "authorized"},
                               {"custom_token", toStd(customToken)},
                               {"uid", toStd(*uid)},
                               {"refresh_token", toStd(refreshToken)}});
}

// Trades a refresh token for a new custom token. The refresh token stays as it is and can be used
// again until it is revoked or its account is gone.
QCoro::Task<Reply> refreshSession(std::shared_ptr<Core> core, Request request) {
    const QString token = signInField(request, "refresh_token");
    if (token.isEmpty()) co_return Reply::detail(400, QStringLiteral("Send the refresh token as \"refresh_token\"."));
    const QString ended = QStringLiteral("This session has ended. Sign in again.");
    const std::optional<QString> uid = core->tokens.uidFor(token);
    if (!uid) co_return Reply::detail(401, ended);
    platform::cloud::AuthBackend &accounts = core->context->cloud->authBackend();
    if (!accounts.user(*uid)) {
        // Clears out all tokens of the deleted account, not just the one sent; its other computers
        // then fail at the lookup above with the same 401.
        core->tokens.revokeAllOf(*uid);
        qInfo().noquote() << "[sign-in] refresh refused: the account of uid" << *uid << "is gone";
        co_return Reply::detail(401, ended);
    }
    co_return Reply::json(Json{{"custom_token", toStd(accounts.createCustomToken(*uid))}});
}

// The answer is the same empty object whether the token was live, unknown or absent, so signing
// out can be repeated and tells nothing about a token.
QCoro::Task<Reply> revokeSession(std::shared_ptr<Core> core, Request request) {
    const QString token = signInField(request, "refresh_token");
    if (!token.isEmpty() && core->tokens.revoke(token)) qInfo().noquote() << "[sign-in] a refresh token was revoked";
    co_return Reply::json(Json::object());
}

// ---- the page

QCoro::Task<Reply> showPage(std::shared_ptr<Core> core, Request request) {
    // Checked before a ticket is issued, so a page asked for under a foreign host name contains no
    // usable form.
    if (!core->context->isOwnHost(request.header("Host")))
        co_return SignInPage::notice(400, Texts::OutdatedHeading, Texts::ForeignOrigin);
    const QString code = request.query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    const QByteArray key = DeviceCodes::keyOf(code);
    // A link without a code counts as Unknown without asking the store.
    if (auto settled = settledCodePage(code.isEmpty() ? DeviceCodes::State::Unknown : core->codes.state(key)))
        co_return std::move(*settled);
    co_return credentialsPage(*core, key, 200, {}, {});
}

// Holds either a result or, after a CloudException, its error code. Callers test result first.
struct PasswordOutcome {
    std::optional<platform::cloud::SignInResult> result;
    QString errorCode;
};

// Creates the account or checks the password with the cloud layer's own accounts, on an auth
// instance of the server's, which is signed out again at once.
QCoro::Task<PasswordOutcome> checkPassword(platform::cloud::CloudProject *cloud, bool create, QString email, QString password) {
    // The auth object may be destroyed during the waits below; the QPointer then turns null, which
    // the check before signing out relies on.
    QPointer<platform::cloud::CloudAuth> auth(&cloud->app(SignInService::authAppName()).auth());
    PasswordOutcome outcome;
    try {
        auto checking = create ? auth->createUserWithEmailAndPassword(email, password)
                               : auth->signInWithEmailAndPassword(email, password);
        // Only a CloudException becomes an error code. Any other exception passes through to the
        // coroutine waiting for this one.
        outcome.result = co_await std::move(checking);
    } catch (const platform::cloud::CloudException &e) {
        outcome.errorCode = e.code();
    }
    // Stands after the try block because co_await is not allowed inside a catch handler. The
    // result was stored before, so signing out does not lose the user the caller needs.
    if (auth && auth->currentUser()) {
        auto signingOut = auth->signOut();
        co_await std::move(signingOut);
    }
    co_return outcome;
}

// Any code not listed gets the general text, so internal error names do not reach the page.
QString messageForAuthError(const QString &code) {
    if (code == QLatin1String("wrong-password")) return Texts::WrongPassword;
    if (code == QLatin1String("user-not-found")) return Texts::NoAccount;
    if (code == QLatin1String("email-already-in-use")) return Texts::AccountExists;
    if (code == QLatin1String("weak-password")) return Texts::WeakPassword;
    if (code == QLatin1String("invalid-email")) return Texts::InvalidEmail;
    return Texts::Failed;
}

// The 401 has a second use: enterCredentials() keeps the counted failure for exactly these codes
// and refunds the others. Moving a code into or out of this group changes the throttling as well.
int statusForAuthError(const QString &code) {
    if (code == QLatin1String("wrong-password") || code == QLatin1String("user-not-found")) return 401;
    if (code == QLatin1String("email-already-in-use")) return 409;
    if (code == QLatin1String("weak-password") || code == QLatin1String("invalid-email")) return 400;
    return 500;
}

// Takes its arguments by value because it is a coroutine: references could dangle once it waits.
// It ends either in the credentials form again, with a message, or in the confirm page.
QCoro::Task<Reply> enterCredentials(std::shared_ptr<Core> core, FormTickets::Ticket ticket, bool create, QString email,
                                    QString password, QHostAddress peer) {
    const QString byEmail = emailKey(email);
    const QString byCode = codeThrottleKey(ticket.codeKey);
    const QStringList keys{byEmail, byCode};
    // Counted before the wait below: guesses sent side by side each take their turn here.
    if (!create) {
        // The e-mail key slows guesses at one account from many codes, the code key guesses at
        // many accounts from one code. If either is locked, nothing is counted and the password is
        // not looked at.
        if (const auto wait = core->throttle.beginAttempt(keys))
            co_return credentialsPage(*core, ticket.codeKey, 429, email, Texts::Throttled.arg(SignInPage::waitText(*wait)));
    }

    // Anyone who reaches the page may make an account: one address makes only so many.
    const std::shared_ptr<SignUpQuota> quota = create ? core->context->signUps : nullptr;
    // A plain sign-in has no quota and counts as Taken; so does account creation when the context
    // has none. The place is taken before the wait, so creations sent side by side are counted
    // too.
    if (const auto taken = quota ? quota->take(peer) : SignUpQuota::Answer::Taken; taken != SignUpQuota::Answer::Taken)
        co_return credentialsPage(*core, ticket.codeKey, 429, email, SignUpQuota::refusal(taken));
    platform::cloud::CloudProject *cloud = core->context->cloud;
    auto checking = checkPassword(cloud, create, email, password);
    const PasswordOutcome outcome = co_await std::move(checking);
    // Only `core` from here on: the server may have stopped while the password was checked.

    if (!outcome.result) {
        // Wrong password and unknown user keep the failure charged above. Others, such as
        // invalid-email (400) or an unlisted code (500), tested no password and are refunded.
        // Creating an account charged nothing, so there is nothing to refund.
        if (!create && statusForAuthError(outcome.errorCode) != 401) core->throttle.refund(keys);
        if (quota) quota->giveBack(peer);
        // The code may have expired or been settled during the wait; showing the form again would
        // then lead nowhere.
        if (core->codes.state(ticket.codeKey) != DeviceCodes::State::Pending)
            co_return SignInPage::notice(404, Texts::ExpiredHeading, Texts::Expired);
        co_return credentialsPage(*core, ticket.codeKey, statusForAuthError(outcome.errorCode), email,
                                  messageForAuthError(outcome.errorCode));
    }
    // Clears both counts, including the failure charged in advance for this very attempt.
    core->throttle.recordSuccess(byEmail);
    core->throttle.recordSuccess(byCode);
    const platform::cloud::CloudUser &user = outcome.result->user;
    if (create) qInfo().noquote() << "[sign-in] account created for uid" << user.uid;
    // An account created just now stays even if the code has run out; the person can sign in to it
    // with a new link.
    if (core->codes.state(ticket.codeKey) != DeviceCodes::State::Pending)
        co_return SignInPage::notice(404, Texts::ExpiredHeading, Texts::Expired);
    const QString shownEmail = user.email.value_or(email);
    // This ticket carries the uid, which turns the next post into the allow or deny step. The uid
    // stays on the server and is never read from the form.
    const QString csrf = core->tickets.issue({ticket.codeKey, user.uid, shownEmail, ticketExpiry()});
    co_return SignInPage::confirm(csrf, shownEmail);
}

// The order is deliberate: origin first, so a foreign post does not get as far as taking a ticket,
// then the ticket, then the state of its code, and only then the action.
QCoro::Task<Reply> postPage(std::shared_ptr<Core> core, Request request) {
    if (!comesFromOwnPage(request, *core->context)) {
        qInfo().noquote() << "[sign-in] a page post from another origin was refused";
        co_return SignInPage::notice(403, Texts::OutdatedHeading, Texts::ForeignOrigin);
    }
    const QUrlQuery form = signInForm(request.body);
    const std::optional<FormTickets::Ticket> ticket = core->tickets.take(formValue(form, QStringLiteral("csrf")));
    if (!ticket) co_return SignInPage::notice(403, Texts::OutdatedHeading, Texts::Outdated);
    if (auto settled = settledCodePage(core->codes.state(ticket->codeKey))) co_return std::move(*settled);

    const QString action = formValue(form, QStringLiteral("action"));
    // Each step accepts its own actions only: "allow" sent with a credentials ticket ends in the
    // 400 below, so nobody can skip the password.
    if (ticket->uid.isEmpty()) {
        if (action != QLatin1String("sign_in") && action != QLatin1String("create"))
            co_return SignInPage::notice(400, Texts::OutdatedHeading, Texts::Outdated);
        // The e-mail is trimmed, the password is not: spaces at its ends belong to it.
        const QString email = formValue(form, QStringLiteral("email")).trimmed();
        const QString password = formValue(form, QStringLiteral("password"));
        auto entering = enterCredentials(core, *ticket, action == QLatin1String("create"), email, password, request.peer);
        co_return co_await std::move(entering);
    }
    if (action == QLatin1String("allow")) {
        // Can still fail although the code was pending a moment ago, for instance when it expires
        // in between.
        if (!core->codes.authorize(ticket->codeKey, ticket->uid))
            co_return SignInPage::notice(404, Texts::ExpiredHeading, Texts::Expired);
        qInfo().noquote() << "[sign-in] code confirmed for uid" << ticket->uid;
        co_return SignInPage::notice(200, Texts::AllowedHeading, Texts::Allowed, true);
    }
    if (action == QLatin1String("deny")) {
        core->codes.drop(ticket->codeKey);
        qInfo().noquote() << "[sign-in] code refused by uid" << ticket->uid;
        co_return SignInPage::notice(200, Texts::CancelledHeading, Texts::Cancelled);
    }
    // Reached when a confirm ticket comes with an action other than allow or deny.
    co_return SignInPage::notice(400, Texts::OutdatedHeading, Texts::Outdated);
}

} // namespace

SignInService::SignInService(ServerContext &context, QObject *parent)
    : QObject(parent), _context(context), _core(std::make_shared<Core>(context)) {}
// Drops this object's share of the core; a coroutine still running holds its own.
SignInService::~SignInService() = default;

// Opening early is optional, so a failure is logged and the server starts anyway. The first store
// that throws skips those after it; the refresh tokens, for one, connect in pg() when next used.
void SignInService::openStores() {
    try {
        _core->codes.open();
        _core->tickets.open();
        _core->throttle.open();
        _core->tokens.open();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[server] the sign-in stores' connections wait for their first use:" << e.what();
    }
}

void SignInService::addRoutes(RouteTable &routes) {
    // A new person's first avatar follows the sign-in.
    AvatarEndpoints(_context).addRoutes(routes);
    // Each handler hands the shared core to a free coroutine: nothing of this object is touched
    // after a wait.
    const auto bind = [core = _core](QCoro::Task<Reply> (*fn)(std::shared_ptr<Core>, Request)) -> Handler {
        // The lambda holds the core and passes a copy into the coroutine's own parameter, so the
        // coroutine stays valid even after the route and the service are gone.
        return [core, fn](Request request) { return fn(core, std::move(request)); };
    };
    // These routes are public because their callers have no session yet. Apart from starting a
    // code, what counts is the device code, refresh token or form ticket they send, which each
    // handler checks itself.
    routes.add("POST", QStringLiteral("/api/v2/auth/device/start"), Access::Public, bind(startDeviceCode)).jsonBody = true;
    routes.add("POST", QStringLiteral("/api/v2/auth/device/poll"), Access::Public, bind(pollDeviceCode)).jsonBody = true;
    routes.add("POST", QStringLiteral("/api/v2/auth/device/refresh"), Access::Public, bind(refreshSession));
    routes.add("POST", QStringLiteral("/api/v2/auth/device/revoke"), Access::Public, bind(revokeSession));
    routes.add("GET", QStringLiteral("/cli-auth"), Access::Public, bind(showPage));
    // Both forms in SignInPage name this path literally, so it has to be changed there as well.
    routes.add("POST", QStringLiteral("/cli-auth/confirm"), Access::Public, bind(postPage));
}

} // namespace qh::server
