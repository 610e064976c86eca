#pragma once
#include <QColor>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "features/publishing/publish_platform_dialog.h"
#include "platform/json.h"
#include "services/publishing/video_review_service.h"

namespace qh {

struct VideoPublishOutcome {
    QString message;
    bool success = false;
    bool operator==(const VideoPublishOutcome &) const = default;
};

// Publishes a video the agent made: its post draft (whose id is the review id) is approved by
// the review service, for the platforms chosen in the publish dialog when the person reviews
// posts first, else for the default platforms. Stateless; the outside world comes through
// hooks so that another host (or a test) can stand in for the window.
class AgentGeneratedVideoPublisher {
public:
    AgentGeneratedVideoPublisher() = delete;

    struct Hooks {
        // Whether a window exists that can show the dialog.
        std::function<bool()> canShowDialog;
        std::function<QCoro::Task<bool>()> isReviewRequired;
        std::function<QCoro::Task<std::optional<PublishPlatformResult>>(PublishPlatformDialog::Config)> showDialog;
        // The current avatar map ("id", "name", "imageUrl"), none when there is none.
        std::function<QCoro::Task<std::optional<Json>>()> currentAvatar;
        std::function<QCoro::Task<ReviewActionResult>(QString reviewId, VideoReviewService::ApproveArgs)> approve;
        std::function<QCoro::Task<std::optional<QString>>(QString reviewId, std::optional<QString> executionId)> sceneListForReview;
        std::function<void(QString message, QString title, std::optional<QColor> background, std::chrono::milliseconds duration)>
            snackbar;
        std::function<void(QString message)> errorToast;
    };
    // The registered hooks (start-up registers the app's snackbar and toast); members left
    // empty, and all of them when none are registered, are the built-in ones.
    static std::shared_ptr<const Hooks> hooks();

    static constexpr const char *kCancelled = "Publishing cancelled";

    // The chat video card's entry: publishes and shows the outcome.
    static QCoro::Task<std::optional<VideoPublishOutcome>> publishFromAgentChat(QString reviewId,
                                                                                std::optional<QString> coverUrl);
    // Publishes without showing the outcome; none when no dialog could be shown.
    static QCoro::Task<std::optional<VideoPublishOutcome>> publishAgentSocialDraft(QString reviewId,
                                                                                   std::optional<QString> coverUrl);
    static QCoro::Task<QString> resolvePublishInitialTitle(std::optional<Json> draft, QString reviewId, QString uid);
    static QCoro::Task<std::optional<QString>> resolveDraftReviewId(std::optional<QString> executionId);

    struct PublishContext {
        QStringList connections;
        Json details = Json::object();
        QString avatarName;
        std::optional<QString> avatarImageUrl;
    };
    struct DraftContent {
        Json draft;
        QString description;
        std::optional<QString> thumbnailUrl;
    };
    static QCoro::Task<std::optional<PublishContext>> buildPublishContext();
    static QCoro::Task<std::optional<DraftContent>> loadDraftPublishContent(QString reviewId);
    // {"connections": [...], "details": {...}} of the avatar's subscription entry.
    static QCoro::Task<Json> loadAvatarSocialConnections(QString uid, QString avatarId);
    static QCoro::Task<std::optional<QString>> fetchSceneListTitle(QString uid, QString sceneListId);

private:
    static QCoro::Task<VideoPublishOutcome> runPublish(QString reviewId, std::optional<QString> coverUrl);
};

} // namespace qh
