#pragma once
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// The post creator's requests to the product server. Holds no state between calls.
class SocialPostService {
public:
    // Generation can take long, but a server that never answers must not keep the form busy.
    static constexpr std::chrono::seconds JournalVideoTimeout{60};
    static constexpr int MaxJournalEntries = 25;

    struct JournalVideoRequest {
        QString aspectRatio;
        std::optional<Json> avatarData;
        QString customContext;
        std::optional<QString> mood;
        QString narrationMode;
        int partDurationSeconds = 30;
        QString storyStyle;
    };

    // Scenes for one part made from the person's recent journal entries: "success",
    // "stored_scene_list_ids", "total_parts", "series_title", "all_parts", "scenes".
    // Throws std::runtime_error with the text the form shows.
    QCoro::Task<Json> generateJournalVideoScenes(JournalVideoRequest request);

    // The post's text rewritten by the server's model, with the thread's other posts (none for
    // a thread of one) and the avatar as context. Never empty; throws std::runtime_error with
    // the server's "detail" or the reason. A 502 fails like any other status: the text stays.
    QCoro::Task<QString> regeneratePostText(std::optional<Json> avatarData, QString existingPostText,
                                            std::optional<QStringList> otherPostTexts, int postNumber);
    static Json regenerateBody(const QString &userId, const std::optional<Json> &avatarData,
                               const QString &existingPostText, const std::optional<QStringList> &otherPostTexts,
                               int postNumber);
    // The new text of a rewrite answer, or throws with its failure text.
    static QString regenerateAnswer(int status, const QByteArray &body);
    // Starts the server's post-image workflow for one post; the execution id whose process
    // document the caller then follows. Throws std::runtime_error with the server's message,
    // or "Failed to start post image generation".
    QCoro::Task<QString> generatePostImage(std::optional<Json> avatarData, std::optional<QString> imageDescription,
                                           std::optional<QString> postListId, int postNumber, QString postText,
                                           std::optional<Json> referenceImages, bool useReferenceImages);
    // The execution id of the workflow's answer, or throws with its failure text.
    static QString postImageAnswer(const std::optional<Json> &answer);
    // The thirteen entities the model's answers carry, replaced one after the other.
    static QString decodeHtmlEntities(QString text);

    // The request body (journal entries already chosen: newest first, at most 25).
    static Json journalVideoBody(const QString &userId, const JournalVideoRequest &request, const Json &entries);
    // The reply of a finished request, or throws with its failure text.
    static Json journalVideoAnswer(int status, const QByteArray &body);
};

} // namespace qh
