/*
 * Takes a thread of post drafts from the publish button to the app's own feed and to outside
 * platforms. publish() starts a chain of coroutines: the avatar's connections are loaded,
 * destinations are confirmed in a dialog or taken from defaults, local media is uploaded, the own
 * feed is served, then one webhook request covers the outside platforms. The social account fields
 * must be loaded before destinations are chosen, because both the defaults and the webhook step
 * read them. Two flags keep a second publish from starting, and the controller is detached from
 * its page so that it can outlive it. Failures in the publishing steps travel as exceptions to one
 * catch in _publishToPlatforms, which logs them and tells the person.
 */
#include "features/post_creator/journal_post_creator_controller.h"
#include "features/post_creator/post_list_history.h"

#include <QClipboard>
#include <QColor>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include "base/api/home_controller_port.h"
#include "base/http/api_client.h"
#include "platform/cloud/db/cloud_json.h"
#include "base/cloud/app_cloud.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "core/signed_in_user.h"
#include "features/publishing/publish_platform_defaults.h"
#include "features/publishing/publish_platform_dialog.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "platform/text/text_forms.h"
#include "platform/text/thread_parts.h"
#include "services/posts/posting_review_policy_service.h"
#include "services/posts/quarn_feed_publish_service.h"
#include "services/posts/social_post_service.h"
#include "services/theme/app_theme_service.h"
#include "services/publishing/video_publishing_service.h"
#include "services/publishing/videos_refresh_notifier.h"
#include "kit/controls/custom_toast.h"

namespace qh {

namespace {

void publishLog(const QString &line) {
    qDebug().noquote() << QStringLiteral("[PostCreator][Publish] ") + line;
}

// Falls back to light when no theme service is registered, so the snackbar colours below have a
// value either way.
bool lightMode() {
    if (auto theme = platform::Registry::instance().tryFind<AppThemeService>()) return theme->isLightMode();
    return true;
}

} // namespace

// ---- publishing ----

bool JournalPostCreatorController::isRemote(const QString &value) {
    // Tests only the prefix, in lower case; whatever fails it is treated by the callers as a file
    // on this computer.
    return value.startsWith(QLatin1String("http://")) || value.startsWith(QLatin1String("https://"));
}

// Blank posts are dropped before joining, so two separators never end up next to each other with
// nothing between them.
QString JournalPostCreatorController::combinedText(const std::vector<std::shared_ptr<PostDraft>> &posts) {
    QStringList texts;
    for (const auto &p : posts) {
        const QString t = p->text().trimmed();
        if (!t.isEmpty()) texts << t;
    }
    return texts.join(QLatin1String(kSeparator));
}

// Uses the first line of the first post that has text. A line longer than TitleMax is cut to
// TitleMax - 1 characters to leave room for the ellipsis, so the result never exceeds TitleMax.
// The second trim removes a space left hanging at the cut.
QString JournalPostCreatorController::defaultTitle(const std::vector<std::shared_ptr<PostDraft>> &posts) {
    for (const auto &p : posts) {
        const QString line = p->text().trimmed().section(u'\n', 0, 0).trimmed();
        if (line.isEmpty()) continue;
        return line.size() > TitleMax ? line.left(TitleMax - 1).trimmed() + QStringLiteral("\u2026") : line;
    }
    return QStringLiteral("Journal Post");
}

// Within a post a picture wins over a video, and only the first video is asked for its thumbnail.
// A post whose thumbnail is missing or blank is passed over and the next post is tried; the result
// is empty when none has anything to show.
QString JournalPostCreatorController::previewUrl(const std::vector<std::shared_ptr<PostDraft>> &posts) {
    for (const auto &p : posts) {
        if (!p->images().empty()) return p->images().front().imageUrl;
        if (!p->videos().empty()) {
            const QString thumb = p->videos().front().thumbnailUrl.value_or(QString()).trimmed();
            if (!thumb.isEmpty()) return thumb;
        }
    }
    return {};
}

// A video in any post decides the type at once, even after pictures were counted in earlier posts.
// Pictures are summed over the whole thread, so two posts with one picture each make a "carousel".
QString JournalPostCreatorController::detectContentType(const std::vector<std::shared_ptr<PostDraft>> &posts) {
    int images = 0;
    for (const auto &p : posts) {
        if (!p->videos().empty()) return QStringLiteral("video");
        images += int(p->images().size());
    }
    if (images == 0) return QStringLiteral("text");
    return images == 1 ? QStringLiteral("image") : QStringLiteral("carousel");
}

// The type depends on whether videos went out before. Two pictures with text are a "carousel" on
// their own but "mixed" after videos; one picture with text is "mixed" in both cases, and without
// pictures the answer is "text" whatever else holds.
QString JournalPostCreatorController::feedContentType(const QString &text, int images, bool afterVideos) {
    const bool hasText = !text.trimmed().isEmpty();
    if (images == 0) return QStringLiteral("text");
    if (afterVideos) return hasText ? QStringLiteral("mixed") : images == 1 ? QStringLiteral("image") : QStringLiteral("carousel");
    if (images >= 2) return QStringLiteral("carousel");
    return hasText ? QStringLiteral("mixed") : QStringLiteral("image");
}

// The signal is emitted only on a real change, so repeated calls with the same value don't wake
// the bindings.
void JournalPostCreatorController::setPublishing(bool on) {
    if (_isPublishing == on) return;
    _isPublishing = on;
    emit publishingChanged();
}

void JournalPostCreatorController::publish() {
    qDebug().noquote() << "[PostCreator][UI] Publish button tapped";
    // A second tap while the destinations of the first are chosen would publish twice.
    if (_isPublishing || _choosingDestinations) return;
    platform::fireAndForget(_showPublishSheet(), QStringLiteral("[PostCreator] publish"));
}

// Gathers what a publish needs and hands it to _publishToPlatforms. The choosing flag covers the
// waits in here; it is lowered just before _publishToPlatforms raises _isPublishing, with no wait
// between the two.
QCoro::Task<> JournalPostCreatorController::_showPublishSheet() {
    QPointer self(this);
    _choosingDestinations = true;
    // This must finish before the defaults below are computed: the subreddit, the page and the
    // platform list all come from the fields it fills.
    co_await _loadAvatarSocialConnections();
    // The controller can be destroyed during any wait. The QPointer then reads null, and members
    // may not be touched after that, hence the same check after each co_await here.
    if (!self) co_return;
    // The copied list shares ownership of the drafts, so they stay valid through the waits below
    // even if the editor removes one.
    const auto thread = posts();
    const QString combined = combinedText(thread);
    const QString preview = previewUrl(thread);
    const QString contentType = detectContentType(thread);
    auto reading = PostingReviewPolicyService::isReviewRequired();
    const bool review = co_await std::move(reading);
    if (!self) co_return;
    const std::optional<QString> subreddit = PublishPlatformDefaults::redditSubreddit(_socialAccountDetails);
    const std::optional<QString> pageId = PublishPlatformDefaults::facebookPageId(_socialAccountDetails);
    // A title already given to the post list wins over one derived from the text.
    const QString fallbackTitle = _currentPostListTitle.value_or(defaultTitle(thread));

    QStringList platforms;
    QString title = fallbackTitle;
    QString description = combined;
    std::optional<QString> chosenSubreddit = subreddit;
    std::optional<QString> chosenPage = pageId;
    if (review) {
        PublishPlatformDialog::Config config;
        config.avatarName = _currentAvatar ? json::string(*_currentAvatar, "name") : QString();
        if (config.avatarName.isEmpty()) config.avatarName = QStringLiteral("Avatar");
        config.connectedPlatforms = _socialAccountsConnected;
        config.socialAccountDetails = _socialAccountDetails;
        config.description = combined;
        config.thread = true;
        config.title = fallbackTitle;
        config.thumbnailUrl = preview;
        if (_currentAvatar) config.avatarImageUrl = json::string(*_currentAvatar, "imageUrl");
        // Turns the text form of the type into the dialog's enum; "text" is the remaining case.
        config.contentType = contentType == QLatin1String("video")   ? PostContentType::video
                             : contentType == QLatin1String("image") ? PostContentType::image
                             : contentType == QLatin1String("carousel") ? PostContentType::carousel
                                                                        : PostContentType::text;
        config.initialSubreddit = subreddit;
        config.initialFacebookPageId = pageId;
        auto choosing = PublishPlatformDialog::show(std::move(config));
        const std::optional<PublishPlatformResult> result = co_await std::move(choosing);
        if (!self) co_return;
        // Lowered before the result is looked at, so that a cancelled dialog leaves the publish
        // button usable.
        _choosingDestinations = false;
        if (!result) co_return;
        platforms = result->platforms;
        // A title cleared in the dialog keeps the fallback. The description is taken as it is,
        // even blank; _publishToPlatforms then builds the text from the posts.
        if (!result->title.trimmed().isEmpty()) title = result->title.trimmed();
        description = result->description;
        // An absent value stays absent instead of going back to the default, so a subreddit or
        // page removed in the dialog is not sent.
        chosenSubreddit = result->subreddit ? std::optional<QString>(result->subreddit->trimmed()) : std::nullopt;
        chosenPage = result->facebookPageId ? std::optional<QString>(result->facebookPageId->trimmed()) : std::nullopt;
    } else {
        _choosingDestinations = false;
        // Without a review there is no dialog: the platforms follow from the connected accounts,
        // and the title, text, subreddit and page keep the values prepared above.
        platforms = PublishPlatformDefaults::buildDefaultPlatforms(_socialAccountsConnected);
    }
    // Said once the person has confirmed: a closed dialog started nothing.
    if (!platforms.isEmpty()) infoToast(QStringLiteral("Publish started…"));
    co_await _publishToPlatforms(description, chosenPage, platforms, chosenSubreddit, title);
}

namespace {

// A post published from here is a post of the person's posting calendar too: it keeps a
// record among their post drafts, already published, at the time it went out.
QCoro::Task<> recordOnCalendar(QString avatarId, QString avatarName, QString text, QStringList platforms, QStringList images) {
    // The strings and lists are taken by value because the coroutine owns its copies, whatever
    // happens to the controller while the write is pending. Without a signed-in user or a database
    // no record is made.
    const QString uid = SignedInUser::uid();
    auto *db = AppCloud::db();
    if (uid.isEmpty() || !db) co_return;
    // The clock is read once, so the id and the four time fields of the record name the same
    // instant; at 1700000000000 the id is "pc_1700000000000".
    const platform::Timestamp now = platform::now();
    const QString id = QStringLiteral("pc_%1").arg(now.millis());
    const QString at = platform::text::isoUtc(now, platform::text::IsoFraction::Millis);
    Json list = Json::array();
    for (const QString &p : platforms) list.push_back(toStd(p));
    Json pictures = Json::array();
    for (const QString &u : images) pictures.push_back(toStd(u));
    const Json record{{"draft_id", toStd(id)},       {"user_id", toStd(uid)},         {"status", "posted"},
                      {"content", toStd(text)},      {"description", toStd(text)},    {"platforms", list},
                      {"avatar_id", toStd(avatarId)}, {"avatar_name", toStd(avatarName)}, {"image_urls", pictures},
                      {"content_type", images.isEmpty() ? "text" : "image"},          {"publish_at_utc", toStd(at)},
                      {"posted_at", toStd(at)},      {"created_at", toStd(at)},       {"updated_at", toStd(at)},
                      {"source", "post_creator"}};
    // The post is already out when this runs. A failed write is therefore only logged; letting it
    // escape would make the caller report a failed publish.
    try {
        co_await db->doc(QStringLiteral("users/%1/social_post_drafts/%2").arg(uid, id)).set(platform::cloud::CloudMap::fromJson(record));
    } catch (const std::exception &e) {
        publishLog(QStringLiteral("calendar record failed: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace

// Runs the publish in a fixed order: hold the controller, save the drafts, upload media, serve the
// own feed, serve the outside platforms, record, report. An exception from the upload step onward
// skips the remaining steps and lands in the catch below. An empty platform list returns before
// any state is changed.
QCoro::Task<> JournalPostCreatorController::_publishToPlatforms(QString description, std::optional<QString> facebookPageId,
                                                                QStringList platforms, std::optional<QString> subreddit,
                                                                QString title) {
    if (platforms.isEmpty()) co_return;
    QPointer self(this);
    // Raised before the first wait, so a tap that arrives during the save is already refused by
    // publish().
    setPublishing(true);
    // Must come before the first wait as well: closing the page deletes its child objects, and the
    // hold takes this controller out of that set.
    holdForPublish();
    co_await _saveAllPosts(/*makeListWhenDetached=*/false);
    if (!self) co_return;
    const auto thread = posts();
    try {
        QString text = description.trimmed();
        // A blank description, from the dialog or from posts without text, is replaced by the text
        // copied from the thread.
        if (text.isEmpty()) text = copyAllText(thread);
        QStringList pictures, videos;
        // Media of all the posts is flattened in thread order; from here on it is no longer known
        // which post a picture came from.
        for (const auto &p : thread) {
            for (const PostDraftImage &i : p->images()) pictures << i.imageUrl;
            for (const PostDraftVideo &v : p->videos()) videos << v.url;
        }
        // Pictures still on this computer go up first; a full storage stops the publish. They
        // keep their places among the web ones: the carousel shows them as the person set them.
        auto uploading = _uploadImagesToStorage(pictures);
        const QStringList images = co_await std::move(uploading);
        if (!self) co_return;
        // Videos on this computer go up one by one after the remote ones; a failed one is left out.
        const auto remote = [](const QString &url) { return url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://")); };
        QStringList local;
        for (const QString &v : std::exchange(videos, {})) (remote(v) ? videos : local) << v;
        for (const QString &path : local) {
            auto sending = _uploadVideoToStorage(path);
            const std::optional<QString> url = co_await std::move(sending);
            if (!self) co_return;
            if (url && !url->isEmpty()) videos << *url;
        }
        // The own feed goes first. If it throws, the outside platforms are not contacted.
        if (platforms.contains(QLatin1String(PublishPlatformDefaults::kOwnFeed))) {
            auto publishing = _publishToQuarnFeed(text, images, videos);
            co_await std::move(publishing);
        }
        // The own feed's id is taken out here, because the webhook is meant only for the others;
        // with nothing left, no request is sent.
        QStringList outside;
        for (const QString &p : platforms)
            if (p != QLatin1String(PublishPlatformDefaults::kOwnFeed)) outside << p;
        if (!outside.isEmpty()) {
            // The controller may have gone while the feed was served. Throwing ends in the catch,
            // where the failure is logged and, with nobody left to tell, no message is shown.
            if (!self) throw std::runtime_error("The post creator closed");
            auto handing = self->_publishToExternalPlatforms(text, facebookPageId, images, outside, subreddit, title, videos);
            co_await std::move(handing);
        }
        publishLog(QStringLiteral("published to %1").arg(platforms.join(QStringLiteral(", "))));
        // The avatar's id and name are read while the controller is known to exist and passed on
        // as copies. The record gets the full platform list, own feed included.
        if (self) {
            const QString avatarId = self->_currentAvatar ? json::scalarText(*self->_currentAvatar, "id") : QString();
            const QString avatarName = self->_currentAvatar ? json::string(*self->_currentAvatar, "name") : QString();
            co_await recordOnCalendar(avatarId, avatarName, text, platforms, images);
        }
        // The controller can be alive only because of the hold, with its page no longer shown. In
        // that case neither a message nor a page change follows.
        if (self && self->_shown) {
            const QString message = QStringLiteral("Published to ") + PublishPlatformDefaults::platformDisplayNames(platforms);
            if (self->_snackbar) self->_snackbar(QStringLiteral("Published"), message, true);
            else showBottomSnackbar(message, QStringLiteral("Published"), QColor(lightMode() ? 0xE8F6EC : 0x11271C));
            // Leaving is put off by 120 ms, and by then the state may differ, so the callback
            // tests the controller and its visibility again. A leave handler, when set, replaces
            // the navigator.
            platform::Clock::current().singleShot(std::chrono::milliseconds(120), [self] {
                if (!self || !self->_shown) return;
                if (self->_leave) {
                    self->_leave();
                    return;
                }
                // Only the creator itself is left: a page opened over it meanwhile stays.
                platform::Navigator &navigator = platform::Navigator::instance();
                if (const platform::Page *top = navigator.top(); top && top->pattern == QLatin1String(RoutePattern))
                    navigator.back();
            });
        }
    } catch (const std::exception &e) {
        publishLog(QStringLiteral("failed: ") + QString::fromUtf8(e.what()));
        if (self && self->_shown) {
            QString message = QString::fromUtf8(e.what());
            // Cuts the first "Exception: ", 11 characters long, out of the text shown to the
            // person: "Exception: Storage full" becomes "Storage full". The log line above keeps
            // the full text.
            if (const qsizetype at = message.indexOf(QLatin1String("Exception: ")); at >= 0) message.remove(at, 11);
            if (self->_snackbar) self->_snackbar(QStringLiteral("Publish Failed"), message, false);
            else
                showBottomSnackbar(message, QStringLiteral("Publish Failed"), QColor(lightMode() ? 0xFBEAEC : 0x2A1214),
                                   std::chrono::seconds(4));
        }
    }
    // Success and failure both arrive here, so the hold is given back either way. The early
    // returns above happen only when the controller is gone, or before the hold was taken.
    if (!self) co_return;
    if (self->_shown) self->setPublishing(false);
    self->releaseAfterPublish();
}

// Keeps the controller alive while a publish is running even if its page closes. The former parent
// is remembered so that releaseAfterPublish can undo the step; a second call while held changes
// nothing.
void JournalPostCreatorController::holdForPublish() {
    // Only a controller that a page owns is taken from it; any other owner keeps its own.
    if (_heldForPublish || !parent()) return;
    _heldForPublish = true;
    _pageParent = parent();
    // An object without a parent may be collected by the QML engine if it belongs to JavaScript.
    // Claiming it for C++ before the parent is removed rules that out.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    setParent(nullptr);
}

// Undoes holdForPublish and does nothing if no hold was taken. With the page still there, the
// parent is restored and owns the controller again. Otherwise the deletion is left to the event
// loop, since the calling coroutine is still running inside this object.
void JournalPostCreatorController::releaseAfterPublish() {
    if (!_heldForPublish) return;
    _heldForPublish = false;
    if (_pageParent) {
        setParent(_pageParent);
        return;
    }
    // The page went away meanwhile: nothing shows this controller any more.
    deleteLater();
}

// Sends each video as a loop first, then the text and pictures as one post or one per thread part.
// Returning normally means that the essential posts are out; an essential one that fails throws,
// which stops the whole publish.
QCoro::Task<> JournalPostCreatorController::_publishToQuarnFeed(QString text, QStringList imageUrls, QStringList videoUrls) {
    QPointer self(this);
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) throw std::runtime_error("User not authenticated");
    // Avatar and user data are copied to locals up front, because the current avatar can change,
    // or the controller go, during the many waits below.
    const QString avatarId = _currentAvatar ? json::scalarText(*_currentAvatar, "id") : QString();
    QString avatarName = _currentAvatar ? json::string(*_currentAvatar, "name") : QString();
    if (avatarName.isEmpty()) avatarName = QStringLiteral("User");
    // A thread ("---" lines between its posts) goes to the feed as one post per part; a loop
    // carries the parts as paragraphs.
    const QStringList parts = platform::text::threadParts(text);
    const QString loopText = parts.size() > 1 ? parts.join(QLatin1String("\n\n")) : text;
    const QStringList hashtags = QuarnFeedPublishService::extractHashtags(text);
    // When set, this function replaces both the cover preparation and the publishing service
    // below. It gets the text and a local file and answers with the loop's id.
    auto loopPublisher = _publishLoop;
    QuarnFeedPublishService &feed = QuarnFeedPublishService::instance();

    for (const QString &video : videoUrls) {
        QString file = video;
        // Both publishers take a file, so a web video is first downloaded to the temp folder. A
        // path that is already local is used directly.
        if (isRemote(video)) {
            auto fetching = platform::net::get(QUrl(video));
            const platform::net::Response got = co_await std::move(fetching);
            if (got.status != 200) throw std::runtime_error(QStringLiteral("Failed to download video (%1)").arg(got.status).toStdString());
            file = QDir(tempFolder()).filePath(QStringLiteral("post_loop_publish_%1.mp4").arg(platform::now().millis()));
            QFile out(file);
            // A file that can't be opened and a write that takes fewer bytes than were received,
            // as on a full disk, end the same way. They use the message of a bad download, with 0
            // in place of a status.
            if (!out.open(QIODevice::WriteOnly) || out.write(got.body) != got.body.size())
                throw std::runtime_error("Failed to download video (0)");
        }
        // Needed after the download because the cover is prepared through members of the
        // controller.
        if (!self) throw std::runtime_error("The post creator closed");
        QString loopId;
        if (loopPublisher) {
            auto publishing = loopPublisher(loopText, file);
            loopId = co_await std::move(publishing);
        } else {
            // The draft's thumbnail is looked up by the video's address, not by the downloaded
            // file, whose temporary name no draft knows.
            auto covering = self->_prepareLoopThumbnailFile(imageUrls, file, self->_findDraftVideoThumbnailUrl(video));
            const std::optional<QString> cover = co_await std::move(covering);
            VideoPublishingService service;
            auto publishing = service.publishLoop(loopText, loopText, cover, file);
            loopId = co_await std::move(publishing);
        }
        publishLog(QStringLiteral("loop ") + loopId);
        // The loop is published by now and its feed entry is an extra. An error in this block is
        // logged and the next video follows; thrown further, it would report a failure for a loop
        // that is out.
        try {
            QString loopVideo, loopThumb;
            // The loop's document is read back for its stored video and thumbnail addresses. If
            // the document or a field is missing, the string stays empty and is passed on as no
            // value.
            if (platform::cloud::CloudDb *db = AppCloud::db()) {
                auto reading = db->collection(QStringLiteral("videos")).doc(loopId).get();
                const platform::cloud::DocumentSnapshot doc = co_await std::move(reading);
                if (doc.exists()) {
                    loopVideo = doc.data().value(QStringLiteral("videoUrl")).toString();
                    loopThumb = doc.data().value(QStringLiteral("thumbnailUrl")).toString();
                }
            }
            auto crossPosting = feed.crossPostLoop(avatarId, avatarName, loopText, hashtags, loopId,
                                                   loopThumb.isEmpty() ? std::nullopt : std::optional<QString>(loopThumb), uid,
                                                   loopVideo.isEmpty() ? std::nullopt : std::optional<QString>(loopVideo));
            const std::optional<QString> crossPost = co_await std::move(crossPosting);
            publishLog(QStringLiteral("loop on the feed: ") + crossPost.value_or(QStringLiteral("none")));
        } catch (const std::exception &e) {
            publishLog(QStringLiteral("loop cross-post failed (non-fatal): ") + QString::fromUtf8(e.what()));
        }
        // Reached whether or not the cross-post worked, because the loop exists in both cases.
        VideosRefreshNotifier::instance().announce(avatarName, loopId);
    }

    // With videos and no pictures nothing is left to send: the loops have already carried the
    // text.
    const bool afterVideos = !videoUrls.isEmpty();
    if (afterVideos && imageUrls.isEmpty()) co_return;
    // The feed shows the newest first, so the parts are sent from the last to the first and the
    // opening post, with the pictures, sits on top.
    const QString threadId = parts.size() > 1 ? QStringLiteral("thread_") + QUuid::createUuid().toString(QUuid::Id128) : QString();
    // Three parts are sent as 2, 1, 0. The index has to be signed, since the loop ends when it
    // reaches -1.
    for (qsizetype i = parts.size() - 1; i >= 0; --i) {
        const bool opening = i == 0;
        const QString part = parts.at(i);
        Json media = Json::array();
        // Pictures belong to the opening part alone; the others have an empty media list and are
        // typed "text" by feedContentType.
        if (opening)
            for (const QString &u : imageUrls)
                media.push_back({{"type", "image"}, {"url", u.toStdString()}, {"thumbnailUrl", u.toStdString()}});
        std::optional<Json> extra;
        // threadIndex gives the reading position, not the sending order: of three parts, the first
        // one sent has index 2 and the opening post has index 0.
        if (!threadId.isEmpty()) extra = Json{{"threadId", toStd(threadId)}, {"threadIndex", i}, {"threadSize", parts.size()}};
        QuarnFeedPublishService::Post post{.avatarId = avatarId,
                                           .avatarName = avatarName,
                                           .content = part,
                                           .contentType = feedContentType(part, opening ? int(imageUrls.size()) : 0, afterVideos),
                                           .hashtags = parts.size() > 1 ? QuarnFeedPublishService::extractHashtags(part) : hashtags,
                                           .mediaItems = std::move(media),
                                           .sourceCollection = QStringLiteral("quarn_feed_posts"),
                                           .sourceType = QStringLiteral("post"),
                                           .userId = uid,
                                           .sourceId = std::nullopt,
                                           .extra = std::move(extra)};
        auto publishing = feed.publish(std::move(post));
        const std::optional<QString> id = co_await std::move(publishing);
        // After the loops, the picture post is an extra: the loops are on the feed whatever it
        // answers, so its failure is logged and the publish goes on to the outside platforms.
        if (!id && afterVideos) {
            publishLog(QStringLiteral("picture post after the loops failed (ignored): ")
                       + feed.lastRefusal.value_or(QStringLiteral("no answer")));
            co_return;
        }
        // Alone, a picture or text post that fails fails the publish: the person must not read
        // "Published" for a post that is not on the feed.
        if (!id) {
            const QString failure = feed.lastRefusal.value_or(QStringLiteral("Failed to publish to Quarnhold"));
            throw std::runtime_error(failure.toStdString());
        }
        publishLog(QStringLiteral("feed post ") + *id);
    }
}

// ---- outside platforms, through the automation webhook ----

QCoro::Task<> JournalPostCreatorController::_loadAvatarSocialConnections() {
    // Results are collected in locals and stored in the three fields only at the end. The fields
    // therefore describe one avatar as a whole, and a lookup that finds nothing clears what an
    // earlier one left there.
    QPointer self(this);
    QStringList connected;
    Json details = Json::object();
    std::optional<QString> profile;
    const QString uid = SignedInUser::uid();
    const QString avatarId = _currentAvatar ? json::scalarText(*_currentAvatar, "id") : QString();
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!uid.isEmpty() && !avatarId.isEmpty() && db) {
        try {
            auto reading = db->collection(QStringLiteral("avatar_automation_subscriptions")).doc(uid).get();
            const platform::cloud::DocumentSnapshot doc = co_await std::move(reading);
            const Json data = doc.exists() ? platform::cloud::toJson(doc.data(), platform::cloud::CloudJsonForm{.plain = true}) : Json();
            const Json *avatars = json::member(data, "automationAvatars");
            // Data of an unexpected shape is thrown to the catch below, so it ends as "no
            // connections" instead of being half used.
            if (avatars && !avatars->is_array()) throw std::runtime_error("automationAvatars is not a list");
            for (const Json &entry : avatars ? *avatars : Json::array()) {
                // Entries that aren't objects are skipped, and the search stops at the first entry
                // for this avatar, so a later duplicate has no effect.
                if (!entry.is_object() || json::scalarText(entry, "avatarId") != avatarId) continue;
                const Json *ids = json::member(entry, "socialAccountsConnected");
                if (ids && !ids->is_array()) throw std::runtime_error("socialAccountsConnected is not a list");
                for (const Json &id : ids ? *ids : Json::array()) connected << json::scalarText(&id);
                const Json *d = json::member(entry, "socialAccountDetails");
                if (d && !d->is_object()) throw std::runtime_error("socialAccountDetails is not a map");
                if (d) details = *d;
                const Json *p = json::member(entry, "uploadPostProfile");
                if (p && !p->is_string()) throw std::runtime_error("uploadPostProfile is not a text");
                if (p) profile = QString::fromStdString(p->get<std::string>());
                break;
            }
        } catch (const std::exception &e) {
            qDebug().noquote() << "Error loading social connections: " << e.what();
            // An error can come after some fields were read, for example a good account list
            // followed by bad details. All three are reset so that no partial set is stored.
            connected.clear();
            details = Json::object();
            profile.reset();
        }
    }
    if (!self) co_return;
    _socialAccountsConnected = connected;
    _socialAccountDetails = details;
    _uploadPostProfile = profile;
}

// Makes spellings comparable: " X-Twitter " becomes "x", and other ids are only trimmed and put in
// lower case.
QString JournalPostCreatorController::normalizeExternalPlatformId(const QString &id) {
    const QString n = id.trimmed().toLower();
    return n == QLatin1String("x-twitter") ? QStringLiteral("x") : n;
}

// Builds the request purely from its argument, the time included, so the same input gives the same
// body.
Json JournalPostCreatorController::externalPostBody(const ExternalPost &p) {
    QStringList platforms;
    for (const QString &id : p.platforms) {
        // Repeats are detected after normalizing: ["x", "X-Twitter", " "] is sent as ["x"]. The
        // first occurrence fixes the order.
        const QString n = normalizeExternalPlatformId(id);
        if (!n.isEmpty() && !platforms.contains(n)) platforms << n;
    }
    // The type follows the addresses that are really sent, and a video outranks pictures: one
    // video with three pictures is "video", while imageUrls still lists all three.
    const QString contentType = !p.videoUrls.isEmpty()  ? QStringLiteral("video")
                                : p.imageUrls.isEmpty()  ? QStringLiteral("text")
                                : p.imageUrls.size() == 1 ? QStringLiteral("image")
                                                          : QStringLiteral("carousel");
    auto texts = [](const QStringList &list) {
        Json out = Json::array();
        for (const QString &t : list) out.push_back(t.toStdString());
        return out;
    };
    // One time stamp goes into both ids. For user "u1" at 1700000000000 they are
    // "journal_post_video_1700000000000" and "journal_post_u1_1700000000000".
    const QString millis = QString::number(p.nowMillis);
    // value(0) gives an empty string for an empty list, so imageUrl and videoUrl are present in
    // every request, blank when there is no such media. The text is repeated under description,
    // caption and content.
    Json body{{"userId", p.userId.toStdString()},
              {"videoId", ("journal_post_video_" + millis).toStdString()},
              {"reviewId", ("journal_post_" + p.userId + "_" + millis).toStdString()},
              {"action", "confirm"},
              {"approved", true},
              {"avatarId", p.avatarId.toStdString()},
              {"avatarName", p.avatarName.toStdString()},
              {"title", p.title.toStdString()},
              {"description", p.text.toStdString()},
              {"caption", p.text.toStdString()},
              {"contentType", contentType.toStdString()},
              {"content", p.text.toStdString()},
              {"imageUrl", p.imageUrls.value(0).toStdString()},
              {"imageUrls", texts(p.imageUrls)},
              {"videoUrl", p.videoUrls.value(0).toStdString()},
              {"platforms", texts(platforms)},
              {"uploadPostProfile", p.uploadPostProfile.toStdString()}};
    // The key is left out when no subreddit was chosen. A leading "r/" is dropped, so "r/pics" and
    // "pics" both send "pics".
    if (p.subreddit) {
        QString sub = p.subreddit->trimmed();
        if (sub.startsWith(QLatin1String("r/"))) sub = sub.mid(2);
        body["subreddit"] = sub.toStdString();
    }
    // The same page id is sent under both spellings; a change to one has to be made to the other.
    if (p.facebookPageId) {
        const std::string page = p.facebookPageId->trimmed().toStdString();
        body["facebookPageId"] = page;
        body["facebook_page_id"] = page;
    }
    return body;
}

// Returning normally means that the webhook accepted the post; a refusal is thrown with the text
// for the person. Warnings are added to the caller's list before most refusals are decided, so the
// caller can show them even when this throws.
void JournalPostCreatorController::readExternalAnswer(int status, const QByteArray &body, QStringList &warnings) {
    const bool ok = status >= 200 && status <= 299;
    if (ok && body.trimmed().isEmpty())
        throw std::runtime_error(QStringLiteral("External publish webhook returned empty response (HTTP %1). This usually means "
                                                "automation is running an outdated confirm-post workflow. Please "
                                                "re-import/activate workflow-e-uploadpost-publisher.json on automation n8n.")
                                     .arg(status)
                                     .toStdString());
    // Parsing without exceptions turns broken JSON into a value that is not an object, so the
    // block below is skipped and the status alone decides. A 200 with plain text passes; a 500
    // with plain text fails and shows that text.
    const Json parsed = body.trimmed().isEmpty() ? Json() : Json::parse(body.toStdString(), nullptr, false);
    QString message;
    if (parsed.is_object()) {
        // A missing key and a null both read as empty; any other type is an error and fails the
        // publish.
        auto textOr = [&](const char *key) {
            const Json *v = json::member(parsed, key);
            if (v && !v->is_null() && !v->is_string()) throw std::runtime_error(std::string("\"") + key + "\" is not a text");
            return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString();
        };
        auto listOr = [&](const char *key) {
            const Json *v = json::member(parsed, key);
            if (v && !v->is_null() && !v->is_array()) throw std::runtime_error(std::string("\"") + key + "\" is not a list");
            return v && v->is_array() ? *v : Json::array();
        };
        const QString answerStatus = textOr("status");
        message = textOr("message");
        // A warning that is not text is kept in its JSON form instead of being dropped.
        for (const Json &w : listOr("warnings")) warnings << (w.is_string() ? QString::fromStdString(w.get<std::string>()) : QString::fromUtf8(dumpJson(w)));
        const Json incompatible = listOr("incompatiblePlatforms");
        if (!incompatible.empty()) publishLog(QStringLiteral("incompatible platforms: ") + QString::fromUtf8(dumpJson(incompatible)));
        // Checked before the status code, because a refusal can arrive with a 200.
        if (answerStatus == QLatin1String("validation_error"))
            throw std::runtime_error(message.isEmpty() ? std::string("No selected platform supports this content type.") : message.toStdString());
        // Needs both signs together: status "error" and success explicitly false. With only one of
        // them the status code below decides.
        const Json *success = json::member(parsed, "success");
        if (answerStatus == QLatin1String("error") && success && success->is_boolean() && !success->get<bool>())
            throw std::runtime_error(message.isEmpty() ? std::string("External publish failed.") : message.toStdString());
    }
    if (ok) return;
    // Prefers the message from the answer and falls back to the raw body, so a 502 without a
    // message still shows what came back.
    throw std::runtime_error(QStringLiteral("External publish failed (%1): %2")
                                 .arg(status)
                                 .arg(message.isEmpty() ? QString::fromUtf8(body) : message)
                                 .toStdString());
}

QCoro::Task<> JournalPostCreatorController::_publishToExternalPlatforms(QString text, std::optional<QString> facebookPageId,
                                                                        QStringList imageUrls, QStringList platforms,
                                                                        std::optional<QString> subreddit, QString title,
                                                                        QStringList videoUrls) {
    // Sends one request for all the outside platforms together. The avatar and its upload profile
    // must be loaded already; a missing one is thrown before anything is sent, with a text the
    // person can act on.
    QPointer self(this);
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) throw std::runtime_error("User not authenticated");
    if (!_currentAvatar) throw std::runtime_error("Avatar not loaded");
    if (!_uploadPostProfile || _uploadPostProfile->trimmed().isEmpty())
        throw std::runtime_error("External posting is not configured for this avatar. Please connect social accounts in Avatar Dashboard.");
    ExternalPost post;
    post.userId = uid;
    post.nowMillis = platform::now().millis();
    post.avatarId = json::scalarText(*_currentAvatar, "id");
    post.avatarName = json::string(*_currentAvatar, "name");
    if (post.avatarName.isEmpty()) post.avatarName = QStringLiteral("Avatar");
    post.title = title;
    post.text = text;
    // Only web addresses are passed on, since a path on this computer means nothing to an outside
    // platform.
    for (const QString &u : imageUrls)
        if (isRemote(u)) post.imageUrls << u;
    for (const QString &u : videoUrls)
        if (isRemote(u)) post.videoUrls << u;
    post.platforms = platforms;
    post.uploadPostProfile = *_uploadPostProfile;
    post.subreddit = subreddit;
    post.facebookPageId = facebookPageId;
    // The automation host is the local server: it keeps the request and answers for itself.
    auto sending = ApiClient::post(QStringLiteral("/webhook/confirm-post"), externalPostBody(post));
    const ApiClient::Response response = co_await std::move(sending);
    qDebug().noquote() << "[PostCreator][External] status" << response.status;
    QStringList warnings;
    // Warnings filled in before a failure would be lost with the exception. They are shown first,
    // then the same exception goes on to _publishToPlatforms.
    try {
        readExternalAnswer(response.status, response.body, warnings);
    } catch (...) {
        if (!warnings.isEmpty() && self) self->infoToast(warnings.join(u'\n'));
        throw;
    }
    if (!warnings.isEmpty() && self) self->infoToast(warnings.join(u'\n'));
}

} // namespace qh
