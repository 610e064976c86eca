#include "platform/cloud/auth/cloud_auth.h"

#include <atomic>

#include <QPointer>
#include <QRegularExpression>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>

#include "platform/cloud/auth/auth_backend.h"
#include "platform/cloud/auth/jwt.h"
#include "platform/cloud/auth/password_hasher.h"
#include "platform/cloud/cloud_error.h"
#include "platform/time/clock.h"

namespace qh::platform::cloud {

namespace {
// No token we mint lives longer than an hour; a signed one that claims more is not ours.
// Custom tokens get the same bound. The skew allows for clocks a little apart.
constexpr std::int64_t kCustomTokenMaxSeconds = 3600;
constexpr std::int64_t kClockSkewSeconds = 60;
} // namespace

namespace {

const QString kProject = QStringLiteral("quarnhold");
const QString kIssuer = QStringLiteral("quarnhold-auth");
constexpr int kMinPasswordLength = 6;
constexpr int kMaxUidLength = 128;

[[noreturn]] void fail(const QString &code, const QString &message) {
    throw CloudException(CloudService::Auth, code, message);
}

QString newUid() {
    // 28 characters of the alphabet uids are usually drawn from.
    return QUuid::createUuid().toByteArray(QUuid::Id128).toBase64(QByteArray::Base64UrlEncoding
                                                                   | QByteArray::OmitTrailingEquals)
        .left(28);
}

} // namespace

// Listeners live apart from CloudAuth so that subscriptions can outlive it safely.
struct CloudAuth::Listeners : std::enable_shared_from_this<CloudAuth::Listeners> {
    std::map<std::uint64_t, StateListener> byId;
    std::uint64_t nextId = 1;
    // Delivers to the listeners registered now that are still registered when it runs.
    void post(QObject *context, std::vector<std::uint64_t> ids, std::optional<CloudUser> state) {
        std::weak_ptr<Listeners> weak = weak_from_this();
        QMetaObject::invokeMethod(context, [weak, ids = std::move(ids), state = std::move(state)] {
            for (std::uint64_t id : ids) {
                auto self = weak.lock();
                if (!self) return;
                auto it = self->byId.find(id);
                if (it == self->byId.end()) continue;
                auto fn = it->second;  // the listener may cancel itself
                fn(state);
            }
        }, Qt::QueuedConnection);
    }
};

CloudAuth::CloudAuth(std::shared_ptr<AuthBackend> backend, QString appName, QObject *parent)
    : QObject(parent), _backend(std::move(backend)), _appName(std::move(appName)),
      _listeners(std::make_shared<Listeners>()) {
    // A restart keeps the person signed in, as long as the account still exists.
    if (auto session = _backend->session(_appName)) {
        if (auto user = _backend->user(session->uid)) {
            _user = std::move(user);
            _authTime = session->authTime;
            _generation = session->generation;
        } else {
            _backend->clearSession(_appName);
        }
    }
    if (_user) _lastNotifiedUid = _user->uid;
}

CloudAuth::~CloudAuth() = default;

Subscription CloudAuth::authStateChanges(StateListener listener) {
    const std::uint64_t id = _listeners->nextId++;
    _listeners->byId.emplace(id, std::move(listener));
    _listeners->post(this, {id}, _user);
    const std::weak_ptr<Listeners> weak = _listeners;
    return Subscription(
        [weak, id] {
            if (auto listeners = weak.lock()) listeners->byId.erase(id);
        },
        [weak] { return !weak.expired(); });
}

void CloudAuth::setUser(std::optional<CloudUser> user) {
    _user = std::move(user);
    _token.clear();
    _tokenExpiry = 0;
    const std::optional<QString> uid = _user ? std::optional<QString>(_user->uid) : std::nullopt;
    if (uid != _lastNotifiedUid) {
        _lastNotifiedUid = uid;
        std::vector<std::uint64_t> ids;
        for (const auto &[id, fn] : _listeners->byId) ids.push_back(id);
        _listeners->post(this, std::move(ids), _user);
    }
    emit currentUserChanged();
}

void CloudAuth::signOutLocally() {
    _backend->clearSession(_appName);
    setUser(std::nullopt);
}

void CloudAuth::requireUser() const {
    if (!_user) fail(QStringLiteral("no-current-user"), QStringLiteral("No user is signed in."));
}

void CloudAuth::checkInjectedSignInFailure() {
    if (auto code = _backend->takeSignInFailure()) fail(*code, QStringLiteral("The sign-in failed."));
}

SignInResult CloudAuth::completeSignIn(CloudUser user, const QString &providerId) {
    const Timestamp now = Clock::current().now();
    const bool isNew = !user.lastSignInTime.has_value();
    if (!user.creationTime) user.creationTime = now;
    user.lastSignInTime = now;
    _backend->saveUser(user);
    _authTime = now;
    _generation = _backend->tokenGeneration(user.uid);
    _backend->setSession(_appName, {user.uid, now, _generation});
    setUser(user);
    return {std::move(user), isNew, providerId};
}

QString CloudAuth::mintToken() {
    const CloudUser &u = *_user;
    const std::int64_t iat = Clock::current().now().seconds();
    Json claims = {{"iss", toStd(kIssuer)}, {"aud", toStd(kProject)}, {"auth_time", _authTime.seconds()},
                   {"user_id", toStd(u.uid)}, {"sub", toStd(u.uid)}, {"iat", iat},
                   {"exp", iat + TokenLifetimeSeconds}};
    if (u.email) {
        claims["email"] = toStd(*u.email);
        claims["email_verified"] = u.emailVerified;
    }
    if (u.phoneNumber) claims["phone_number"] = toStd(*u.phoneNumber);
    // Two tokens minted within one second still differ, as a refresh must give a new token.
    claims["jti"] = toStd(QUuid::createUuid().toString(QUuid::WithoutBraces));
    _token = Jwt::sign(claims, _backend->signingKey());
    _tokenExpiry = iat + TokenLifetimeSeconds;
    _backend->countTokenMint(_appName);
    return _token;
}

QCoro::Task<QString> CloudAuth::getIdToken(bool forceRefresh) {
    requireUser();
    if (auto code = _backend->takeTokenFailure()) fail(*code, QStringLiteral("The token could not be fetched."));
    const std::int64_t now = Clock::current().now().seconds();
    if (!forceRefresh && !_token.isEmpty() && now < _tokenExpiry - RefreshMarginSeconds) {
        QString cached = _token;  // returned as a copy: QCoro moves what it is given
        co_return cached;
    }

    const QString uid = _user->uid;
    auto stored = _backend->user(uid);
    if (!stored) {
        signOutLocally();
        fail(QStringLiteral("user-not-found"), QStringLiteral("The account no longer exists."));
    }
    if (_backend->tokenGeneration(uid) != _generation) {
        signOutLocally();
        fail(QStringLiteral("user-token-expired"), QStringLiteral("The sign-in has been revoked."));
    }
    if (!(*stored == *_user)) {
        _user = std::move(stored);
        emit currentUserChanged();
    }
    co_return mintToken();
}

QCoro::Task<Json> CloudAuth::getIdTokenClaims(bool forceRefresh) {
    const QString token = co_await getIdToken(forceRefresh);
    co_return Jwt::decodeUnverified(token).value_or(Json::object());
}

QCoro::Task<SignInResult> CloudAuth::signInWithCustomToken(QString token) {
    checkInjectedSignInFailure();
    const auto claims = Jwt::verify(token, _backend->signingKey());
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

    CloudUser user = _backend->user(uid).value_or(CloudUser{});
    user.uid = uid;
    co_return completeSignIn(std::move(user), QStringLiteral("custom"));
}

QCoro::Task<SignInResult> CloudAuth::createUserWithEmailAndPassword(QString email, QString password) {
    checkInjectedSignInFailure();
    email = email.trimmed();
    if (!isValidEmail(email)) fail(QStringLiteral("invalid-email"), QStringLiteral("The e-mail address is badly formatted."));
    if (password.size() < kMinPasswordLength)
        fail(QStringLiteral("weak-password"), QStringLiteral("Password should be at least 6 characters."));
    if (_backend->userByEmail(email))
        fail(QStringLiteral("email-already-in-use"), QStringLiteral("The e-mail address is already in use by another account."));

    QPointer self(this);
    // Named first: g++ 12 destroys a lambda temporary inside a co_await expression twice.
    QFuture<QString> hashing = QtConcurrent::run([password] { return PasswordHasher::hash(password); });
    const QString record = co_await hashing;
    if (!self) fail(codes::Cancelled, QStringLiteral("The auth instance went away."));
    if (record.isEmpty()) fail(codes::Internal, QStringLiteral("The password could not be stored."));
    // Checked again: another sign-up may have taken the address while hashing.
    if (_backend->userByEmail(email))
        fail(QStringLiteral("email-already-in-use"), QStringLiteral("The e-mail address is already in use by another account."));

    CloudUser user;
    user.uid = newUid();
    user.email = email;
    user.providerData.push_back({QStringLiteral("password"), email, email});
    _backend->saveUser(user);
    _backend->setPasswordRecord(user.uid, record);
    co_return completeSignIn(std::move(user), QStringLiteral("password"));
}

QCoro::Task<SignInResult> CloudAuth::signInWithEmailAndPassword(QString email, QString password) {
    checkInjectedSignInFailure();
    email = email.trimmed();
    if (!isValidEmail(email)) fail(QStringLiteral("invalid-email"), QStringLiteral("The e-mail address is badly formatted."));
    auto user = _backend->userByEmail(email);
    if (!user) fail(QStringLiteral("user-not-found"), QStringLiteral("There is no user with this e-mail address."));
    const QString record = _backend->passwordRecord(user->uid).value_or(QString());

    QPointer self(this);
    QFuture<bool> checking = QtConcurrent::run([password, record] { return PasswordHasher::matches(password, record); });
    const bool ok = co_await checking;
    if (!self) fail(codes::Cancelled, QStringLiteral("The auth instance went away."));
    if (!ok) fail(QStringLiteral("wrong-password"), QStringLiteral("The password is invalid."));
    // Re-read: the account may have changed while the password was checked.
    user = _backend->user(user->uid);
    if (!user) fail(QStringLiteral("user-not-found"), QStringLiteral("There is no user with this e-mail address."));
    co_return completeSignIn(std::move(*user), QStringLiteral("password"));
}

namespace {
std::atomic<bool> g_deliversMail{false};
} // namespace

bool CloudAuth::deliversMail() { return g_deliversMail.load(); }
void CloudAuth::setDeliversMail(bool on) { g_deliversMail.store(on); }

QCoro::Task<> CloudAuth::sendEmailVerification() {
    requireUser();
    if (!_user->email || _user->email->isEmpty())
        fail(QStringLiteral("missing-email"), QStringLiteral("The user has no e-mail address."));
    _backend->recordMail({QStringLiteral("verifyEmail"), *_user->email, _user->uid, _appName, Clock::current().now()});
    co_return;
}

QCoro::Task<> CloudAuth::sendPasswordResetEmail(QString email) {
    email = email.trimmed();
    if (!isValidEmail(email)) fail(QStringLiteral("invalid-email"), QStringLiteral("The e-mail address is badly formatted."));
    const auto user = _backend->userByEmail(email);
    if (!user) fail(QStringLiteral("user-not-found"), QStringLiteral("There is no user with this e-mail address."));
    _backend->recordMail({QStringLiteral("passwordReset"), email, user->uid, _appName, Clock::current().now()});
    co_return;
}

QCoro::Task<> CloudAuth::reload() {
    requireUser();
    auto stored = _backend->user(_user->uid);
    if (!stored) {
        signOutLocally();
        fail(QStringLiteral("user-not-found"), QStringLiteral("The account no longer exists."));
    }
    if (!(*stored == *_user)) {
        _user = std::move(stored);
        emit currentUserChanged();
    }
    co_return;
}

QCoro::Task<SignInResult> CloudAuth::linkWithEmailCredential(QString email, QString password) {
    requireUser();
    email = email.trimmed();
    if (!isValidEmail(email)) fail(QStringLiteral("invalid-email"), QStringLiteral("The e-mail address is badly formatted."));
    if (password.size() < kMinPasswordLength)
        fail(QStringLiteral("weak-password"), QStringLiteral("Password should be at least 6 characters."));
    if (_user->hasProvider(QStringLiteral("password")))
        fail(QStringLiteral("provider-already-linked"), QStringLiteral("An e-mail and password are already linked."));
    const QString uid = _user->uid;
    if (auto other = _backend->userByEmail(email); other && other->uid != uid)
        fail(QStringLiteral("email-already-in-use"), QStringLiteral("The e-mail address is already in use by another account."));

    QPointer self(this);
    // Named first: g++ 12 destroys a lambda temporary inside a co_await expression twice.
    QFuture<QString> hashing = QtConcurrent::run([password] { return PasswordHasher::hash(password); });
    const QString record = co_await hashing;
    if (!self) fail(codes::Cancelled, QStringLiteral("The auth instance went away."));
    if (record.isEmpty()) fail(codes::Internal, QStringLiteral("The password could not be stored."));
    if (!_user || _user->uid != uid) fail(QStringLiteral("user-mismatch"), QStringLiteral("The signed-in user changed."));

    CloudUser user = _backend->user(uid).value_or(*_user);
    user.email = email;
    user.providerData.push_back({QStringLiteral("password"), email, email});
    _backend->saveUser(user);
    _backend->setPasswordRecord(uid, record);
    _user = user;
    emit currentUserChanged();
    co_return SignInResult{std::move(user), false, QStringLiteral("password")};
}

QCoro::Task<> CloudAuth::updatePassword(QString currentPassword, QString newPassword) {
    requireUser();
    const QString uid = _user->uid;
    const std::optional<QString> record = _backend->passwordRecord(uid);
    if (!_user->hasProvider(QStringLiteral("password")) || !record)
        fail(QStringLiteral("no-password"), QStringLiteral("This account signs in without a password."));
    if (newPassword.size() < kMinPasswordLength)
        fail(QStringLiteral("weak-password"), QStringLiteral("Password should be at least 6 characters."));

    QPointer self(this);
    QFuture<bool> checking = QtConcurrent::run([currentPassword, stored = *record] { return PasswordHasher::matches(currentPassword, stored); });
    const bool matches = co_await checking;
    if (!self) fail(codes::Cancelled, QStringLiteral("The auth instance went away."));
    if (!matches) fail(QStringLiteral("wrong-password"), QStringLiteral("The password is invalid."));
    QFuture<QString> hashing = QtConcurrent::run([newPassword] { return PasswordHasher::hash(newPassword); });
    const QString replaced = co_await hashing;
    if (!self) fail(codes::Cancelled, QStringLiteral("The auth instance went away."));
    if (replaced.isEmpty()) fail(codes::Internal, QStringLiteral("The password could not be stored."));
    if (!_user || _user->uid != uid) fail(QStringLiteral("user-mismatch"), QStringLiteral("The signed-in user changed."));
    _backend->setPasswordRecord(uid, replaced);
}

QCoro::Task<> CloudAuth::deleteUser() {
    requireUser();
    if (Clock::current().now().seconds() - _authTime.seconds() > RecentLoginSeconds)
        fail(QStringLiteral("requires-recent-login"),
             QStringLiteral("This operation is sensitive and requires recent authentication."));
    _backend->deleteUser(_user->uid);
    signOutLocally();
    co_return;
}

QCoro::Task<> CloudAuth::signOut() {
    signOutLocally();
    co_return;
}

QCoro::Task<> CloudAuth::setPersistence(Persistence) {
    fail(QStringLiteral("operation-not-supported-in-this-environment"),
         QStringLiteral("Choosing the persistence is not supported on this platform."));
    co_return;
}

QCoro::Task<> CloudAuth::verifyPhoneNumber(QString, PhoneVerificationCallbacks) {
    fail(QStringLiteral("operation-not-supported-in-this-environment"),
         QStringLiteral("Phone verification is not supported on this platform."));
    co_return;
}

Json CloudAuth::verifyIdToken(const QString &token, const QByteArray &key) {
    auto claims = Jwt::verify(token, key);
    if (!claims) fail(QStringLiteral("invalid-id-token"), QStringLiteral("The ID token is not valid."));
    const auto sub = claims->find("sub");
    const auto exp = claims->find("exp");
    const auto authTime = claims->find("auth_time");
    if (sub == claims->end() || !sub->is_string() || sub->get<std::string>().empty() || exp == claims->end()
        || !exp->is_number_integer() || authTime == claims->end() || !authTime->is_number_integer())
        fail(QStringLiteral("invalid-id-token"), QStringLiteral("The ID token is not valid."));
    const std::int64_t now = Clock::current().now().seconds();
    if (exp->get<std::int64_t>() <= now)
        fail(QStringLiteral("id-token-expired"), QStringLiteral("The ID token has expired."));
    // Whoever holds the signing key could mint a token that never expires; no token we mint
    // outlives its hour, so one that claims longer is not ours.
    if (exp->get<std::int64_t>() > now + TokenLifetimeSeconds + kClockSkewSeconds)
        fail(QStringLiteral("invalid-id-token"), QStringLiteral("The ID token is not valid."));
    return *claims;
}

bool CloudAuth::isValidEmail(const QString &email) {
    static const QRegularExpression re(QStringLiteral(R"(^[^@\s]+@[^@\s.]+(\.[^@\s.]+)+$)"));
    return re.match(email).hasMatch();
}

} // namespace qh::platform::cloud
