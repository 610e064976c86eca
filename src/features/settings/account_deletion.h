#pragma once
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// Deleting the signed-in account: a recent sign-in check, the server's deletion of the
// person's data, the session's revocation, the authentication user, then everything this
// computer keeps for the person. Steps reach layers above the settings; start-up registers them.
class AccountDeletion {
public:
    static constexpr std::chrono::seconds RecentSignIn{240};
    // The server's deletion runs under an undismissable dialog: it must end.
    static constexpr std::chrono::seconds ServerTimeout{90};

    static inline const QString NoUser = QStringLiteral("No user found. Please try again.");
    static inline const QString Deleted = QStringLiteral("Your account has been permanently deleted.");
    static inline const QString Failed = QStringLiteral("Failed to delete account. ");
    static inline const QString LogInAgain = QStringLiteral("Please logout and login again, then try again.");
    static inline const QString TryLater = QStringLiteral("Please try again later.");

    struct Steps {
        std::function<std::optional<QString>()> currentUid;
        // The cached ID token (no forced refresh), or none.
        std::function<QCoro::Task<std::optional<QString>>()> idToken;
        std::function<qint64()> nowMillis;
        // Throws when the server refuses or answers without success.
        std::function<QCoro::Task<>(QString uid)> deleteOnServer;
        std::function<QCoro::Task<>()> revokeSession;
        std::function<QCoro::Task<>()> deleteAuthUser;
        std::function<QCoro::Task<>()> cleanupPushTokens;
        std::function<QCoro::Task<>()> eraseBox;
        std::function<QCoro::Task<>()> clearPrefs;
        std::function<QCoro::Task<>()> wipeKeychain;
        std::function<QCoro::Task<>()> clearImageCaches;
        std::function<QCoro::Task<>()> clearServiceCaches;
        std::function<QCoro::Task<>()> resetUserState;
        std::function<QCoro::Task<>()> closeDatabase;
        std::function<QCoro::Task<>()> showWelcome;
        std::function<QCoro::Task<>()> trackClick;
    };

    struct Outcome {
        bool deleted = false;
        QString toast;
    };

    static const Steps *registered();

    // "auth_time" of a JWT, in seconds; none when the claim is missing or not a number.
    // Throws when the payload cannot be decoded.
    static std::optional<double> authTimeOf(const QString &token);
    // The toast ending for a failure's text.
    static QString failureToast(const QString &error);

    // Never throws.
    static QCoro::Task<Outcome> run(Steps steps);
};

} // namespace qh
