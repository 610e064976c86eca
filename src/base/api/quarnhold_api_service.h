#pragma once
#include <QString>
#include <chrono>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh {

// Typed calls of the product server shared by several features: journal analysis, an
// avatar's soul state, the current-avatar cache, topic and description suggestions, story
// creation, avatar pictures and avatar deletion. Holds no state: make one per use.
// Calls that answer with a map never throw; processJournal, the topic and description calls
// and the create calls throw ApiError (or the transport's error) for the caller to handle.
class QuarnholdApiService {
public:
    static constexpr std::chrono::seconds SoulTimeout{15};
    static constexpr std::chrono::seconds JournalTimeout{90};
    static constexpr std::chrono::seconds AvatarImageTimeout{30};
    static constexpr int TopicEntryCount = 10;
    // The journal-idea calls: the local server may ask a local model twice (80 s each), and a
    // progress dialog waits on them, so they give up rather than wait for ever.
    static constexpr std::chrono::seconds IdeaTimeout{180};

    struct JournalRequest {
        QString avatarId;
        QString avatarName;
        QString entryId;
        std::optional<QString> imageUrl;
        QString journalEntry;
        QString language;
        Json pastEntries = Json::array();
        QString userId;
        std::optional<QString> userLocation;
        Json userPreferences = Json::object();
        std::optional<QString> videoUrl;
        // When the entry was written (an offline entry is analysed later); unset: now.
        std::optional<platform::Timestamp> writtenAt;
    };

    // The soul state, or nullopt for any status but 2xx, any error, or an empty id (no request).
    QCoro::Task<std::optional<Json>> getConsciousnessState(QString avatarId, QString userId) const;
    // The analysis object; a list answer gives {"analysis": its first object}.
    QCoro::Task<Json> processJournal(JournalRequest request) const;
    // Tells the server which avatar is current; failures are only logged.
    QCoro::Task<> updateCurrentAvatarCache(QString avatarId, QString userId) const;

    QCoro::Task<Json> generateScenarioTopicsFromJournal(Json journalEntries, QString userId, QString userPreferences) const;
    QCoro::Task<Json> generateCharacterTopicsFromJournal(Json journalEntries, QString userId, QString userPreferences) const;
    QCoro::Task<Json> generateScenarioFromJournalAndTopic(Json journalEntries, QString selectedTopic, QString userId,
                                                          QString userPreferences) const;
    QCoro::Task<Json> generateCharacterFromJournalAndTopic(Json journalEntries, QString selectedTopic, QString userId,
                                                           QString userPreferences) const;

    QCoro::Task<Json> createScenario(QString creatorId, QString description, std::optional<QString> pictureUrl) const;
    QCoro::Task<Json> createCharacter(QString creatorId, QString description, std::optional<QString> pictureUrl) const;

    // {"success": false, "error": …} on any failure.
    QCoro::Task<Json> generateAvatarImage(QString avatarName, QString description, QString referenceImageUrl, QString userId,
                                          std::optional<QString> requestedStyle = std::nullopt) const;
    QCoro::Task<Json> deleteAvatar(QString avatarId, QString userId) const;

    static Json avatarImageRequestBody(const QString &avatarName, const QString &description, const QString &referenceImageUrl,
                                       const std::optional<QString> &requestedStyle, const QString &userId);

private:
    // uid + "_" + current avatar id from the home controller, else from users/{uid}, else
    // uid + "_noavatar". Never fails.
    // Static, like every helper here: callers may drop the instance while a call runs.
    static QCoro::Task<QString> _getCombinedUserId(QString uid);
    static QCoro::Task<Json> topicCall(QString operation, QString path, QString errorPrefix, Json journalEntries,
                                       std::optional<QString> selectedTopic, QString userId, QString userPreferences);
    static QCoro::Task<Json> createCall(QString path, QString creatorId, QString description, std::optional<QString> pictureUrl);
};

} // namespace qh
