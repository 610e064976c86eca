/*
 * Deletes the user's account by running a set of supplied steps in a strict order: sign-in check,
 * server deletion, session and auth user, then local data. Failures up to the server deletion end
 * the run before anything local is cleared, while most later steps are only logged when they fail.
 * The outcome carries a success flag and the text to show.
 */
#include "features/settings/account_deletion.h"

#include <QDebug>
#include <stdexcept>
#include "platform/async/fire_and_forget.h"
#include "platform/async/with_timeout.h"
#include "platform/registry/registry.h"

namespace qh {

namespace {

void log(const QString &line) { qDebug().noquote() << line; }

// A step whose failure is logged and passed over.
QCoro::Task<> tolerated(const char *name, const std::function<QCoro::Task<>()> &step) {
    // An unset step is skipped silently, so callers may leave out what their platform lacks.
    if (!step) co_return;
    try {
        co_await step();
        log(QStringLiteral("✅ ") + QString::fromLatin1(name));
    } catch (const std::exception &e) {
        log(QStringLiteral("⚠️ ") + QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    } catch (...) {
        log(QStringLiteral("⚠️ ") + QString::fromLatin1(name) + QStringLiteral(": unknown error"));
    }
}

} // namespace

// Gives a borrowed pointer, or null when no steps are registered, which callers must test.
const AccountDeletion::Steps *AccountDeletion::registered() {
    platform::Registry &registry = platform::Registry::instance();
    if (!registry.isRegistered<Steps>()) return nullptr;
    return registry.find<Steps>().get();
}

// Reads the sign-in time, in seconds, from the token's middle part without verifying the
// signature. A malformed token throws; a well-formed one without a numeric auth_time gives
// nullopt.
std::optional<double> AccountDeletion::authTimeOf(const QString &token) {
    const QStringList parts = token.split(u'.');
    if (parts.size() < 2) throw std::invalid_argument("the ID token has no payload");
    // Tokens carry base64url without padding, so it is restored to a multiple of four: 10
    // characters get two "=" signs.
    QByteArray payload = parts.at(1).toLatin1();
    while (payload.size() % 4) payload.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw std::invalid_argument("the ID token's payload is not base64url");
    // Parsing runs with exceptions off; bad JSON gives a discarded value, which the object test
    // rejects.
    const Json claims = Json::parse(decoded.decoded.toStdString(), nullptr, false);
    if (!claims.is_object()) throw std::invalid_argument("the ID token's payload is not a JSON object");
    const auto at = claims.find("auth_time");
    if (at == claims.end() || !at->is_number()) return std::nullopt;
    return at->get<double>();
}

// Finds the code anywhere in the text, so it matches both the errors thrown in run() and a step's
// longer message containing it.
QString AccountDeletion::failureToast(const QString &error) {
    return Failed + (error.contains(QLatin1String("requires-recent-login")) ? LogInAgain : TryLater);
}

// The steps are taken by value so that they live in the coroutine's frame across all waits.
// deleteOnServer is called without a test and must be set.
QCoro::Task<AccountDeletion::Outcome> AccountDeletion::run(Steps s) {
    if (s.trackClick) platform::fireAndForget(s.trackClick(), QStringLiteral("[account] delete click"));
    const std::optional<QString> uid = s.currentUid ? s.currentUid() : std::nullopt;
    if (!uid || uid->isEmpty()) co_return Outcome{false, NoUser};

    QString error;
    try {
        std::optional<QString> token;
        if (s.idToken) token = co_await s.idToken();
        if (!token || token->isEmpty()) throw std::runtime_error("requires-recent-login");
        const std::optional<double> authTime = authTimeOf(*token);
        const qint64 now = s.nowMillis ? s.nowMillis() : 0;
        // Compares in milliseconds. With a limit of 300 seconds, a sign-in at second 1000 and a
        // clock of 1200000 give an age of 200000, which passes; a clock of 1400000 gives 400000
        // and is refused.
        if (!authTime || double(now) - *authTime * 1000.0 > double(RecentSignIn.count()) * 1000.0)
            throw std::runtime_error("requires-recent-login");

        log(QStringLiteral("🔴 Phase 1: Deleting user data from backend..."));
        QCoro::Task<> deleting = s.deleteOnServer(*uid);
        co_await platform::withTimeout(std::move(deleting), ServerTimeout);
        log(QStringLiteral("✅ Backend deletion succeeded"));
        // Revoke while the token is still in the keychain; the wipe below deletes it.
        co_await tolerated("desktop session revoked", s.revokeSession);
        // Awaited directly, so an exception here ends the run and skips the local clearing below.
        if (s.deleteAuthUser) co_await s.deleteAuthUser();

        log(QStringLiteral("🔴 Phase 2: Cleaning up FCM tokens..."));
        co_await tolerated("push tokens", s.cleanupPushTokens);
        log(QStringLiteral("🔴 Phase 3: Clearing local storage..."));
        co_await tolerated("key-value box", s.eraseBox);
        co_await tolerated("preferences", s.clearPrefs);
        co_await tolerated("keychain", s.wipeKeychain);
        log(QStringLiteral("🔴 Phase 4: Clearing all image caches..."));
        co_await tolerated("image caches", s.clearImageCaches);
        log(QStringLiteral("🔴 Phase 7: Clearing all service and static caches..."));
        co_await tolerated("service caches", s.clearServiceCaches);
        log(QStringLiteral("🔴 Phase 7.5: Resetting all user state + Firestore persistence..."));
        if (s.resetUserState) co_await s.resetUserState();
        co_await tolerated("database", s.closeDatabase);
    } catch (const platform::TimeoutError &) {
        error = QStringLiteral("the server did not answer in time");
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    // Tests for null, not empty: an exception with an empty text gives an empty but non-null
    // string and still counts as a failure.
    if (!error.isNull()) {
        log(QStringLiteral("Error during account deletion: ") + error);
        co_return Outcome{false, failureToast(error)};
    }
    log(QStringLiteral("🔴 Phase 10: Final cleanup and navigation..."));
    log(QStringLiteral("Account deletion complete!"));
    co_return Outcome{true, Deleted};
}

} // namespace qh
