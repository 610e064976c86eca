#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/cloud/db/cloud_map.h"

namespace qh {

// Records app lifecycle actions in the signed-in person's usage document of the day. Never
// fails: nothing happens when nobody is signed in, and failures are logged.
class UserActivityService {
public:
    UserActivityService() = delete;

    static void trackAppOpened();
    static void trackAppResumed();
    static void trackAppBackgrounded();
    static void trackAppClosed();

    // A completed sign-in ("user_authenticated" with "auth_method").
    static void trackUserAuthenticated(const QString &authMethod);
    // The first sign-in of a new account ("first_time_login" with "auth_method", "user_type"
    // and "login_timestamp").
    static void trackFirstTimeLogin(const QString &authMethod, const QString &userType);

    // "agent_chat_" + action for the thread, with the query's length and the message count
    // when given. Started, not awaited.
    static void trackAgentChatUsage(const QString &action, const QString &conversationId,
                                    const std::optional<QString> &query = std::nullopt,
                                    std::optional<int> messageCount = std::nullopt);
    static QCoro::Task<> trackVoiceRecordingStarted();
    // "journal_entry_made" with "entry_id".
    static QCoro::Task<> trackJournalEntryMade(QString entryId);
    // The recording's length in whole seconds.
    static QCoro::Task<> trackVoiceRecordingUsed(qint64 durationSeconds);

    // "error_encountered" with "error_type" and "context".
    static void trackError(const QString &context, const QString &errorType);
    static void trackFeatureDiscovered(const QString &feature);
    static void trackShowcaseCompleted(const QString &context, const QString &showcaseType);
    static void trackPreferenceAnswered(const QString &answer, const QString &question);
    static void trackCharacterCreated(const QString &characterId);
    static void trackCharacterViewed(const QString &characterId);
    static void trackScenarioViewed(const QString &scenarioId);
    // "agent_chat_initiated", with "query_length" (UTF-16 units) only when a query is given.
    static void trackAgentChatInitiated(const std::optional<QString> &query = std::nullopt);
    static void trackAccountDeleteButtonClicked();

    // Appends {"action", "timestamp", …details} to "activities" of users/{uid}/usage/{day key}.
    static QCoro::Task<> track(QString action, platform::cloud::CloudMap details = {});
    // The local calendar date as "yyyy-MM-dd".
    static QString dayKey();
};

} // namespace qh
