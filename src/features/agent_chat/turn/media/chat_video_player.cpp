/*
 * Backs the video card in a chat thread: cover, length, full screen, download, studio editor and
 * publishing. The last two first need the draft's review id, taken from the attachment's metadata
 * or else looked up by execution id. The editor then needs a scene list id as well before it can
 * navigate. The buttons start detached coroutines, which watch the card through a QPointer because
 * it can go away during a lookup. Services and navigation are reached through process-wide hooks
 * with defaults.
 */
#include "features/agent_chat/turn/media/chat_video_player.h"

#include <chrono>
#include "features/agent_chat/agent_generated_video_publisher.h"
#include "services/publishing/video_review_service.h"
#include "features/agent_chat/turn/media/media_urls.h"
#include "features/agent_chat/turn/steps/thread_notice.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"

namespace qh {

namespace {

ChatVideoPlayer::Hooks &chatVideoHooks() {
    static ChatVideoPlayer::Hooks hooks;
    return hooks;
}

// The presence of the snake-case key decides, not its content: {review_id: "", reviewId: "r1"}
// gives an empty text. A null value also gives an empty text.
QString trimmedFirstOf(const QVariantMap &map, const char *snake, const char *camel) {
    const QString key = map.contains(QLatin1String(snake)) ? QLatin1String(snake) : QLatin1String(camel);
    const QVariant v = map.value(key);
    return v.isNull() ? QString() : v.toString().trimmed();
}

} // namespace

// Members left empty get the built-in service calls; nothing is kept from an earlier set.
void ChatVideoPlayer::setHooks(Hooks hooks) {
    Hooks &h = chatVideoHooks();
    h = std::move(hooks);
    if (!h.resolveDraftReviewId)
        h.resolveDraftReviewId = [](QString executionId) {
            return AgentGeneratedVideoPublisher::resolveDraftReviewId(executionId);
        };
    if (!h.sceneListForDraftEditor)
        h.sceneListForDraftEditor = [](QString executionId, QString reviewId) {
            return VideoReviewService::resolveSceneListIdForDraftEditor(executionId, reviewId);
        };
    if (!h.storedSceneListIds)
        h.storedSceneListIds = [](QString sceneListId, QString reviewId) {
            return VideoReviewService::storedSceneListIdsForDraftMultipartRoute(sceneListId, reviewId);
        };
    if (!h.publishFromAgentChat)
        h.publishFromAgentChat = [](QString reviewId, QString thumbnailUrl) -> QCoro::Task<> {
            auto publishing = AgentGeneratedVideoPublisher::publishFromAgentChat(reviewId, thumbnailUrl);
            co_await std::move(publishing);
        };
    if (!h.download)
        h.download = [](QPointer<QObject> view, QString kind, QString title, QString url) {
            return ThreadNotice::downloadMediaFromThread(view, kind, title, url);
        };
    if (!h.navigate)
        h.navigate = [](QString name, QVariantMap arguments) {
            platform::fireAndForget(platform::Navigator::instance().push(name, arguments), QStringLiteral("[video]"));
        };
    if (!h.snackbar)
        h.snackbar = [](QString text, QString kind, int seconds) {
            platform::Message m{.kind = kind, .text = text};
            // With 0 seconds the message keeps its own default duration.
            if (seconds > 0) m.duration = std::chrono::seconds(seconds);
            platform::Navigator::instance().snackbar().show(m);
        };
}

const ChatVideoPlayer::Hooks &ChatVideoPlayer::hooks() {
    // An empty navigate shows that setHooks has not run, since it always fills that member.
    if (!chatVideoHooks().navigate) setHooks({});
    return chatVideoHooks();
}

ChatVideoPlayer::ChatVideoPlayer(QObject *parent) : QObject(parent) {}

void ChatVideoPlayer::setAttachment(const QVariantMap &attachment) {
    _attachment = attachment;
    emit changed();
}

QString ChatVideoPlayer::validUrl() const {
    const QString url = text("url");
    // Empty for an unusable address. Full screen, download and publishing all take that as their
    // sign to do nothing.
    return MediaUrls::isValidNetworkUrl(url) ? url.trimmed() : QString();
}

bool ChatVideoPlayer::hasCoverImage() const { return MediaUrls::isDisplayableImageUrl(text("thumbnailUrl")); }

QString ChatVideoPlayer::coverUrl() const { return hasCoverImage() ? text("thumbnailUrl").trimmed() : QString(); }

QString ChatVideoPlayer::lengthText() const {
    const QVariant d = _attachment.value(QStringLiteral("duration"));
    // Only a missing or null duration hides the length; a duration of 0 shows as 00:00.
    return d.isValid() && !d.isNull() ? clockWithinHour(d.toLongLong()) : QString();
}

QString ChatVideoPlayer::title() const { return text("title").trimmed(); }

QString ChatVideoPlayer::clockWithinHour(qint64 seconds) {
    const qint64 s = std::max<qint64>(0, seconds);
    // Minutes wrap at the hour and the hours are dropped: 3725 seconds is 62 minutes and 5
    // seconds, shown as 02:05.
    return QStringLiteral("%1:%2").arg((s / 60) % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

int ChatVideoPlayer::decodeWidth(double devicePixelRatio, double windowWidth) {
    return MediaUrls::decodeWidthFor(devicePixelRatio, windowWidth);
}

QString ChatVideoPlayer::reviewIdOf(const QVariantMap &metadata) { return trimmedFirstOf(metadata, "review_id", "reviewId"); }

QString ChatVideoPlayer::sceneListIdOf(const QVariantMap &metadata) {
    return trimmedFirstOf(metadata, "scene_list_id", "sceneListId");
}

QVariantMap ChatVideoPlayer::studioArguments(const QString &sceneListId, const std::optional<QStringList> &stored) {
    QVariantMap args{{QStringLiteral("sceneListId"), sceneListId},
                     {QStringLiteral("fromQueueNotification"), true},
                     {QStringLiteral("fromVideoReviews"), true},
                     {QStringLiteral("fromAgentChat"), true}};
    // No value leaves the key out, while an empty list is still passed on, so the studio's route
    // can tell the two apart.
    if (stored) args.insert(QStringLiteral("stored_scene_list_ids"), *stored);
    return args;
}

void ChatVideoPlayer::openFullScreen() {
    const QString url = validUrl();
    if (url.isEmpty()) return;
    hooks().navigate(QString::fromLatin1(kFullScreenRoute),
                     {{QStringLiteral("videoUrl"), url},
                      {QStringLiteral("title"), text("title")},
                      {QStringLiteral("thumbnailUrl"), text("thumbnailUrl")}});
}

void ChatVideoPlayer::download() { platform::fireAndForget(downloadVideo(), QStringLiteral("[video] save")); }
void ChatVideoPlayer::openStudioEditor() { platform::fireAndForget(openVideoStudioEditor(), QStringLiteral("[video] edit")); }
void ChatVideoPlayer::publish() { platform::fireAndForget(publishVideo(), QStringLiteral("[video] publish")); }

QCoro::Task<> ChatVideoPlayer::downloadVideo() {
    const QString url = validUrl();
    // A second tap during a running download ends here, before the cleanup object exists, and so
    // cannot clear the first one's flag.
    if (url.isEmpty() || _saving) co_return;
    _saving = true;
    emit changed();
    QPointer<ChatVideoPlayer> self(this);
    // Clears the flag on every way out, an exception included, unless the card is already gone.
    struct ClearSaving {
        QPointer<ChatVideoPlayer> card;
        ~ClearSaving() {
            if (card) { card->_saving = false; emit card->changed(); }
        }
    } clear{self};
    auto saving = hooks().download(QPointer<QObject>(this), QStringLiteral("video"), text("title"), url);
    co_await std::move(saving);
}

QCoro::Task<QString> ChatVideoPlayer::reviewId() {
    const QString fromMetadata = reviewIdOf(metadata());
    // An id in the metadata saves the lookup.
    if (!fromMetadata.isEmpty()) co_return fromMetadata;
    auto lookup = hooks().resolveDraftReviewId(text("executionId"));
    const std::optional<QString> found = co_await std::move(lookup);
    // Empty means no draft was found; callers test for that instead of an error. The card is not
    // touched after the wait.
    co_return found ? found->trimmed() : QString();
}

QCoro::Task<> ChatVideoPlayer::openVideoStudioEditor() {
    QPointer<ChatVideoPlayer> self(this);
    // Execution id and metadata are copied before the first wait, because the attachment can be
    // replaced, or the card destroyed, while the lookups run.
    const QString executionId = text("executionId");
    const QVariantMap meta = metadata();
    auto reviewLookup = reviewId();
    const QString review = co_await std::move(reviewLookup);
    QString sceneList;
    // Without a review id this lookup is skipped, and the metadata is the one source left for the
    // scene list.
    if (!review.isEmpty()) {
        auto sceneLookup = hooks().sceneListForDraftEditor(executionId, review);
        const std::optional<QString> found = co_await std::move(sceneLookup);
        if (found) sceneList = found->trimmed();
    }
    // The looked-up id comes first; the metadata's id serves when the lookup found none or only
    // blanks.
    if (sceneList.isEmpty()) sceneList = sceneListIdOf(meta);
    // With the card gone, neither the warning nor the studio should appear.
    if (!self) co_return;
    if (sceneList.isEmpty()) {
        hooks().snackbar(QStringLiteral("Video project not ready to edit yet. Try again shortly."), QStringLiteral("warning"), 0);
        co_return;
    }
    std::optional<QStringList> stored;
    // The stored ids belong to a review draft. Without one the value stays unset and the route
    // gets no such argument.
    if (!review.isEmpty()) {
        auto storedLookup = hooks().storedSceneListIds(sceneList, review);
        stored = co_await std::move(storedLookup);
    }
    // Uses only locals and static functions, so it does not depend on the card having outlived the
    // last wait.
    hooks().navigate(QString::fromLatin1(kStudioRoute), studioArguments(sceneList, stored));
}

QCoro::Task<> ChatVideoPlayer::publishVideo() {
    if (validUrl().isEmpty() || _publishing) co_return;
    // Set before the review lookup, so a second tap is ignored during the lookup as well as during
    // the publishing.
    _publishing = true;
    emit changed();
    QPointer<ChatVideoPlayer> self(this);
    // Also covers the early returns below: when no draft is linked yet, the button is free for
    // another try.
    struct ClearPublishing {
        QPointer<ChatVideoPlayer> card;
        ~ClearPublishing() {
            if (card) { card->_publishing = false; emit card->changed(); }
        }
    } clear{self};
    // Read before the wait, so the cover sent is the one the card had when the user tapped.
    const QString thumbnail = text("thumbnailUrl");
    auto reviewLookup = reviewId();
    const QString review = co_await std::move(reviewLookup);
    // If the card went away during the lookup, nothing is published and no warning is shown.
    if (!self) co_return;
    if (review.isEmpty()) {
        hooks().snackbar(QStringLiteral("No publish draft linked yet. Wait a moment or open Video Reviews."),
                         QStringLiteral("warning"), 4);
        co_return;
    }
    auto publishing = hooks().publishFromAgentChat(review, thumbnail);
    co_await std::move(publishing);
}

} // namespace qh
