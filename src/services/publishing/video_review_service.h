#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "platform/json.h"

namespace qh::platform::cloud {
class CloudMap;
class CloudValue;
class DocumentSnapshot;
} // namespace qh::platform::cloud

namespace qh {

// One video waiting for, or past, the person's review. Read from a review document; a social
// post draft is mapped onto the same record.
struct VideoReview {
    QString reviewId, videoId, videoUrl, thumbnailUrl, brandingImageUrl;
    QString title = QStringLiteral("Untitled");
    QString description;
    QString mood = QStringLiteral("neutral");
    QString status = QStringLiteral("pending");
    QDateTime createdAt, updatedAt;
    QString message, confirmWebhookUrl, sceneListId, executionId;

    bool isPending() const { return status == u"pending" || status == u"pending_approval"; }
    bool isProcessing() const { return status == u"processing"; }

    // Throws std::runtime_error when a text field holds another kind of value.
    static VideoReview fromMap(const platform::cloud::CloudMap &map);
    // A stored time stamp, a date and time, or ISO-8601 text; anything else is now.
    static QDateTime parseDateTime(const platform::cloud::CloudValue &value);
};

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
// Also the live review lists: "pending" merges the review documents with the person's social
// post drafts, "all" and any other status read the review documents alone.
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

    using ReviewsFn = std::function<void(const QList<VideoReview> &)>;
    using ReviewsErrorFn = std::function<void(const QString &)>;
    // A live list of reviews: "pending", "all" or one review status. Nobody signed in
    // delivers one empty list. Errors of the queries arrive on onError; the listeners stay.
    static platform::Subscription watchReviews(QString filter, ReviewsFn onList, ReviewsErrorFn onError = {});

    static VideoReview mapReviewDoc(const platform::cloud::DocumentSnapshot &doc);
    // None for a finished draft or one without a video.
    static std::optional<VideoReview> mapDraftDoc(const platform::cloud::DocumentSnapshot &doc);
    static QList<VideoReview> mergePendingReviews(const QList<VideoReview> &reviews, const QList<VideoReview> &drafts);
    static bool isTerminalDraftStatus(const QString &status);

private:
    static QCoro::Task<ReviewActionResult> performAction(QString reviewId, QString action, ApproveArgs args);
};

} // namespace qh
