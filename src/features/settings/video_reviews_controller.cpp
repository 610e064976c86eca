/*
 * Feeds the review lists to QML and carries out the decisions made on a card. Live streams fill
 * _lastReviews per kind, and the list properties, the lookup by id and the periodic check all read
 * from that store. The invokable methods start detached coroutines that talk to VideoReviewService
 * and report through snackbars. Those coroutines can outlive the controller, so after a suspension
 * they test a weak reference to _alive before touching a member or emitting a signal.
 */
#include "features/settings/video_reviews_controller.h"

#include <QDebug>
#include <QGuiApplication>
#include <QWindow>
#include "base/cloud/app_cloud.h"
#include "features/agent_chat/agent_generated_video_publisher.h"
#include "features/publishing/publish_platform_defaults.h"
#include "features/publishing/publish_platform_dialog.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "kit/controls/custom_toast.h"

namespace qh {

namespace {

const QString kTimedOut = QStringLiteral("Publishing timed out. You can try again.");

// None when there is no auth object or nobody is signed in; _approve then skips the avatar and
// connection lookups.
std::optional<QString> reviewerUid() {
    auto *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) return std::nullopt;
    return auth->currentUser()->uid;
}

// The app is in front, or has shown no window yet to tell.
bool appInFront() {
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) return true;
    // Not active but with a visible window means the app is in the background. With no visible
    // window at all the answer is true, so the check still runs.
    for (QWindow *w : QGuiApplication::topLevelWindows())
        if (w->isVisible()) return false;
    return true;
}

QString platformNames(const QStringList &ids) {
    QStringList names;
    for (const QString &id : ids) {
        // An id that matches no known platform is shown as it stands, so the message never loses
        // an entry.
        QString name = id;
        for (const SocialPlatform &p : SocialPlatform::all())
            if (p.id == id) name = p.name;
        names << name;
    }
    return names.join(QStringLiteral(", "));
}

// Only an absent value gives none: text made of blanks comes back as an empty string, which is
// still a value.
std::optional<QString> trimmedOrNone(const std::optional<QString> &s) {
    if (!s) return std::nullopt;
    return s->trimmed();
}

} // namespace

VideoReviewsController::VideoReviewsController(QObject *parent) : QObject(parent) {
    _processingTimer.setInterval(CheckEvery);
    // The lambda has this as its context object, so Qt drops the connection with the controller.
    // Each tick runs detached, which means a slow check can still be waiting when the next tick
    // fires; _checkingReviewIds handles that overlap.
    connect(&_processingTimer, &QTimer::timeout, this,
            [this] { platform::fireAndForget(checkProcessingReviews(), QStringLiteral("[video reviews] check")); });
    _processingTimer.start();
}

VideoReviewsController::~VideoReviewsController() {
    *_alive = false;
    _processingTimer.stop();
    // Cancelling here ends the subscriptions before the members they write to are destroyed.
    for (auto &s : _streams) s->cancel();
}

void VideoReviewsController::watch(const QString &kind) {
    // The entry stays until the controller goes, so a tab shown again reuses its stream and its
    // last list.
    if (_streams.contains(kind)) return;
    auto sub = std::make_shared<platform::Subscription>();
    // The map and the local name share one Subscription object, so the assignment below also
    // reaches the stored entry, and the destructor can cancel it.
    _streams.insert(kind, sub);
    std::weak_ptr<bool> alive = _alive;
    *sub = VideoReviewService::watchReviews(kind, [this, alive, kind](const QList<VideoReview> &list) {
        // _alive is the sole strong reference, so expired() turns true as soon as the controller's
        // members are destroyed. This test must come before any use of this.
        if (alive.expired()) return;
        // Inserting even an empty list matters: waiting() looks for the key, so the spinner ends
        // when the first answer arrives, whether or not it holds reviews.
        _lastReviews.insert(kind, list);
        emit listsChanged();
    });
}

QVariantMap VideoReviewsController::badgeOf(const QString &status) {
    struct Badge {
        const char *status, *label, *color;
    };
    static const Badge badges[] = {{"pending", "Pending", "#FF9800"},        {"pending_approval", "Pending", "#FF9800"},
                                   {"processing", "Publishing", "#2196F3"}, {"approved", "Published", "#4CAF50"},
                                   {"rejected", "Rejected", "#F44336"},     {"redo_requested", "Redo", "#9C27B0"}};
    for (const Badge &b : badges)
        if (status == QLatin1String(b.status))
            return {{QStringLiteral("label"), QString::fromLatin1(b.label)}, {QStringLiteral("color"), QString::fromLatin1(b.color)}};
    // A status outside the table is shown as its raw text on grey, so a new server status still
    // gets a visible badge.
    return {{QStringLiteral("label"), status}, {QStringLiteral("color"), QStringLiteral("#9E9E9E")}};
}

QString VideoReviewsController::formatDate(const QDateTime &date, const QDateTime &now) {
    // Integer division rounds down at each step: 59 seconds is "0 min ago", 90 minutes is "1 hours
    // ago", and 47 hours (2820 minutes, divided by 1440) is "1 days ago". From 7 full days on, the
    // local calendar date is used instead.
    const qint64 minutes = date.secsTo(now) / 60;
    if (minutes < 60) return QString::number(minutes) + QStringLiteral(" min ago");
    if (minutes / 60 < 24) return QString::number(minutes / 60) + QStringLiteral(" hours ago");
    if (minutes / (60 * 24) < 7) return QString::number(minutes / (60 * 24)) + QStringLiteral(" days ago");
    const QDate d = date.toLocalTime().date();
    return QStringLiteral("%1/%2/%3").arg(d.day()).arg(d.month()).arg(d.year());
}

QVariantList VideoReviewsController::entries(const QString &kind) const {
    QVariantList out;
    // One reading of the clock serves the whole list, so rows are dated against the same moment.
    // The texts are worked out on each read and do not age on screen until listsChanged makes QML
    // read again.
    const QDateTime now = QDateTime::currentDateTime();
    for (const VideoReview &r : _lastReviews.value(kind)) {
        const QVariantMap badge = badgeOf(r.status);
        out << QVariantMap{{QStringLiteral("reviewId"), r.reviewId},
                           {QStringLiteral("videoUrl"), r.videoUrl},
                           {QStringLiteral("thumbnailUrl"), r.thumbnailUrl.trimmed()},
                           {QStringLiteral("title"), r.title},
                           {QStringLiteral("description"), r.description},
                           {QStringLiteral("status"), r.status},
                           {QStringLiteral("badgeLabel"), badge.value(QStringLiteral("label"))},
                           {QStringLiteral("badgeColor"), badge.value(QStringLiteral("color"))},
                           {QStringLiteral("dateText"), formatDate(r.createdAt, now)},
                           {QStringLiteral("isPending"), r.isPending()},
                           {QStringLiteral("isProcessing"), r.isProcessing()}};
    }
    return out;
}

// Searches only lists that have arrived and returns a copy of the first match, in the order
// pending, approved, all. The caller keeps its copy even if a stream replaces the list meanwhile.
std::optional<VideoReview> VideoReviewsController::find(const QString &reviewId) const {
    for (const QString &kind : {QStringLiteral("pending"), QStringLiteral("approved"), QStringLiteral("all")})
        for (const VideoReview &r : _lastReviews.value(kind))
            if (r.reviewId == reviewId) return r;
    return std::nullopt;
}

void VideoReviewsController::approve(const QString &reviewId) {
    // An id that is in none of the held lists is ignored without a message.
    if (const std::optional<VideoReview> r = find(reviewId)) platform::fireAndForget(_approve(*r), QStringLiteral("[video reviews] publish"));
}

void VideoReviewsController::edit(const QString &reviewId) {
    if (const std::optional<VideoReview> r = find(reviewId)) platform::fireAndForget(_edit(*r), QStringLiteral("[video reviews] edit"));
}

void VideoReviewsController::reject(const QString &reviewId) {
    // Needs just the id, so unlike approve and edit it works without finding the review in a list
    // first.
    platform::fireAndForget(_reject(reviewId), QStringLiteral("[video reviews] reject"));
}

void VideoReviewsController::checkStatus(const QString &reviewId) {
    platform::fireAndForget(_manualCheck(reviewId), QStringLiteral("[video reviews] check"));
}

// Gathers the avatar's connected accounts, lets the person choose platforms if a review is
// required or else takes the defaults, then sends the approval. The review is taken by value
// because the lists can change while the coroutine is suspended.
QCoro::Task<void> VideoReviewsController::_approve(VideoReview review) {
    const auto hooks = AgentGeneratedVideoPublisher::hooks();
    std::weak_ptr<bool> alive = _alive;
    const std::optional<QString> uid = reviewerUid();
    QString avatarId;
    if (uid) {
        try {
            auto reading = hooks->currentAvatar();
            const std::optional<Json> avatar = co_await std::move(reading);
            if (avatar) avatarId = json::string(*avatar, "id");
        } catch (const std::exception &e) {
            qDebug().noquote() << "VideoReviews: current avatar:" << e.what();
        }
    }
    QStringList connections;
    Json details = Json::object();
    if (uid && !avatarId.isEmpty()) {
        auto loading = AgentGeneratedVideoPublisher::loadAvatarSocialConnections(*uid, avatarId);
        const Json found = co_await std::move(loading);
        // Entries that are not strings are skipped, and a missing or wrongly typed member leaves
        // the empty default in place.
        if (const Json *c = json::member(found, "connections"); c && c->is_array())
            for (const Json &id : *c)
                if (id.is_string()) connections << fromStd(id.get<std::string>());
        if (const Json *d = json::member(found, "details"); d && d->is_object()) details = *d;
    }
    auto asking = hooks->isReviewRequired();
    const bool reviewFirst = co_await std::move(asking);
    const std::optional<QString> subreddit = PublishPlatformDefaults::redditSubreddit(details);
    const std::optional<QString> pageId = PublishPlatformDefaults::facebookPageId(details);

    VideoReviewService::ApproveArgs args;
    if (reviewFirst) {
        PublishPlatformDialog::Config config;
        config.avatarName = QStringLiteral("Avatar");
        config.connectedPlatforms = connections;
        config.description = review.description;
        config.title = review.title;
        config.socialAccountDetails = details;
        config.thumbnailUrl = review.thumbnailUrl;
        config.initialSubreddit = subreddit;
        config.initialFacebookPageId = pageId;
        auto showing = hooks->showDialog(std::move(config));
        const std::optional<PublishPlatformResult> chosen = co_await std::move(showing);
        // Closing the dialog without a choice ends here, before anything is sent to the service.
        if (!chosen) co_return;
        args.selectedPlatforms = chosen->platforms;
        // A blank title falls back to the review's own, while the description is taken as typed,
        // so it can be cleared on purpose.
        args.title = chosen->title.trimmed().isEmpty() ? review.title : chosen->title;
        args.description = chosen->description;
        args.subreddit = trimmedOrNone(chosen->subreddit);
        args.facebookPageId = trimmedOrNone(chosen->facebookPageId);
    } else {
        args.selectedPlatforms = PublishPlatformDefaults::buildDefaultPlatforms(connections);
        args.title = review.title;
        args.description = review.description;
        args.subreddit = subreddit;
        args.facebookPageId = pageId;
    }
    // Both branches above have set selectedPlatforms, so the dereference holds. The copy is needed
    // because args is moved into the call below, and the names are still wanted for the success
    // message.
    const QStringList platforms = *args.selectedPlatforms;
    if (!alive.expired()) emit listsChanged();
    auto approving = VideoReviewService::approveVideo(review.reviewId, std::move(args));
    const ReviewActionResult result = co_await std::move(approving);
    if (!alive.expired()) emit listsChanged();
    // The result is shown even when the page has closed meanwhile.
    if (result.success) {
        const QString message = QStringLiteral("Publishing to ") + platformNames(platforms);
        showBottomSnackbar(message, QStringLiteral("Published"), QColor(0xFF11271C), std::chrono::seconds(3));
        // The global snackbar above needs no controller; the signal does, so it is sent only while
        // the page's object still exists.
        if (!alive.expired()) emit snackbar(QStringLiteral("Published"), message, QStringLiteral("#11271C"), 3000);
    } else {
        showBottomSnackbar(result.message, QStringLiteral("Publish Failed"), QColor(0xFF2A1214), std::chrono::seconds(4));
        if (!alive.expired()) emit snackbar(QStringLiteral("Publish Failed"), result.message, QStringLiteral("#2A1214"), 4000);
    }
}

// Opens the editor on the review's scene list. If the review carries no scene list id, the service
// is asked to resolve one first, and an unresolved id ends in a message.
QCoro::Task<void> VideoReviewsController::_edit(VideoReview review) {
    std::weak_ptr<bool> alive = _alive;
    QString sceneListId = review.sceneListId;
    if (sceneListId.isEmpty()) {
        auto resolving = VideoReviewService::resolveSceneListIdForReview(
            review.reviewId, review.executionId.isEmpty() ? std::nullopt : std::optional(review.executionId));
        sceneListId = (co_await std::move(resolving)).value_or(QString());
        if (!alive.expired()) emit listsChanged();
    }
    if (!sceneListId.isEmpty()) {
        const QVariantMap args{{QStringLiteral("sceneListId"), sceneListId},
                               {QStringLiteral("fromQueueNotification"), true},
                               {QStringLiteral("fromVideoReviews"), true}};
        // The push runs detached, so this coroutine ends without waiting for the navigation to
        // finish.
        platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/video-studio-editor"), args),
                                QStringLiteral("[video reviews] editor"));
        co_return;
    }
    const QString message = QStringLiteral("Could not locate the source scene list for this video yet. Please try again in a moment.");
    showBottomSnackbar(message, QStringLiteral("Scene List Not Found"), QColor(255, 152, 0, 230));
    if (!alive.expired()) emit snackbar(QStringLiteral("Scene List Not Found"), message, QStringLiteral("#E6FF9800"), 3000);
}

QCoro::Task<void> VideoReviewsController::_reject(QString reviewId) {
    std::weak_ptr<bool> alive = _alive;
    // Runs before the first suspension, while the caller still holds the controller, so no _alive
    // test is needed here.
    emit listsChanged();
    auto rejecting = VideoReviewService::rejectVideo(reviewId);
    const ReviewActionResult result = co_await std::move(rejecting);
    if (!alive.expired()) emit listsChanged();
    const QString title = result.success ? QStringLiteral("Rejected") : QStringLiteral("Error");
    const QColor color = result.success ? QColor(158, 158, 158, 230) : QColor(244, 67, 54, 230);
    showBottomSnackbar(result.message, title, color);
    // The signal carries the colour as text with alpha first: QColor(158, 158, 158, 230) becomes
    // "#e69e9e9e".
    if (!alive.expired()) emit snackbar(title, result.message, color.name(QColor::HexArgb), 3000);
}

QCoro::Task<void> VideoReviewsController::checkProcessingReviews() {
    if (!appInFront()) co_return;
    std::weak_ptr<bool> alive = _alive;
    QList<VideoReview> processing;
    // Only the pending list is looked at, so nothing is checked until that kind is watched and has
    // arrived. Matches are copied out first, because a stream may replace the list during the
    // waits below.
    for (const VideoReview &r : _lastReviews.value(QStringLiteral("pending")))
        if (r.status == u"processing") processing << r;
    for (const VideoReview &r : processing) {
        if (alive.expired()) co_return;
        // An earlier tick may still be waiting on this review; skipping it avoids a second request
        // and a repeated time-out message.
        if (_checkingReviewIds.contains(r.reviewId)) continue;
        _checkingReviewIds.insert(r.reviewId);
        auto checking = VideoReviewService::checkReviewStatus(r.reviewId);
        const ReviewStatusResult result = co_await std::move(checking);
        if (alive.expired()) co_return;
        // Must follow the test above, since the set dies with the controller. Removing the id lets
        // the next tick check the review again if it is still processing.
        _checkingReviewIds.remove(r.reviewId);
        if (result.recovered) emit snackbar(QString(), kTimedOut, QStringLiteral("#F57C00"), 4000);
    }
}

// Unlike the timed check, this one answers the person: it announces itself at once and reports
// published and still-publishing too. It does not consult _checkingReviewIds, so it can run
// alongside a tick. A status other than the ones below adds no further message.
QCoro::Task<void> VideoReviewsController::_manualCheck(QString reviewId) {
    std::weak_ptr<bool> alive = _alive;
    emit snackbar(QString(), QStringLiteral("Checking status..."), QString(), 1000);
    auto checking = VideoReviewService::checkReviewStatus(reviewId);
    const ReviewStatusResult result = co_await std::move(checking);
    if (alive.expired()) co_return;
    if (result.recovered) emit snackbar(QString(), kTimedOut, QStringLiteral("#F57C00"), 4000);
    else if (result.status == u"approved")
        emit snackbar(QString(), QStringLiteral("Video published successfully!"), QStringLiteral("#388E3C"), 4000);
    else if (result.status == u"processing")
        emit snackbar(QString(), QStringLiteral("Still publishing... please wait."), QStringLiteral("#1976D2"), 4000);
}

} // namespace qh
