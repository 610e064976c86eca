/*
 * Serves one app instance from the account backend in this process. The session is kept twice, in
 * _session for the calls made here and as a backend row under the app name for the next start;
 * begin writes both and dropSession clears both. Calls on the signed-in account get their session
 * from requireSession and leave the account rules to AuthAccounts, whose errors pass through to
 * the caller.
 */
#include "platform/cloud/auth/local_auth_gateway.h"

#include "platform/cloud/cloud_error.h"

namespace qh::platform::cloud {

LocalAuthGateway::LocalAuthGateway(std::shared_ptr<AuthBackend> backend, QString appName)
    : _backend(std::move(backend)), _appName(std::move(appName)) {}

// A session whose account no longer exists is cleared from the backend, so the next start does not
// find it again. _session is set once the user has been found, so a failed restore leaves nobody
// signed in.
std::optional<CloudUser> LocalAuthGateway::restoredUser() {
    auto session = _backend->session(_appName);
    if (!session) return std::nullopt;
    auto user = _backend->user(session->uid);
    if (!user) {
        _backend->clearSession(_appName);
        return std::nullopt;
    }
    _session = session;
    return user;
}

// Reached after AuthAccounts has granted the sign-in, so a failed attempt leaves an earlier
// session as it was.
AuthGateway::SignedIn LocalAuthGateway::begin(AuthAccounts::Grant grant) {
    _session = grant.session;
    _backend->setSession(_appName, grant.session);
    return {std::move(grant.user), grant.isNewUser, std::move(grant.providerId)};
}

// The reference points into _session and dies with dropSession or a new sign-in. Callers therefore
// copy what they need before they suspend or drop the session.
const AuthSession &LocalAuthGateway::requireSession() const {
    if (!_session) AuthAccounts::fail(QStringLiteral("no-current-user"), QStringLiteral("No user is signed in."));
    return *_session;
}

QCoro::Task<AuthGateway::SignedIn> LocalAuthGateway::signInWithCustomToken(QString token) {
    AuthAccounts::checkInjectedSignInFailure(*_backend);
    CloudUser user = AuthAccounts::userOfCustomToken(*_backend, token);
    co_return begin(AuthAccounts::completeSignIn(*_backend, std::move(user), QStringLiteral("custom")));
}

QCoro::Task<AuthGateway::SignedIn> LocalAuthGateway::createUser(QString email, QString password) {
    // Holds the gateway across the suspension, since begin writes to its members afterwards. The
    // object must be owned by a shared_ptr for this to work.
    const auto keep = shared_from_this();
    auto grant = co_await AuthAccounts::createUser(_backend, std::move(email), std::move(password));
    co_return begin(std::move(grant));
}

QCoro::Task<AuthGateway::SignedIn> LocalAuthGateway::signIn(QString email, QString password) {
    const auto keep = shared_from_this();
    auto grant = co_await AuthAccounts::signIn(_backend, std::move(email), std::move(password));
    co_return begin(std::move(grant));
}

void LocalAuthGateway::checkTokenCall() {
    if (auto code = _backend->takeTokenFailure())
        AuthAccounts::fail(*code, QStringLiteral("The token could not be fetched."));
}

// Checks the stored session against the backend first and gives it up if the check throws, so
// later calls fail with "no-current-user".
QCoro::Task<AuthGateway::Token> LocalAuthGateway::refreshToken() {
    const AuthSession session = requireSession();
    CloudUser user;
    try {
        user = AuthAccounts::checkSession(*_backend, session);
    } catch (const CloudException &) {
        dropSession();
        throw;
    }
    // The time passed on is that of the sign-in, not of this refresh, so refreshing does not make
    // an old sign-in look recent. The user is moved out after minting, which still reads it.
    auto minted = AuthAccounts::mint(*_backend, user, session.authTime, _appName);
    co_return Token{std::move(minted.token), minted.expiresAt, std::move(user)};
}

// Gives up the session when the account cannot be re-read, as refreshToken does, and rethrows the
// error.
QCoro::Task<CloudUser> LocalAuthGateway::reload() {
    const QString uid = requireSession().uid;
    try {
        co_return AuthAccounts::reload(*_backend, uid);
    } catch (const CloudException &) {
        dropSession();
        throw;
    }
}

QCoro::Task<CloudUser> LocalAuthGateway::link(QString email, QString password) {
    const auto keep = shared_from_this();
    const QString uid = requireSession().uid;
    co_return co_await AuthAccounts::link(_backend, uid, std::move(email), std::move(password));
}

QCoro::Task<> LocalAuthGateway::updatePassword(QString currentPassword, QString newPassword) {
    const auto keep = shared_from_this();
    const QString uid = requireSession().uid;
    co_await AuthAccounts::updatePassword(_backend, uid, std::move(currentPassword), std::move(newPassword));
}

QCoro::Task<> LocalAuthGateway::deleteUser() {
    const AuthSession session = requireSession();
    // Throws when the deletion is refused, in which case the session below is kept.
    AuthAccounts::deleteAccount(*_backend, session.uid, session.authTime);
    dropSession();
    co_return;
}

QCoro::Task<> LocalAuthGateway::sendEmailVerification() {
    AuthAccounts::sendEmailVerification(*_backend, requireSession().uid, _appName);
    co_return;
}

// Works without a session, because someone who has forgotten the password cannot sign in first.
QCoro::Task<> LocalAuthGateway::sendPasswordResetEmail(QString email) {
    AuthAccounts::sendPasswordResetEmail(*_backend, std::move(email), _appName);
    co_return;
}

// Does not call requireSession, so signing out with no session does not raise "no-current-user".
QCoro::Task<> LocalAuthGateway::signOut() {
    dropSession();
    co_return;
}

// Both copies have to go: if the backend row stayed, restoredUser would sign the person in again
// at the next start.
void LocalAuthGateway::dropSession() {
    _session.reset();
    _backend->clearSession(_appName);
}

} // namespace qh::platform::cloud
