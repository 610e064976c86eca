#include "services/activity/user_activity_service.h"

#include <QDateTime>
#include <QDebug>

#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"

namespace qh {

using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

void trackLater(const char *action, CloudMap details = {}) {
    platform::fireAndForget(UserActivityService::track(QString::fromLatin1(action), std::move(details)),
                            QStringLiteral("[activity]"));
}

} // namespace

void UserActivityService::trackAppOpened() { trackLater("app_opened"); }
void UserActivityService::trackAppResumed() { trackLater("app_resumed"); }
void UserActivityService::trackAppBackgrounded() { trackLater("app_backgrounded"); }
void UserActivityService::trackAppClosed() { trackLater("app_closed"); }

void UserActivityService::trackUserAuthenticated(const QString &authMethod) {
    trackLater("user_authenticated", CloudMap{{QStringLiteral("auth_method"), CloudValue(authMethod)}});
}

void UserActivityService::trackFirstTimeLogin(const QString &authMethod, const QString &userType) {
    trackLater("first_time_login", CloudMap{{QStringLiteral("auth_method"), CloudValue(authMethod)},
                                            {QStringLiteral("user_type"), CloudValue(userType)},
                                            {QStringLiteral("login_timestamp"), CloudValue(platform::text::isoLocal(platform::now()))}});
}

void UserActivityService::trackAgentChatUsage(const QString &action, const QString &conversationId,
                                              const std::optional<QString> &query, std::optional<int> messageCount) {
    CloudMap details{{QStringLiteral("conversation_id"), CloudValue(conversationId)},
                     {QStringLiteral("agent_chat_document_id"), CloudValue(conversationId)}};
    if (query) details.insert(QStringLiteral("query_length"), CloudValue(qint64(query->size())));
    if (messageCount) details.insert(QStringLiteral("message_count"), CloudValue(qint64(*messageCount)));
    platform::fireAndForget(track(QStringLiteral("agent_chat_") + action, std::move(details)), QStringLiteral("[activity]"));
}

namespace {

CloudMap one(const char *key, const QString &value) { return CloudMap{{QString::fromLatin1(key), CloudValue(value)}}; }

} // namespace

void UserActivityService::trackError(const QString &context, const QString &errorType) {
    trackLater("error_encountered", CloudMap{{QStringLiteral("error_type"), CloudValue(errorType)},
                                             {QStringLiteral("context"), CloudValue(context)}});
}

void UserActivityService::trackFeatureDiscovered(const QString &feature) { trackLater("feature_discovered", one("feature", feature)); }

void UserActivityService::trackShowcaseCompleted(const QString &context, const QString &showcaseType) {
    trackLater("showcase_completed", CloudMap{{QStringLiteral("showcase_type"), CloudValue(showcaseType)},
                                              {QStringLiteral("context"), CloudValue(context)}});
}

void UserActivityService::trackPreferenceAnswered(const QString &answer, const QString &question) {
    trackLater("preference_answered", CloudMap{{QStringLiteral("question"), CloudValue(question)},
                                               {QStringLiteral("answer"), CloudValue(answer)}});
}

void UserActivityService::trackCharacterCreated(const QString &characterId) {
    trackLater("character_created", one("character_id", characterId));
}

void UserActivityService::trackCharacterViewed(const QString &characterId) {
    trackLater("character_viewed", one("character_id", characterId));
}

void UserActivityService::trackScenarioViewed(const QString &scenarioId) { trackLater("scenario_viewed", one("scenario_id", scenarioId)); }

void UserActivityService::trackAgentChatInitiated(const std::optional<QString> &query) {
    CloudMap details;
    if (query) details.insert(QStringLiteral("query_length"), CloudValue(qint64(query->size())));
    trackLater("agent_chat_initiated", std::move(details));
}

void UserActivityService::trackAccountDeleteButtonClicked() { trackLater("account_delete_button_clicked"); }

QCoro::Task<> UserActivityService::trackVoiceRecordingStarted() {
    QCoro::Task<> tracking = track(QStringLiteral("voice_recording_started"));
    co_await std::move(tracking);
}

QCoro::Task<> UserActivityService::trackJournalEntryMade(QString entryId) {
    CloudMap details;
    details.insert(QStringLiteral("entry_id"), CloudValue(entryId));
    QCoro::Task<> tracking = track(QStringLiteral("journal_entry_made"), std::move(details));
    co_await std::move(tracking);
}

QCoro::Task<> UserActivityService::trackVoiceRecordingUsed(qint64 durationSeconds) {
    CloudMap details;
    details.insert(QStringLiteral("duration_seconds"), CloudValue(durationSeconds));
    QCoro::Task<> tracking = track(QStringLiteral("voice_recording_used"), std::move(details));
    co_await std::move(tracking);
}

QString UserActivityService::dayKey() {
    const QDate day = platform::now().toDateTime().toLocalTime().date();
    return QStringLiteral("%1-%2-%3")
        .arg(day.year())
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

QCoro::Task<> UserActivityService::track(QString action, CloudMap details) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return;
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!db) {
        qDebug().noquote() << "Error in activity tracking: the cloud database is not open";
        co_return;
    }
    try {
        CloudMap entry{{QStringLiteral("action"), CloudValue(action)},
                       {QStringLiteral("timestamp"), CloudValue(platform::text::isoLocal(platform::now()))}};
        for (const auto &[key, value] : details) entry.insert(key, value);
        CloudArray entries{CloudValue(std::move(entry))};
        CloudMap write{{QStringLiteral("activities"), CloudValue::arrayUnion(std::move(entries))},
                       {QStringLiteral("last_updated"), CloudValue::serverTimestamp()}};
        const auto ref = db->doc(QStringLiteral("users/%1/usage/%2").arg(uid, dayKey()));
        const platform::cloud::SetOptions merge{true};
        QCoro::Task<> writing = ref.set(std::move(write), merge);
        co_await std::move(writing);
    } catch (const std::exception &e) {
        qDebug().noquote() << "Failed to track activity: " + action + " - Error: " + QString::fromUtf8(e.what());
    }
}

} // namespace qh
