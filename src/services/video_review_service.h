#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

struct ReviewActionResult {
    bool success = false;
    QString message;
    bool operator==(const ReviewActionResult &) const = default;
};

struct ReviewStatusResult {
    QString status;
    bool recovered = false;
    std::optional<QString> message;
    bool operator==(const ReviewStatusResult &) const = default;
};

// The client side of the person's video review queue: approving (which publishes) and
// rejecting a review, its status check, and finding the scene list a reviewed video was made
// from. Never throws: every outcome is a result or none.
// Still lacks the live review lists (watchReviews with the draft merge) and the VideoReview
// record they deliver.
class VideoReviewService {
public:
    VideoReviewService() = delete;

    struct ApproveArgs {
        std::optional<QString> description;
        std::optional<QString> facebookPageId;
        std::optional<QStringList> selectedPlatforms;
        std::optional<QString> subreddit;
        std::optional<QString> title;
    };

    static constexpr const char *kActionPath = "/api/v1/notifications/reviews/action";

    static QCoro::Task<ReviewActionResult> approveVideo(QString reviewId, ApproveArgs args = {});
    static QCoro::Task<ReviewActionResult> rejectVideo(QString reviewId);
    static QCoro::Task<ReviewStatusResult> checkReviewStatus(QString reviewId);

    // The request body of an action, keys in the server's order.
    static Json actionBody(const QString &uid, const QString &reviewId, const QString &action, const ApproveArgs &args);
    // What the person is told for an answer; throws std::runtime_error for a body it cannot read.
    static ReviewActionResult actionResultOf(int status, const QByteArray &body);
    static ReviewStatusResult statusResultOf(const Json &body);

    static QCoro::Task<std::optional<QString>> resolveSceneListIdForReview(QString reviewId,
                                                                           std::optional<QString> executionId = std::nullopt);
    static QCoro::Task<std::optional<QString>> resolveSceneListIdForDraftEditor(std::optional<QString> executionId,
                                                                                QString draftId);
    static QCoro::Task<std::optional<QStringList>> storedSceneListIdsForDraftMultipartRoute(QString sceneListId,
                                                                                            QString draftId);

    static QString pickSceneListId(const Json &map);

private:
    static QCoro::Task<ReviewActionResult> performAction(QString reviewId, QString action, ApproveArgs args);
};

} // namespace qh
