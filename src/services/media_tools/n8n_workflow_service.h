#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/cloud/db/cloud_value.h"
#include "platform/json.h"

namespace qh {

// The named arguments of the journal-music trigger.
struct JournalMusicOptions {
    bool instrumental = false;
    std::optional<QString> vocalGender;
};

// What the post-image workflow is given.
struct PostImageRequest {
    Json avatarData = Json::object();
    QString imageDescription;
    QString postListId = QStringLiteral("default");
    qint64 postNumber = 0;
    QString postText;
    Json referenceImages = Json::array();
    bool useReferenceImages = false;
};

// Starts the product server's media workflows: songs from the person's journal and the
// picture of a social post. Each answers the server's decoded reply, or none when the job
// could not be started; a refusal for lack of credits fails with "Insufficient credits …".
class N8nWorkflowService {
public:
    N8nWorkflowService() = delete;

    static QCoro::Task<std::optional<Json>> triggerJournalMusicWorkflow(QString customContext, QString mood, QString musicStyle,
                                                                         std::optional<QString> title = std::nullopt,
                                                                         JournalMusicOptions options = {});

    static QCoro::Task<std::optional<Json>> triggerPostImageWorkflow(PostImageRequest post);

    // A copy that JSON carries as it is: timestamps as ISO-8601 texts, keys as texts.
    static Json _toJsonSafe(const platform::cloud::CloudValue &value);
    static Json _toJsonSafe(const Json &value);
    static QByteArray _encodeJsonSafe(const Json &map);

    // "Music Style: …, Mood: …, Instrumental: Yes|No[, Vocal Gender: …]".
    static QString userPreferences(const QString &style, const QString &mood, bool instrumental,
                                   const std::optional<QString> &vocalGender);

private:
    static QCoro::Task<std::optional<Json>> post(QString path, Json body);
    static QCoro::Task<std::optional<Json>> avatarData(QString uid);
};

} // namespace qh
