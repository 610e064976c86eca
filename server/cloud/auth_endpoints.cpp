/*
 * Answers the account routes: each handler reads its fields from the JSON body, lets AuthAccounts
 * do the work, and turns a CloudException into a coded JSON refusal. Control enters through
 * addRoutes, which binds the handlers to one Shared holding the context and the sign-in throttle.
 * The sign-in handlers end in granted, which stores a session and returns its refresh token. That
 * token is what token() later exchanges for new ID tokens and signOut ends. Handlers for a
 * signed-in person take the account from the request's uid, not from the body.
 */
#include "server/cloud/auth_endpoints.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include "platform/cloud/auth/auth_accounts.h"
#include "platform/cloud/auth/auth_backend.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/cloud_project.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "server/http_types.h"
#include "server/route_table.h"
#include "server/server_context.h"
#include "server/sign_in/password_throttle.h"
#include "server/sign_in/refresh_token_store.h"
#include "server/sign_in/sign_in_page.h"
#include "server/sign_in/sign_up_quota.h"

namespace qh::server {

namespace cloud = platform::cloud;
using cloud::AuthAccounts;
using cloud::CloudException;

namespace auth_routes {

// One instance serves all the routes, so throttle counts carry over from one request to the next.
// The context is only pointed to and must outlive the routes.
struct Shared {
    ServerContext *context = nullptr;
    PasswordThrottle throttle;
    std::shared_ptr<cloud::AuthBackend> backend() const { return context->cloud->sharedAuthBackend(); }
};

// The name the session of a refresh token is kept under in the accounts: only its digest.
QString sessionKey(const QString &refreshToken) {
    return QStringLiteral("remote:")
        + QString::fromLatin1(QCryptographicHash::hash(refreshToken.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// 32 random bytes become 43 characters of URL-safe base64 without padding. fillRange counts 32-bit
// words, so 32 bytes are 8 words; a length that is not a multiple of 4 would leave its last bytes
// unset.
QString newRefreshToken() {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The status is only a coarse class, and the body's code tells the cases apart: "wrong-password",
// for example, has no line here and goes out as 400. A new code that needs another status must be
// added here.
int statusOf(const QString &code) {
    if (code == QLatin1String("user-token-expired") || code == QLatin1String("user-not-found")
        || code == QLatin1String("invalid-custom-token"))
        return 401;
    if (code == QLatin1String("requires-recent-login")) return 403;
    if (code == QLatin1String("email-already-in-use")) return 409;
    if (code == QLatin1String("too-many-requests")) return 429;
    return 400;
}

Reply refusal(const CloudException &e) {
    return Reply::json(statusOf(e.code()), Json{{"code", toStd(e.code())}, {"detail", toStd(e.message())}});
}

Reply refusal(const QString &code, const QString &detail) {
    return Reply::json(statusOf(code), Json{{"code", toStd(code)}, {"detail", toStd(detail)}});
}

// A body that is not a JSON object reads as an empty string, so handlers see an empty field, not
// an error.
QString field(const Request &r, const char *name) {
    const auto body = r.jsonObject();
    return body ? json::string(*body, name) : QString();
}

// The answer of a sign-in: the account, its first ID token and the refresh token of a new session.
Reply granted(Shared &shared, const AuthAccounts::Grant &grant) {
    cloud::AuthBackend &backend = *shared.backend();
    const QString refresh = newRefreshToken();
    const QString key = sessionKey(refresh);
    backend.setSession(key, grant.session);
    const auto minted = AuthAccounts::mint(backend, grant.user, grant.session.authTime, key);
    return Reply::json(Json{{"user", grant.user.toJson()}, {"isNewUser", grant.isNewUser},
                            {"providerId", toStd(grant.providerId)}, {"idToken", toStd(minted.token)},
                            {"expiresAt", minted.expiresAt}, {"refreshToken", toStd(refresh)}});
}

// The parameters are taken by value because a coroutine keeps its own copies of them: references
// could dangle once it suspends.
QCoro::Task<Reply> customToken(std::shared_ptr<Shared> shared, Request r) {
    try {
        auto backend = shared->backend();
        AuthAccounts::checkInjectedSignInFailure(*backend);
        cloud::CloudUser user = AuthAccounts::userOfCustomToken(*backend, field(r, "token"));
        co_return granted(*shared, AuthAccounts::completeSignIn(*backend, std::move(user), QStringLiteral("custom")));
    } catch (const CloudException &e) {
        co_return refusal(e);
    }
}

QCoro::Task<Reply> passwordSignIn(std::shared_ptr<Shared> shared, Request r, bool create) {
    const QString email = field(r, "email").trimmed();
    const QString password = field(r, "password");
    const QStringList keys{email.toCaseFolded()};
    // The attempt is taken before the awaited password check, so sign-ins running side by side are
    // counted too; the catch below refunds those that failed for another reason than the password.
    if (!create) {
        if (auto wait = shared->throttle.beginAttempt(keys))
            co_return refusal(QStringLiteral("too-many-requests"), SignInPage::Texts::Throttled.arg(SignInPage::waitText(*wait)));
    }
    // Anyone who reaches the server may sign up: one address makes only so many accounts.
    SignUpQuota *const quota = create ? shared->context->signUps.get() : nullptr;
    // Without a quota (a sign-in, or a context that has none) the answer counts as Taken and the
    // request goes on.
    if (const auto taken = quota ? quota->take(r.peer) : SignUpQuota::Answer::Taken; taken != SignUpQuota::Answer::Taken)
        co_return refusal(QStringLiteral("too-many-requests"), SignUpQuota::refusal(taken));
    try {
        AuthAccounts::Grant grant;
        if (create) grant = co_await AuthAccounts::createUser(shared->backend(), email, password);
        else grant = co_await AuthAccounts::signIn(shared->backend(), email, password);
        if (!create) shared->throttle.recordSuccess(keys.first());
        co_return granted(*shared, grant);
    } catch (const CloudException &e) {
        // Only a wrong password counts against the address.
        if (!create && e.code() != QLatin1String("wrong-password")) shared->throttle.refund(keys);
        // A sign-up that made no account, say for an address already in use, does not use up the
        // peer's allowance.
        if (quota) quota->giveBack(r.peer);
        co_return refusal(e);
    }
}

QCoro::Task<Reply> token(std::shared_ptr<Shared> shared, Request r) {
    const QString uid = field(r, "uid");
    const QString refresh = field(r, "refreshToken");
    auto backend = shared->backend();
    // An empty token is not looked up. Missing, unknown and someone else's token all get the same
    // refusal below, so the answer does not tell which it was.
    const auto session = refresh.isEmpty() ? std::nullopt : backend->session(sessionKey(refresh));
    // A refresh token works only for the account it was given to.
    if (!session || session->uid != uid)
        co_return refusal(QStringLiteral("user-token-expired"), QStringLiteral("The sign-in has been revoked."));
    try {
        const cloud::CloudUser user = AuthAccounts::checkSession(*backend, *session);
        // The session's own authTime is passed on, not the present time: a refresh must not pass
        // for a new sign-in, which remove() relies on.
        const auto minted = AuthAccounts::mint(*backend, user, session->authTime, sessionKey(refresh));
        co_return Reply::json(Json{{"user", user.toJson()}, {"idToken", toStd(minted.token)}, {"expiresAt", minted.expiresAt}});
    } catch (const CloudException &e) {
        backend->clearSession(sessionKey(refresh));
        co_return refusal(e);
    }
}

QCoro::Task<Reply> signOut(std::shared_ptr<Shared> shared, Request r) {
    const QString refresh = field(r, "refreshToken");
    // The token itself is the proof here, so no uid is asked for. The answer is the same when none
    // was sent.
    if (!refresh.isEmpty()) shared->backend()->clearSession(sessionKey(refresh));
    co_return Reply::json(Json{{"ok", true}});
}

QCoro::Task<Reply> reload(std::shared_ptr<Shared> shared, Request r) {
    try {
        co_return Reply::json(Json{{"user", AuthAccounts::reload(*shared->backend(), r.uid).toJson()}});
    } catch (const CloudException &e) {
        co_return refusal(e);
    }
}

QCoro::Task<Reply> link(std::shared_ptr<Shared> shared, Request r) {
    try {
        const auto user = co_await AuthAccounts::link(shared->backend(), r.uid, field(r, "email"), field(r, "password"));
        co_return Reply::json(Json{{"user", user.toJson()}});
    } catch (const CloudException &e) {
        co_return refusal(e);
    }
}

QCoro::Task<Reply> password(std::shared_ptr<Shared> shared, Request r) {
    try {
        co_await AuthAccounts::updatePassword(shared->backend(), r.uid, field(r, "currentPassword"), field(r, "newPassword"));
        co_return Reply::json(Json{{"ok", true}});
    } catch (const CloudException &e) {
        co_return refusal(e);
    }
}

// A missing or non-integer auth_time becomes 0, a sign-in at the epoch, so it reads as very old
// rather than recent. The claim is in seconds and is multiplied into microseconds.
QCoro::Task<Reply> remove(std::shared_ptr<Shared> shared, Request r) {
    // The sign-in the token carries decides whether it is recent, whatever token was refreshed since.
    const std::int64_t authTime = r.claims.is_object() && r.claims.contains("auth_time") && r.claims["auth_time"].is_number_integer()
        ? r.claims["auth_time"].get<std::int64_t>() : 0;
    try {
        // Deletion comes first because it may refuse by throwing; the person's other refresh
        // tokens are then left as they were. That store is optional in the context.
        AuthAccounts::deleteAccount(*shared->backend(), r.uid, platform::Timestamp::fromMicros(authTime * 1000000));
        if (shared->context->refreshTokens) shared->context->refreshTokens->revokeAllOf(r.uid);
        co_return Reply::json(Json{{"ok", true}});
    } catch (const CloudException &e) {
        co_return refusal(e);
    }
}

QCoro::Task<Reply> verifyEmail(std::shared_ptr<Shared> shared, Request r) {
    try {
        AuthAccounts::sendEmailVerification(*shared->backend(), r.uid, QStringLiteral("remote"));
        co_return Reply::json(Json{{"ok", true}});
    } catch (const CloudException &e) {
        co_return refusal(e);
    }
}

// The caller is not signed in, so the account is named by the e-mail in the body, not by r.uid.
QCoro::Task<Reply> resetPassword(std::shared_ptr<Shared> shared, Request r) {
    try {
        AuthAccounts::sendPasswordResetEmail(*shared->backend(), field(r, "email"), QStringLiteral("remote"));
        co_return Reply::json(Json{{"ok", true}});
    } catch (const CloudException &e) {
        co_return refusal(e);
    }
}

} // namespace auth_routes

void AuthEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    using namespace auth_routes;
    auto shared = std::make_shared<Shared>();
    shared->context = &context;
    // Fits a handler to the route table's one-argument form. Each route holds its own reference to
    // Shared and passes a copy into the coroutine, which keeps it alive while suspended. Sign-up
    // and sign-in have lambdas of their own below for their extra argument.
    const auto bind = [shared](auto fn) { return [shared, fn](Request r) { return fn(shared, std::move(r)); }; };
    // What an app asks before it is pointed here: that this address is one of ours.
    routes.add("GET", QStringLiteral("/cloud/v1/auth/server"), Access::Public,
               [](Request) -> QCoro::Task<Reply> { co_return Reply::json(Json{{"server", "quarnhold"}, {"auth", 1}}); });
    routes.add("POST", QStringLiteral("/cloud/v1/auth/custom-token"), Access::Public, bind(customToken)).jsonBody = true;
    routes.add("POST", QStringLiteral("/cloud/v1/auth/sign-up"), Access::Public,
               [shared](Request r) { return passwordSignIn(shared, std::move(r), true); }).jsonBody = true;
    routes.add("POST", QStringLiteral("/cloud/v1/auth/sign-in"), Access::Public,
               [shared](Request r) { return passwordSignIn(shared, std::move(r), false); }).jsonBody = true;
    // Public, as is sign-out, because the refresh token in the body stands for the person: an app
    // whose ID token has run out must still get a new one.
    routes.add("POST", QStringLiteral("/cloud/v1/auth/token"), Access::Public, bind(token)).jsonBody = true;
    routes.add("POST", QStringLiteral("/cloud/v1/auth/sign-out"), Access::Public, bind(signOut)).jsonBody = true;
    routes.add("POST", QStringLiteral("/cloud/v1/auth/reset-password"), Access::Public, bind(resetPassword)).jsonBody = true;
    // From here on the handlers act on r.uid, so these routes need Access::Person; made public,
    // they would have no signed-in account to act on.
    routes.add("POST", QStringLiteral("/cloud/v1/auth/reload"), Access::Person, bind(reload)).jsonBody = true;
    routes.add("POST", QStringLiteral("/cloud/v1/auth/link"), Access::Person, bind(link)).jsonBody = true;
    routes.add("POST", QStringLiteral("/cloud/v1/auth/password"), Access::Person, bind(password)).jsonBody = true;
    routes.add("POST", QStringLiteral("/cloud/v1/auth/delete"), Access::Person, bind(remove)).jsonBody = true;
    routes.add("POST", QStringLiteral("/cloud/v1/auth/verify-email"), Access::Person, bind(verifyEmail)).jsonBody = true;
}

} // namespace qh::server
