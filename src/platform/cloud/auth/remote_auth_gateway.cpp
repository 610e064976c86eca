/*
 * Signs people in at a remote server over HTTP calls and remembers the session between runs. The
 * sign-in methods funnel into begin(), which fills the session, its file and the cached ID token;
 * restoredUser() fills the session alone from that file. Calls on behalf of the signed-in account
 * first demand a session, then get a token from bearer(), which goes to refreshToken() when the
 * cached one is missing or nearly over. State can change while a call waits for the server, so
 * values needed afterwards are copied beforehand.
 */
#include "platform/cloud/auth/remote_auth_gateway.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "platform/cloud/auth/auth_accounts.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/remote_call.h"
#include "platform/os/owner_only.h"
#include "platform/time/clock.h"

namespace qh::platform::cloud {

namespace {

// A token this close to its end is fetched again before a call that sends it.
constexpr std::int64_t kBearerMarginSeconds = 60;

// A missing key, a value of another type and a non-object all give an empty string, so callers
// need only one isEmpty() check.
QString sessionText(const Json &j, const char *key) {
    return j.is_object() && j.contains(key) && j[key].is_string() ? fromStd(j[key].get<std::string>()) : QString();
}

// Zero stands for a missing or non-integer value; as an expiry it makes bearer() fetch a new token
// instead of using the cached one.
std::int64_t sessionNumber(const Json &j, const char *key) {
    return j.is_object() && j.contains(key) && j[key].is_number_integer() ? j[key].get<std::int64_t>() : 0;
}

CloudUser answeredUser(const Json &answer) {
    CloudUser user = answer.contains("user") ? CloudUser::fromJson(answer["user"]) : CloudUser{};
    if (user.uid.isEmpty())
        AuthAccounts::fail(codes::Internal, QStringLiteral("The server's answer names no account."));
    return user;
}

QString sessionOrigin(const QUrl &origin) {
    return origin.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash);
}

} // namespace

RemoteAuthGateway::RemoteAuthGateway(QUrl origin, QString directory, QString appName) : _origin(std::move(origin)) {
    const QString folder = QDir(directory).filePath(QStringLiteral("remote-auth"));
    os::OwnerOnly::makeFolder(folder);
    // The app name is the person's choice of words: only its digest names a file.
    const QByteArray key = QCryptographicHash::hash(appName.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    // The same app name gives the same 32 hex digits at every start, which is how a later run
    // finds its session again, while differently named apps keep separate files.
    _file = QDir(folder).filePath(QString::fromLatin1(key) + QStringLiteral(".json"));
}

std::optional<CloudUser> RemoteAuthGateway::restoredUser() {
    QFile file(_file);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const Json j = parseJson(file.readAll());
    // A session of another server is no session here.
    if (!j.is_object() || sessionText(j, "origin") != sessionOrigin(_origin) || sessionText(j, "refreshToken").isEmpty()) return std::nullopt;
    // The session is adopted only once origin, refresh token and uid have all passed. No ID token
    // is kept on disk, so the first bearer() after a restart asks the server.
    Session session{sessionText(j, "refreshToken"), CloudUser::fromJson(j.value("user", Json::object()))};
    if (session.user.uid.isEmpty()) return std::nullopt;
    _session = session;
    return session.user;
}

void RemoteAuthGateway::keep(const Session &session) {
    const Json j = {{"origin", toStd(sessionOrigin(_origin))}, {"refreshToken", toStd(session.refreshToken)},
                    {"user", session.user.toJson()}};
    QSaveFile file(_file);
    // Permissions are set before the refresh token is written, and commit() puts the finished file
    // in place as a whole. A failure at any step only logs; the session in memory goes on working.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(os::OwnerOnly::kFile) || file.write(dumpJson(j)) < 0
        || !file.commit())
        qWarning() << "[auth] the sign-in could not be kept; the next start asks again";
}

void RemoteAuthGateway::dropSession() {
    _session.reset();
    _token.reset();
    QFile::remove(_file);
}

// The reference points into _session and dies with it, so a coroutine that needs the session after
// a co_await must copy it.
const RemoteAuthGateway::Session &RemoteAuthGateway::requireSession() const {
    if (!_session) AuthAccounts::fail(QStringLiteral("no-current-user"), QStringLiteral("No user is signed in."));
    return *_session;
}

QCoro::Task<AuthGateway::SignedIn> RemoteAuthGateway::begin(QString path, Json body) {
    // Holds the gateway alive while the coroutine is suspended, even if its owner lets go; this
    // requires the object to be owned by a shared_ptr.
    const auto self = shared_from_this();
    const Json answer = co_await RemoteCall::postJson(CloudService::Auth, RemoteCall::url(_origin, path), std::move(body));
    const QString refresh = sessionText(answer, "refreshToken");
    const QString idToken = sessionText(answer, "idToken");
    // The answer is checked in full before any state changes, so a refused or incomplete sign-in
    // leaves the earlier session as it was.
    if (refresh.isEmpty() || idToken.isEmpty())
        AuthAccounts::fail(codes::Internal, QStringLiteral("The server's answer carries no tokens."));
    CloudUser user = answeredUser(answer);
    // A sign-in replaces the session of whoever was signed in before; theirs ends on the server too.
    if (_session && _session->refreshToken != refresh) {
        // Copied because _session may be replaced or reset while the sign-out call is under way.
        const QString previous = _session->refreshToken;
        QUrl url = RemoteCall::url(_origin, QStringLiteral("/cloud/v1/auth/sign-out"));
        try {
            co_await RemoteCall::postJson(CloudService::Auth, url, Json{{"refreshToken", toStd(previous)}});
        } catch (const CloudException &) {
            // Ending it is a courtesy: the new session stands either way.
        }
    }
    _session = Session{refresh, user};
    keep(*_session);
    // Caching the token that came with the sign-in spares the next bearer() a round trip.
    _token = Token{idToken, sessionNumber(answer, "expiresAt"), user};
    co_return SignedIn{std::move(user), answer.value("isNewUser", false), sessionText(answer, "providerId")};
}

QCoro::Task<AuthGateway::SignedIn> RemoteAuthGateway::signInWithCustomToken(QString token) {
    co_return co_await begin(QStringLiteral("/cloud/v1/auth/custom-token"), Json{{"token", toStd(token)}});
}

QCoro::Task<AuthGateway::SignedIn> RemoteAuthGateway::createUser(QString email, QString password) {
    co_return co_await begin(QStringLiteral("/cloud/v1/auth/sign-up"),
                             Json{{"email", toStd(email)}, {"password", toStd(password)}});
}

QCoro::Task<AuthGateway::SignedIn> RemoteAuthGateway::signIn(QString email, QString password) {
    co_return co_await begin(QStringLiteral("/cloud/v1/auth/sign-in"),
                             Json{{"email", toStd(email)}, {"password", toStd(password)}});
}

// Gives a copy; the cached token stays in place for bearer().
std::optional<AuthGateway::Token> RemoteAuthGateway::takeTokenOfSignIn() { return _token; }

QCoro::Task<AuthGateway::Token> RemoteAuthGateway::refreshToken() {
    const auto self = shared_from_this();
    // A copy, not a reference: it is compared with _session after the wait, to tell whether the
    // same session is still current.
    const Session session = requireSession();
    Json answer;
    try {
        answer = co_await RemoteCall::postJson(CloudService::Auth, RemoteCall::url(_origin, QStringLiteral("/cloud/v1/auth/token")),
                                               Json{{"uid", toStd(session.user.uid)}, {"refreshToken", toStd(session.refreshToken)}});
    } catch (const CloudException &e) {
        // Only the session that was asked about ends; a sign-in meanwhile made another.
        if ((e.code() == QLatin1String("user-not-found") || e.code() == QLatin1String("user-token-expired")) && _session
            && _session->refreshToken == session.refreshToken)
            dropSession();
        throw;
    }
    CloudUser user = answeredUser(answer);
    // The file is rewritten only when the account details changed and the session is still the one
    // asked about.
    if (_session && _session->refreshToken == session.refreshToken && !(user == _session->user)) {
        _session->user = user;
        keep(*_session);
    }
    Token token{sessionText(answer, "idToken"), sessionNumber(answer, "expiresAt"), std::move(user)};
    // Checked before caching, so an answer without a token does not overwrite the cached one.
    if (token.token.isEmpty()) AuthAccounts::fail(codes::Internal, QStringLiteral("The server's answer carries no token."));
    _token = token;
    co_return token;
}

QCoro::Task<QString> RemoteAuthGateway::bearer() {
    const auto self = shared_from_this();
    // With expiresAt 1000 the cached token is sent up to second 939; from 940 on a new one is
    // fetched.
    if (_token && Clock::current().now().seconds() < _token->expiresAt - kBearerMarginSeconds) co_return _token->token;
    const Token fresh = co_await refreshToken();
    co_return fresh.token;
}

QCoro::Task<CloudUser> RemoteAuthGateway::reload() {
    const auto self = shared_from_this();
    // Called only for its exception: without a session this ends before anything is sent.
    requireSession();
    const QString token = co_await bearer();
    const Json answer = co_await RemoteCall::postJson(CloudService::Auth, RemoteCall::url(_origin, QStringLiteral("/cloud/v1/auth/reload")),
                                                      Json::object(), token);
    // The account goes to the caller only; the kept copy is brought up to date by a later
    // refreshToken().
    co_return answeredUser(answer);
}

QCoro::Task<CloudUser> RemoteAuthGateway::link(QString email, QString password) {
    const auto self = shared_from_this();
    requireSession();
    const QString token = co_await bearer();
    const Json answer = co_await RemoteCall::postJson(CloudService::Auth, RemoteCall::url(_origin, QStringLiteral("/cloud/v1/auth/link")),
                                                      Json{{"email", toStd(email)}, {"password", toStd(password)}}, token);
    co_return answeredUser(answer);
}

QCoro::Task<> RemoteAuthGateway::updatePassword(QString currentPassword, QString newPassword) {
    const auto self = shared_from_this();
    requireSession();
    const QString token = co_await bearer();
    co_await RemoteCall::postJson(CloudService::Auth, RemoteCall::url(_origin, QStringLiteral("/cloud/v1/auth/password")),
                                  Json{{"currentPassword", toStd(currentPassword)}, {"newPassword", toStd(newPassword)}}, token);
}

QCoro::Task<> RemoteAuthGateway::deleteUser() {
    const auto self = shared_from_this();
    requireSession();
    const QString token = co_await bearer();
    co_await RemoteCall::postJson(CloudService::Auth, RemoteCall::url(_origin, QStringLiteral("/cloud/v1/auth/delete")),
                                  Json::object(), token);
    // Reached only when the server accepted the deletion; if the call throws, the person stays
    // signed in here.
    dropSession();
}

QCoro::Task<> RemoteAuthGateway::sendEmailVerification() {
    const auto self = shared_from_this();
    requireSession();
    const QString token = co_await bearer();
    co_await RemoteCall::postJson(CloudService::Auth, RemoteCall::url(_origin, QStringLiteral("/cloud/v1/auth/verify-email")),
                                  Json::object(), token);
}

// Needs neither session nor token, since someone who forgot the password cannot sign in first.
QCoro::Task<> RemoteAuthGateway::sendPasswordResetEmail(QString email) {
    const auto self = shared_from_this();
    co_await RemoteCall::postJson(CloudService::Auth, RemoteCall::url(_origin, QStringLiteral("/cloud/v1/auth/reset-password")),
                                  Json{{"email", toStd(email)}});
}

QCoro::Task<> RemoteAuthGateway::signOut() {
    const auto self = shared_from_this();
    // Taken before dropSession() clears it, because the server call still needs the refresh token.
    const std::optional<Session> ending = _session;
    // Dropping first signs the person out here at once, whether or not the server can be reached.
    dropSession();
    if (!ending) co_return;
    try {
        co_await RemoteCall::postJson(CloudService::Auth, RemoteCall::url(_origin, QStringLiteral("/cloud/v1/auth/sign-out")),
                                      Json{{"refreshToken", toStd(ending->refreshToken)}});
    } catch (const CloudException &e) {
        qWarning().noquote() << "[auth] the server did not end the session:" << e.code();
    }
}

} // namespace qh::platform::cloud
