/*
 * Applies the account rules and reads and writes users through the AuthBackend passed in, keeping
 * no state of its own. createUser and signIn end in completeSignIn, while a custom-token sign-in
 * takes two calls, userOfCustomToken and then completeSignIn. The session that comes back is not
 * stored here; for a later token it goes to checkSession, and the user found goes to mint.
 * Passwords are hashed on worker threads, so an account can change during a co_await and what was
 * read before it may be stale.
 */
#include "platform/cloud/auth/auth_accounts.h"

#include <QFuture>
#include <QRegularExpression>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>

#include "platform/cloud/auth/jwt.h"
#include "platform/cloud/auth/password_hasher.h"
#include "platform/cloud/cloud_error.h"
#include "platform/time/clock.h"

namespace qh::platform::cloud {

namespace {

// No token we mint lives longer than an hour; a signed custom token that claims more is not
// ours. The skew allows for clocks a little apart.
constexpr std::int64_t kCustomTokenMaxSeconds = 3600;
constexpr std::int64_t kClockSkewSeconds = 60;
const QString kProject = QStringLiteral("quarnhold");
const QString kIssuer = QStringLiteral("quarnhold-auth");
constexpr int kMinPasswordLength = 6;
constexpr int kMaxUidLength = 128;

// The UUID's 32 hex digits are encoded as text, three digits to four characters, so the 28
// characters kept carry the first 21 digits.
QString newUid() {
    // 28 characters of the alphabet uids are usually drawn from.
    return QUuid::createUuid().toByteArray(QUuid::Id128).toBase64(QByteArray::Base64UrlEncoding
                                                                   | QByteArray::OmitTrailingEquals)
        .left(28);
}

void requireValidEmail(const QString &email) {
    if (!AuthAccounts::isValidEmail(email))
        AuthAccounts::fail(QStringLiteral("invalid-email"), QStringLiteral("The e-mail address is badly formatted."));
}

// Length counts UTF-16 units: "abcde" fails, "abcdef" passes. The message spells out the number
// and has to change together with kMinPasswordLength.
void requireStrongPassword(const QString &password) {
    if (password.size() < kMinPasswordLength)
        AuthAccounts::fail(QStringLiteral("weak-password"), QStringLiteral("Password should be at least 6 characters."));
}

[[noreturn]] void emailTaken() {
    AuthAccounts::fail(QStringLiteral("email-already-in-use"),
                       QStringLiteral("The e-mail address is already in use by another account."));
}

[[noreturn]] void noSuchEmail() {
    AuthAccounts::fail(QStringLiteral("user-not-found"), QStringLiteral("There is no user with this e-mail address."));
}

// Hashes on a worker thread so that the caller's thread stays free. The password is taken by value
// because the coroutine may outlive the caller's string.
QCoro::Task<QString> hashed(QString password) {
    // Named first: g++ 12 destroys a lambda temporary inside a co_await expression twice.
    QFuture<QString> hashing = QtConcurrent::run([password] { return PasswordHasher::hash(password); });
    QString record = co_await hashing;
    // An empty record means that hashing failed; throwing here keeps it from being stored.
    if (record.isEmpty()) AuthAccounts::fail(codes::Internal, QStringLiteral("The password could not be stored."));
    co_return record;
}

QCoro::Task<bool> matches(QString password, QString record) {
    QFuture<bool> checking = QtConcurrent::run([password, record] { return PasswordHasher::matches(password, record); });
    const bool ok = co_await checking;
    co_return ok;
}

} // namespace

void AuthAccounts::fail(const QString &code, const QString &message) {
    throw CloudException(CloudService::Auth, code, message);
}

// Taking the code clears it, so one injected failure stops one sign-in. It runs before the input
// is looked at and so wins over "invalid-email".
void AuthAccounts::checkInjectedSignInFailure(AuthBackend &backend) {
    if (auto code = backend.takeSignInFailure()) fail(*code, QStringLiteral("The sign-in failed."));
}

// After the signature, uid and exp decide. With now = 1000, an exp of 1000 is refused, 1001 to
// 4660 pass and 4661 is refused.
CloudUser AuthAccounts::userOfCustomToken(AuthBackend &backend, const QString &token) {
    const auto claims = Jwt::verify(token, backend.signingKey());
    const auto badToken = [] { fail(QStringLiteral("invalid-custom-token"), QStringLiteral("The custom token is not valid.")); };
    if (!claims) badToken();
    const auto uidIt = claims->find("uid");
    if (uidIt == claims->end() || !uidIt->is_string()) badToken();
    const QString uid = fromStd(uidIt->get<std::string>());
    if (uid.isEmpty() || uid.size() > kMaxUidLength) badToken();
    const std::int64_t now = Clock::current().now().seconds();
    // A custom token is short-lived: one without an end, or with one beyond an hour, is refused.
    const auto exp = claims->find("exp");
    if (exp == claims->end() || !exp->is_number() || exp->get<double>() <= double(now)
        || exp->get<double>() > double(now + kCustomTokenMaxSeconds + kClockSkewSeconds))
        badToken();
    // A uid without a stored account starts as an empty user; completeSignIn is what saves it.
    CloudUser user = backend.user(uid).value_or(CloudUser{});
    user.uid = uid;
    return user;
}

// Expects user.uid to be set. The whole profile is written back, so pass one read just before,
// with no wait in between.
AuthAccounts::Grant AuthAccounts::completeSignIn(AuthBackend &backend, CloudUser user, const QString &providerId) {
    const Timestamp now = Clock::current().now();
    // Read before lastSignInTime is set below. A user just saved by createUser has no sign-in time
    // yet, so it still counts as new.
    const bool isNew = !user.lastSignInTime.has_value();
    if (!user.creationTime) user.creationTime = now;
    user.lastSignInTime = now;
    backend.saveUser(user);
    // The generation is read after the save, when even a first-time uid has its row, and the uid
    // is copied before user is moved out.
    AuthSession session{user.uid, now, backend.tokenGeneration(user.uid)};
    return {std::move(user), isNew, providerId, session};
}

QCoro::Task<AuthAccounts::Grant> AuthAccounts::createUser(std::shared_ptr<AuthBackend> backend, QString email,
                                                          QString password) {
    checkInjectedSignInFailure(*backend);
    email = email.trimmed();
    requireValidEmail(email);
    requireStrongPassword(password);
    if (backend->userByEmail(email)) emailTaken();
    const QString record = co_await hashed(password);
    // Checked again: another sign-up may have taken the address while hashing.
    if (backend->userByEmail(email)) emailTaken();

    CloudUser user;
    user.uid = newUid();
    user.email = email;
    user.providerData.push_back({QStringLiteral("password"), email, email});
    backend->saveUser(user);
    // This is an UPDATE, so the row must exist first. completeSignIn then saves the profile again
    // with its times and leaves the password column alone.
    backend->setPasswordRecord(user.uid, record);
    co_return completeSignIn(*backend, std::move(user), QStringLiteral("password"));
}

QCoro::Task<AuthAccounts::Grant> AuthAccounts::signIn(std::shared_ptr<AuthBackend> backend, QString email,
                                                      QString password) {
    checkInjectedSignInFailure(*backend);
    email = email.trimmed();
    requireValidEmail(email);
    auto user = backend->userByEmail(email);
    if (!user) noSuchEmail();
    const QString record = backend->passwordRecord(user->uid).value_or(QString());
    if (!co_await matches(password, record)) fail(QStringLiteral("wrong-password"), QStringLiteral("The password is invalid."));
    // Re-read: the account may have changed while the password was checked.
    user = backend->user(user->uid);
    // The account was deleted during the check; saving the earlier copy would bring it back.
    if (!user) noSuchEmail();
    co_return completeSignIn(*backend, std::move(*user), QStringLiteral("password"));
}

// Existence is checked first because a missing SQLite row reads as generation 0, which would match
// a session begun at 0.
CloudUser AuthAccounts::checkSession(AuthBackend &backend, const AuthSession &session) {
    auto stored = backend.user(session.uid);
    if (!stored) fail(QStringLiteral("user-not-found"), QStringLiteral("The account no longer exists."));
    if (backend.tokenGeneration(session.uid) != session.generation)
        fail(QStringLiteral("user-token-expired"), QStringLiteral("The sign-in has been revoked."));
    return *stored;
}

// Does not check the session; that is checkSession's part. auth_time is the sign-in time passed
// in, while iat and exp count from now: minted at 1000, a token ends at 4600.
AuthAccounts::Minted AuthAccounts::mint(AuthBackend &backend, const CloudUser &u, Timestamp authTime,
                                        const QString &appName) {
    const std::int64_t iat = Clock::current().now().seconds();
    Json claims = {{"iss", toStd(kIssuer)}, {"aud", toStd(kProject)}, {"auth_time", authTime.seconds()},
                   {"user_id", toStd(u.uid)}, {"sub", toStd(u.uid)}, {"iat", iat},
                   {"exp", iat + TokenLifetimeSeconds}};
    if (u.email) {
        claims["email"] = toStd(*u.email);
        claims["email_verified"] = u.emailVerified;
    }
    if (u.phoneNumber) claims["phone_number"] = toStd(*u.phoneNumber);
    // Two tokens minted within one second still differ, as a refresh must give a new token.
    claims["jti"] = toStd(QUuid::createUuid().toString(QUuid::WithoutBraces));
    backend.countTokenMint(appName);
    return {Jwt::sign(claims, backend.signingKey()), iat + TokenLifetimeSeconds};
}

CloudUser AuthAccounts::reload(AuthBackend &backend, const QString &uid) {
    auto stored = backend.user(uid);
    if (!stored) fail(QStringLiteral("user-not-found"), QStringLiteral("The account no longer exists."));
    return *stored;
}

QCoro::Task<CloudUser> AuthAccounts::link(std::shared_ptr<AuthBackend> backend, QString uid, QString email,
                                          QString password) {
    email = email.trimmed();
    requireValidEmail(email);
    requireStrongPassword(password);
    const CloudUser current = reload(*backend, uid);
    if (current.hasProvider(QStringLiteral("password")))
        fail(QStringLiteral("provider-already-linked"), QStringLiteral("An e-mail and password are already linked."));
    // The account's own address is no conflict, so one that already carries this e-mail without a
    // password can still link it.
    if (auto other = backend->userByEmail(email); other && other->uid != uid) emailTaken();
    const QString record = co_await hashed(password);

    // Read again because saveUser replaces the whole profile: the copy from before the wait would
    // undo changes made meanwhile. If the account is gone, reload throws instead of creating it
    // anew.
    CloudUser user = reload(*backend, uid);
    user.email = email;
    user.providerData.push_back({QStringLiteral("password"), email, email});
    backend->saveUser(user);
    backend->setPasswordRecord(uid, record);
    co_return user;
}

QCoro::Task<> AuthAccounts::updatePassword(std::shared_ptr<AuthBackend> backend, QString uid, QString currentPassword,
                                           QString newPassword) {
    const CloudUser user = reload(*backend, uid);
    const std::optional<QString> record = backend->passwordRecord(uid);
    // The provider list and the password column are written separately, so both are required
    // before *record is used.
    if (!user.hasProvider(QStringLiteral("password")) || !record)
        fail(QStringLiteral("no-password"), QStringLiteral("This account signs in without a password."));
    // Tested before the slow hash runs, so a weak new password is reported even when the current
    // one is wrong.
    requireStrongPassword(newPassword);
    if (!co_await matches(currentPassword, *record))
        fail(QStringLiteral("wrong-password"), QStringLiteral("The password is invalid."));
    const QString replaced = co_await hashed(newPassword);
    backend->setPasswordRecord(uid, replaced);
}

// Age is compared in whole seconds: a sign-in 300 seconds ago passes, 301 is refused. The backend
// removes the account's sessions too.
void AuthAccounts::deleteAccount(AuthBackend &backend, const QString &uid, Timestamp authTime) {
    if (Clock::current().now().seconds() - authTime.seconds() > RecentLoginSeconds)
        fail(QStringLiteral("requires-recent-login"),
             QStringLiteral("This operation is sensitive and requires recent authentication."));
    backend.deleteUser(uid);
}

void AuthAccounts::sendEmailVerification(AuthBackend &backend, const QString &uid, const QString &appName) {
    const CloudUser user = reload(backend, uid);
    if (!user.email || user.email->isEmpty())
        fail(QStringLiteral("missing-email"), QStringLiteral("The user has no e-mail address."));
    backend.recordMail({QStringLiteral("verifyEmail"), *user.email, uid, appName, Clock::current().now()});
}

void AuthAccounts::sendPasswordResetEmail(AuthBackend &backend, QString email, const QString &appName) {
    email = email.trimmed();
    requireValidEmail(email);
    const auto user = backend.userByEmail(email);
    if (!user) noSuchEmail();
    // Only recorded in the backend's list. The address is the one typed, which may differ in case
    // from the stored one.
    backend.recordMail({QStringLiteral("passwordReset"), email, user->uid, appName, Clock::current().now()});
}

bool AuthAccounts::isValidEmail(const QString &email) {
    static const QRegularExpression re(QStringLiteral(R"(^[^@\s]+@[^@\s.]+(\.[^@\s.]+)+$)"));
    return re.match(email).hasMatch();
}

} // namespace qh::platform::cloud
