/*
 * Holds the signed-in user of one app instance and keeps three things in step with it: the cached
 * ID token, the queued auth-state listeners and the currentUserChanged signal. Work on accounts
 * goes to the AuthGateway; each call that changes state awaits the gateway, checks that the object
 * still exists, then applies the answer through setUser or updateUser. setUser is for a change of
 * person and drops the token, while updateUser replaces the details of the same person. After a
 * co_await, members may be touched once the QPointer has been checked, because the object can be
 * destroyed while a task is suspended.
 */
#include "platform/cloud/auth/cloud_auth.h"

#include <atomic>

#include <QPointer>

#include "platform/cloud/auth/auth_accounts.h"
#include "platform/cloud/auth/jwt.h"
#include "platform/cloud/auth/local_auth_gateway.h"
#include "platform/cloud/cloud_error.h"
#include "platform/time/clock.h"

namespace qh::platform::cloud {

namespace {
// No token we mint outlives its hour; the skew allows for clocks a little apart.
constexpr std::int64_t kIdTokenSkewSeconds = 60;

// The [[noreturn]] promise rests on AuthAccounts::fail throwing; code after a call, such as the
// use of *claims in verifyIdToken, relies on it.
[[noreturn]] void fail(const QString &code, const QString &message) { AuthAccounts::fail(code, message); }

// Raised after a co_await when the QPointer has gone null, so the awaiting caller gets an error
// and the coroutine stops before it reads a destroyed member.
[[noreturn]] void authGone() { fail(codes::Cancelled, QStringLiteral("The auth instance went away.")); }
} // namespace

// Listeners live apart from CloudAuth so that subscriptions can outlive it safely.
struct CloudAuth::Listeners : std::enable_shared_from_this<CloudAuth::Listeners> {
    // Erasing an entry is what cancels a subscription. Posted deliveries carry ids, not functions,
    // so an erased listener is skipped even if its delivery is already queued.
    std::map<std::uint64_t, StateListener> byId;
    std::uint64_t nextId = 1;
    // Delivers to the listeners registered now that are still registered when it runs.
    void post(QObject *context, std::vector<std::uint64_t> ids, std::optional<CloudUser> state) {
        // A weak reference keeps a queued delivery from prolonging the life of the registry. The
        // state is captured by value, so two quick switches deliver two separate states in order,
        // not the latest one twice.
        std::weak_ptr<Listeners> weak = weak_from_this();
        QMetaObject::invokeMethod(context, [weak, ids = std::move(ids), state = std::move(state)] {
            for (std::uint64_t id : ids) {
                // Locked anew for each id, because a listener may destroy the CloudAuth that owns
                // the registry; the remaining ids are then dropped.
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
    : CloudAuth(std::make_shared<LocalAuthGateway>(std::move(backend), appName), appName, parent) {}

// Takes up the gateway's restored session without emitting a signal or posting to listeners, as
// none can be registered yet.
CloudAuth::CloudAuth(std::shared_ptr<AuthGateway> gateway, QString appName, QObject *parent)
    : QObject(parent), _gateway(std::move(gateway)), _appName(std::move(appName)),
      _listeners(std::make_shared<Listeners>()) {
    // A restart keeps the person signed in, as long as the session still holds.
    _user = _gateway->restoredUser();
    // Counts the restored person as already announced, so signing in again under the same uid is
    // not reported as a switch. Listeners still learn of the restored user from their first
    // delivery in authStateChanges.
    if (_user) _lastNotifiedUid = _user->uid;
}

CloudAuth::~CloudAuth() = default;

// The first delivery is posted to the new id alone. If listeners 1 and 2 exist when the user
// changes, setUser posts to {1, 2}; a listener 3 added before the event loop runs gets just its
// own post with the new state, so it does not hear of the change twice.
Subscription CloudAuth::authStateChanges(StateListener listener) {
    const std::uint64_t id = _listeners->nextId++;
    _listeners->byId.emplace(id, std::move(listener));
    _listeners->post(this, {id}, _user);
    const std::weak_ptr<Listeners> weak = _listeners;
    return Subscription(
        [weak, id] {
            // The weak reference makes cancelling after the CloudAuth is gone a no-op.
            if (auto listeners = weak.lock()) listeners->byId.erase(id);
        },
        [weak] { return !weak.expired(); });
}

// Makes user the current one, or signs out when it is empty. The token is cleared before anything
// is announced, so a slot that asks for a token cannot receive the previous person's. Listeners
// are told when the uid differs from the last one announced, whereas currentUserChanged is emitted
// on every call.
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

// Leaves the cached token and the listeners alone, since the person is the same. Callers run
// requireSameUser first, so a late answer cannot overwrite someone who signed in meanwhile. An
// identical user emits nothing.
void CloudAuth::updateUser(CloudUser user) {
    if (_user && user == *_user) return;
    _user = std::move(user);
    emit currentUserChanged();
}

void CloudAuth::signOutLocally() {
    _gateway->dropSession();
    setUser(std::nullopt);
}

void CloudAuth::requireUser() const {
    if (!_user) fail(QStringLiteral("no-current-user"), QStringLiteral("No user is signed in."));
}

// Compares with the uid saved before a co_await. It fails both when nobody is signed in any more
// and when another account has taken over.
void CloudAuth::requireSameUser(const QString &uid) const {
    if (!_user || _user->uid != uid) fail(QStringLiteral("user-mismatch"), QStringLiteral("The signed-in user changed."));
}

// The common end of the sign-in methods. The first token has to be stored after setUser, which
// clears the cache; if the gateway has none to give, the cache stays empty and the next getIdToken
// fetches one. The user is copied into setUser because the result still needs it.
SignInResult CloudAuth::signedIn(AuthGateway::SignedIn result) {
    setUser(result.user);
    if (auto first = _gateway->takeTokenOfSignIn()) {
        _token = first->token;
        _tokenExpiry = first->expiresAt;
    }
    return {std::move(result.user), result.isNewUser, std::move(result.providerId)};
}

QCoro::Task<QString> CloudAuth::getIdToken(bool forceRefresh) {
    requireUser();
    // Runs before the cache is consulted, so a failure raised here also reaches callers whose
    // cached token is still good.
    _gateway->checkTokenCall();
    const std::int64_t now = Clock::current().now().seconds();
    // With an expiry of 10000 and a margin of 300, the cached token is returned up to 9699 and
    // replaced from 9700 on.
    if (!forceRefresh && !_token.isEmpty() && now < _tokenExpiry - RefreshMarginSeconds) {
        QString cached = _token;  // returned as a copy: QCoro moves what it is given
        co_return cached;
    }
    // Everything needed after the suspension is taken now. The gateway copy keeps it alive if this
    // object is destroyed, and the uid tells whether the same person is still signed in when the
    // answer comes.
    QPointer self(this);
    const QString uid = _user->uid;
    std::shared_ptr<AuthGateway> gateway = _gateway;
    AuthGateway::Token fresh;
    try {
        // On failure, the sign-out below applies just to the person the request was made for;
        // someone who signed in during the wait is left alone. The error is rethrown in either
        // case.
        fresh = co_await gateway->refreshToken();
    } catch (const CloudException &e) {
        // The gateway dropped a session that no longer holds; the person is signed out here too.
        if (self && (e.code() == QLatin1String("user-not-found") || e.code() == QLatin1String("user-token-expired"))
            && _user && _user->uid == uid)
            setUser(std::nullopt);
        throw;
    }
    if (!self) authGone();
    // Without this check, a token fetched for the previous person could be cached under the new
    // one.
    requireSameUser(uid);
    updateUser(std::move(fresh.user));
    _token = fresh.token;
    _tokenExpiry = fresh.expiresAt;
    co_return fresh.token;
}

// Skips the signature check, as the token comes from our own gateway. A token that cannot be
// decoded yields an empty object, while errors from getIdToken pass through to the caller.
QCoro::Task<Json> CloudAuth::getIdTokenClaims(bool forceRefresh) {
    const QString token = co_await getIdToken(forceRefresh);
    co_return Jwt::decodeUnverified(token).value_or(Json::object());
}

// Needs no signed-in user and replaces one if present. When sign-ins overlap, the one that
// finishes last becomes the current user. If this object is gone by then, the caller gets
// Cancelled even though the gateway has completed the sign-in.
QCoro::Task<SignInResult> CloudAuth::signInWithCustomToken(QString token) {
    QPointer self(this);
    std::shared_ptr<AuthGateway> gateway = _gateway;
    AuthGateway::SignedIn result = co_await gateway->signInWithCustomToken(std::move(token));
    if (!self) authGone();
    co_return signedIn(std::move(result));
}

QCoro::Task<SignInResult> CloudAuth::createUserWithEmailAndPassword(QString email, QString password) {
    QPointer self(this);
    std::shared_ptr<AuthGateway> gateway = _gateway;
    AuthGateway::SignedIn result = co_await gateway->createUser(std::move(email), std::move(password));
    if (!self) authGone();
    co_return signedIn(std::move(result));
}

QCoro::Task<SignInResult> CloudAuth::signInWithEmailAndPassword(QString email, QString password) {
    QPointer self(this);
    std::shared_ptr<AuthGateway> gateway = _gateway;
    AuthGateway::SignedIn result = co_await gateway->signIn(std::move(email), std::move(password));
    if (!self) authGone();
    co_return signedIn(std::move(result));
}

namespace {
// One switch for the whole process, shared by all instances; atomic so that threads can read and
// set it without a lock.
std::atomic<bool> g_deliversMail{false};
} // namespace

bool CloudAuth::deliversMail() { return g_deliversMail.load(); }
void CloudAuth::setDeliversMail(bool on) { g_deliversMail.store(on); }

// Touches no member after the co_await, so it needs the gateway copy but no QPointer.
QCoro::Task<> CloudAuth::sendEmailVerification() {
    requireUser();
    std::shared_ptr<AuthGateway> gateway = _gateway;
    co_await gateway->sendEmailVerification();
}

QCoro::Task<> CloudAuth::sendPasswordResetEmail(QString email) {
    std::shared_ptr<AuthGateway> gateway = _gateway;
    co_await gateway->sendPasswordResetEmail(std::move(email));
}

// Follows the pattern of getIdToken but keeps the cached token, whose claims may therefore be
// older than the reloaded user until the next refresh.
QCoro::Task<> CloudAuth::reload() {
    requireUser();
    QPointer self(this);
    const QString uid = _user->uid;
    std::shared_ptr<AuthGateway> gateway = _gateway;
    CloudUser stored;
    try {
        stored = co_await gateway->reload();
    } catch (const CloudException &e) {
        if (self && e.code() == QLatin1String("user-not-found") && _user && _user->uid == uid) setUser(std::nullopt);
        throw;
    }
    if (!self) authGone();
    requireSameUser(uid);
    updateUser(std::move(stored));
}

QCoro::Task<SignInResult> CloudAuth::linkWithEmailCredential(QString email, QString password) {
    requireUser();
    QPointer self(this);
    const QString uid = _user->uid;
    std::shared_ptr<AuthGateway> gateway = _gateway;
    CloudUser user = co_await gateway->link(std::move(email), std::move(password));
    if (!self) authGone();
    requireSameUser(uid);
    // Copied here because the result below moves from user. isNewUser is false there, since
    // linking extends an existing account.
    updateUser(user);
    co_return SignInResult{std::move(user), false, QStringLiteral("password")};
}

QCoro::Task<> CloudAuth::updatePassword(QString currentPassword, QString newPassword) {
    requireUser();
    QPointer self(this);
    const QString uid = _user->uid;
    std::shared_ptr<AuthGateway> gateway = _gateway;
    co_await gateway->updatePassword(std::move(currentPassword), std::move(newPassword));
    if (!self) authGone();
}

QCoro::Task<> CloudAuth::deleteUser() {
    requireUser();
    QPointer self(this);
    std::shared_ptr<AuthGateway> gateway = _gateway;
    // A refusal, such as for a sign-in that is too old, throws here and leaves the person signed
    // in.
    co_await gateway->deleteUser();
    if (!self) authGone();
    signOutLocally();
}

QCoro::Task<> CloudAuth::signOut() {
    QPointer self(this);
    std::shared_ptr<AuthGateway> gateway = _gateway;
    // Signed out here at once; the gateway's end of the session follows.
    setUser(std::nullopt);
    // The user is already cleared, so an error from the gateway reaches the caller but does not
    // bring the sign-in back.
    co_await gateway->signOut();
}

QCoro::Task<> CloudAuth::setPersistence(Persistence) {
    fail(QStringLiteral("operation-not-supported-in-this-environment"),
         QStringLiteral("Choosing the persistence is not supported on this platform."));
    // Never reached, but it makes the function a coroutine. Without it, fail would throw out of
    // the call itself instead of when the task is awaited.
    co_return;
}

QCoro::Task<> CloudAuth::verifyPhoneNumber(QString, PhoneVerificationCallbacks) {
    fail(QStringLiteral("operation-not-supported-in-this-environment"),
         QStringLiteral("Phone verification is not supported on this platform."));
    co_return;
}

// Checks the signature first and reads claims afterwards. A usable token has a non-empty text sub
// and integer exp and auth_time; auth_time has to be present but is not compared with the clock.
Json CloudAuth::verifyIdToken(const QString &token, const QByteArray &key) {
    auto claims = Jwt::verify(token, key);
    if (!claims) fail(QStringLiteral("invalid-id-token"), QStringLiteral("The ID token is not valid."));
    const auto sub = claims->find("sub");
    const auto exp = claims->find("exp");
    const auto authTime = claims->find("auth_time");
    if (sub == claims->end() || !sub->is_string() || sub->get<std::string>().empty() || exp == claims->end()
        || !exp->is_number_integer() || authTime == claims->end() || !authTime->is_number_integer())
        fail(QStringLiteral("invalid-id-token"), QStringLiteral("The ID token is not valid."));
    // With now at 1000, an exp of 1000 counts as expired and 1001 is accepted. The upper limit is
    // 1000 + 3600 + 60 = 4660, so 4661 is refused.
    const std::int64_t now = Clock::current().now().seconds();
    if (exp->get<std::int64_t>() <= now)
        fail(QStringLiteral("id-token-expired"), QStringLiteral("The ID token has expired."));
    // Whoever holds the signing key could mint a token that never expires; no token we mint
    // outlives its hour, so one that claims longer is not ours.
    if (exp->get<std::int64_t>() > now + TokenLifetimeSeconds + kIdTokenSkewSeconds)
        fail(QStringLiteral("invalid-id-token"), QStringLiteral("The ID token is not valid."));
    return *claims;
}

bool CloudAuth::isValidEmail(const QString &email) { return AuthAccounts::isValidEmail(email); }

} // namespace qh::platform::cloud
