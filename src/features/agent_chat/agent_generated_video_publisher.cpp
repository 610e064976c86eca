/*
 * Takes a review id from the agent chat to an approved post and reports how that went.
 * publishFromAgentChat shows the outcome of publishAgentSocialDraft, which first checks for a
 * window and then hands over to runPublish. That one gathers the draft, a starting title and the
 * avatar's connections, asks the person for platforms when review is required, and ends in the
 * approve hook. The dialog, avatar, review service and messages are reached through hooks(),
 * looked up anew at each use. A missing draft only leaves fields empty, while a missing sign-in
 * yields no publish context and ends the run.
 */
#include "features/agent_chat/agent_generated_video_publisher.h"

#include <QDebug>
#include <QGuiApplication>
#include <QWindow>
#include "base/api/home_controller_port.h"
#include "base/cloud/app_cloud.h"
#include "features/publishing/publish_platform_defaults.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/query.h"
#include "platform/json_fields.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry.h"
#include "services/posts/posting_review_policy_service.h"

namespace qh {

namespace {

namespace cloud = platform::cloud;
using Publisher = AgentGeneratedVideoPublisher;

// Whether an id can stand as exactly one segment of a document path. An id such as "a/b" would
// turn users/u/scene_lists/a/b into a deeper path that names something else, so callers answer
// "nothing found" instead of reading it.
bool isPublisherPathSegment(const QString &id) {
    return !id.isEmpty() && !id.contains(QLatin1Char('/')) && id != QLatin1String(".") && id != QLatin1String("..");
}

// Reads one document as plain JSON, with timestamps as epoch milliseconds. None means no database
// or no such document; a failing read is not caught here but thrown through the co_await, so
// callers that must go on need their own try block.
QCoro::Task<std::optional<Json>> readPublisherDoc(QString path) {
    cloud::CloudDb *db = AppCloud::db();
    if (!db) co_return std::nullopt;
    const cloud::DocumentReference ref = db->doc(path);
    const cloud::DocumentSnapshot snap = co_await ref.get();
    if (!snap.exists()) co_return std::nullopt;
    co_return cloud::toJson(snap.data(), cloud::CloudJsonForm{.timestamp = cloud::epochMillis, .plain = true});
}

std::optional<QString> nonEmptyText(const QString &s) {
    if (s.isEmpty()) return std::nullopt;
    return s;
}

// Asks the home controller first and falls back to the "currentAvatar" map in the signed-in user's
// document. The fallback also runs when the controller answers with nothing or with something
// other than an object. Errors pass through to buildPublishContext, which treats them as no
// avatar.
QCoro::Task<std::optional<Json>> defaultCurrentAvatar() {
    if (auto home = platform::Registry::instance().tryFind<HomeControllerPort>()) {
        auto current = home->getCurrentAvatar(false);
        std::optional<Json> avatar = co_await std::move(current);
        if (avatar && avatar->is_object()) co_return avatar;
    }
    const std::optional<QString> uid = AppCloud::signedInUid();
    if (!uid) co_return std::nullopt;
    const std::optional<Json> user = co_await readPublisherDoc(QStringLiteral("users/") + *uid);
    const Json *avatar = user ? json::object(json::member(*user, "currentAvatar")) : nullptr;
    if (!avatar) co_return std::nullopt;
    co_return *avatar;
}

void defaultPublisherSnackbar(QString message, QString title, std::optional<QColor> background, std::chrono::milliseconds duration) {
    platform::Message m;
    m.kind = QStringLiteral("snackbar");
    m.title = title;
    m.text = message;
    m.duration = duration;
    // Without a background the style stays unset, which leaves the look to whoever shows the
    // message.
    if (background) m.style = {{QStringLiteral("backgroundColor"), *background}};
    platform::Navigator::instance().messenger().show(std::move(m));
}

void defaultPublisherErrorToast(QString message) {
    if (message.trimmed().isEmpty()) return;
    platform::Message m;
    m.kind = QStringLiteral("error");
    m.text = message;
    platform::Navigator::instance().snackbar().show(std::move(m));
}

} // namespace

namespace {

// Gives every member left empty its built-in.
void fillPublisherBuiltIns(Publisher::Hooks &h) {
    // Tests only that a top-level window exists, not that it is visible or active.
    if (!h.canShowDialog) h.canShowDialog = [] { return !QGuiApplication::topLevelWindows().isEmpty(); };
    if (!h.isReviewRequired) h.isReviewRequired = [] { return PostingReviewPolicyService::isReviewRequired(); };
    if (!h.showDialog) h.showDialog = [](PublishPlatformDialog::Config c) { return PublishPlatformDialog::show(std::move(c)); };
    if (!h.currentAvatar) h.currentAvatar = [] { return defaultCurrentAvatar(); };
    if (!h.approve)
        h.approve = [](QString id, VideoReviewService::ApproveArgs a) { return VideoReviewService::approveVideo(id, std::move(a)); };
    if (!h.sceneListForReview)
        h.sceneListForReview = [](QString id, std::optional<QString> run) {
            return VideoReviewService::resolveSceneListIdForReview(id, std::move(run));
        };
    if (!h.snackbar) h.snackbar = defaultPublisherSnackbar;
    if (!h.errorToast) h.errorToast = defaultPublisherErrorToast;
}

} // namespace

// Looks in the registry on every call, so hooks registered after the first publish still take
// effect. The result is never null and each of its members can be called without a check.
std::shared_ptr<const AgentGeneratedVideoPublisher::Hooks> AgentGeneratedVideoPublisher::hooks() {
    const std::shared_ptr<Hooks> registered = platform::Registry::instance().tryFind<Hooks>();
    if (!registered) {
        // Built once, on the first call that finds nothing registered, and shared from then on.
        static const std::shared_ptr<const Hooks> builtIn = [] {
            auto h = std::make_shared<Hooks>();
            fillPublisherBuiltIns(*h);
            return h;
        }();
        return builtIn;
    }
    // The gaps are filled in the registered object itself, so later calls find it complete and
    // skip this step. Members that were set are left as they are.
    if (!registered->approve || !registered->snackbar || !registered->errorToast || !registered->canShowDialog ||
        !registered->isReviewRequired || !registered->showDialog || !registered->currentAvatar ||
        !registered->sceneListForReview)
        fillPublisherBuiltIns(*registered);
    return registered;
}

// None means that no dialog could be shown; publishAgentSocialDraft has already told the person,
// so nothing more is shown here.
QCoro::Task<std::optional<VideoPublishOutcome>> AgentGeneratedVideoPublisher::publishFromAgentChat(QString reviewId,
                                                                                                  std::optional<QString> coverUrl) {
    auto publishing = publishAgentSocialDraft(std::move(reviewId), std::move(coverUrl));
    const std::optional<VideoPublishOutcome> outcome = co_await std::move(publishing);
    if (!outcome) co_return std::nullopt;
    // A cancelled publish is recognised by its message text, so runPublish must return exactly
    // kCancelled for it. Any other wording would show up as "Publish Failed" after the person
    // closed the dialog.
    if (!outcome->success && outcome->message == QLatin1String(kCancelled)) co_return outcome;
    using namespace std::chrono_literals;
    if (outcome->success) hooks()->snackbar(outcome->message, QStringLiteral("Published"), QColor(0x11, 0x27, 0x1C), 3s);
    else hooks()->snackbar(outcome->message, QStringLiteral("Publish Failed"), QColor(0x2A, 0x12, 0x14), 4s);
    co_return outcome;
}

// The window check comes before any loading and applies even when no review turns out to be
// needed, since that is not known yet at this point.
QCoro::Task<std::optional<VideoPublishOutcome>> AgentGeneratedVideoPublisher::publishAgentSocialDraft(QString reviewId,
                                                                                                     std::optional<QString> coverUrl) {
    if (!hooks()->canShowDialog()) {
        using namespace std::chrono_literals;
        hooks()->errorToast(QStringLiteral("Could not open publish dialog. Try again."));
        hooks()->snackbar(QStringLiteral("Could not open publish dialog. Restart the app and try again."),
                         QStringLiteral("Publish"), std::nullopt, 4s);
        co_return std::nullopt;
    }
    auto running = runPublish(std::move(reviewId), std::move(coverUrl));
    co_return co_await std::move(running);
}

// Always ends in an outcome: the early exits return a failed one with its reason, and a
// std::exception from any step becomes "Error: " plus its text. The steps run one after another
// because the title needs the draft, and both the dialog and the defaults need the context.
QCoro::Task<VideoPublishOutcome> AgentGeneratedVideoPublisher::runPublish(QString reviewId, std::optional<QString> coverUrl) {
    try {
        if (reviewId.isEmpty())
            co_return VideoPublishOutcome{
                QStringLiteral("This video is not in a review queue yet. Open Video Reviews to publish."), false};
        auto loading = loadDraftPublishContent(reviewId);
        // None here does not stop the publish. The title can still come from the scene list, and
        // the description is then empty.
        const std::optional<DraftContent> content = co_await std::move(loading);
        const std::optional<QString> uid = AppCloud::signedInUid();
        QString initialTitle;
        if (uid) {
            auto titling = resolvePublishInitialTitle(content ? std::optional<Json>(content->draft) : std::nullopt, reviewId, *uid);
            initialTitle = co_await std::move(titling);
        }
        const QString description = content ? content->description : QString();
        // The caller's cover wins unless it is blank, then the draft's thumbnail is used, else the
        // text stays empty. With coverUrl "  " and a draft thumbnail "t.png" the cover is "t.png".
        // It is used only as the dialog's thumbnail and is not part of the approve arguments.
        QString cover = coverUrl.value_or(QString()).trimmed();
        if (cover.isEmpty() && content) cover = content->thumbnailUrl.value_or(QString());
        auto asking = hooks()->isReviewRequired();
        const bool reviewRequired = co_await std::move(asking);
        auto building = buildPublishContext();
        const std::optional<PublishContext> context = co_await std::move(building);
        if (!context) co_return VideoPublishOutcome{QStringLiteral("Unable to load publish settings"), false};
        const std::optional<QString> subreddit = PublishPlatformDefaults::redditSubreddit(context->details);
        const std::optional<QString> pageId = PublishPlatformDefaults::facebookPageId(context->details);

        VideoReviewService::ApproveArgs args;
        if (reviewRequired) {
            // Checked a second time because the window may have closed during the awaits above.
            // This counts as a cancel, so the chat shows no message for it.
            if (!hooks()->canShowDialog()) co_return VideoPublishOutcome{QString::fromLatin1(kCancelled), false};
            PublishPlatformDialog::Config config;
            config.avatarName = context->avatarName;
            config.connectedPlatforms = context->connections;
            config.description = description;
            config.title = nonEmptyText(initialTitle);
            config.socialAccountDetails = context->details;
            config.thumbnailUrl = cover;
            config.avatarImageUrl = context->avatarImageUrl;
            config.initialSubreddit = subreddit;
            config.initialFacebookPageId = pageId;
            auto showing = hooks()->showDialog(std::move(config));
            const std::optional<PublishPlatformResult> chosen = co_await std::move(showing);
            // A dialog that closes without a result is a cancel, and nothing has been approved by
            // then.
            if (!chosen) co_return VideoPublishOutcome{QString::fromLatin1(kCancelled), false};
            args.selectedPlatforms = chosen->platforms;
            // A title blanked in the dialog falls back to the initial one, which may itself be
            // empty. The description is taken as entered, so clearing it does publish without one.
            args.title = chosen->title.trimmed().isEmpty() ? initialTitle : chosen->title;
            args.description = chosen->description;
            // A field holding only spaces becomes none, so the review service gets either real
            // text or nothing for the subreddit and the page id.
            args.subreddit = chosen->subreddit ? nonEmptyText(chosen->subreddit->trimmed()) : std::nullopt;
            args.facebookPageId = chosen->facebookPageId ? nonEmptyText(chosen->facebookPageId->trimmed()) : std::nullopt;
        } else {
            // Without a review nobody picks platforms: they are derived from the avatar's
            // connections, and the texts are those found in the draft and scene list.
            args.selectedPlatforms = PublishPlatformDefaults::buildDefaultPlatforms(context->connections);
            args.title = initialTitle;
            args.description = description;
            args.subreddit = subreddit;
            args.facebookPageId = pageId;
        }
        auto approving = hooks()->approve(reviewId, std::move(args));
        const ReviewActionResult result = co_await std::move(approving);
        co_return VideoPublishOutcome{result.message, result.success};
    } catch (const std::exception &e) {
        co_return VideoPublishOutcome{QStringLiteral("Error: ") + QString::fromUtf8(e.what()), false};
    }
}

// Gathers who is publishing and where to. None comes back only when nobody is signed in or a step
// throws outside the avatar lookup; having no avatar or no connections still gives a usable
// context.
QCoro::Task<std::optional<AgentGeneratedVideoPublisher::PublishContext>> AgentGeneratedVideoPublisher::buildPublishContext() {
    const std::optional<QString> uid = AppCloud::signedInUid();
    if (!uid) co_return std::nullopt;
    try {
        std::optional<Json> avatar;
        // An inner try of its own, because the outer one would turn a failed avatar lookup into
        // "Unable to load publish settings".
        try {
            auto current = hooks()->currentAvatar();
            avatar = co_await std::move(current);
        } catch (const std::exception &) {
            // Publishing goes on without an avatar.
        }
        PublishContext context;
        QString avatarId;
        // The name shown when there is no avatar or its name is blank.
        context.avatarName = QStringLiteral("Avatar");
        if (avatar && avatar->is_object()) {
            avatarId = json::scalarText(*avatar, "id").trimmed();
            const QString name = json::text(json::present(*avatar, "name")).trimmed();
            if (!name.isEmpty()) context.avatarName = name;
            context.avatarImageUrl = json::optString(*avatar, "imageUrl");
        }
        // Without an avatar id there is no entry to look for, so the connections stay empty and
        // the details stay an empty object.
        if (!avatarId.isEmpty()) {
            auto loading = loadAvatarSocialConnections(*uid, avatarId);
            const Json social = co_await std::move(loading);
            if (const Json *c = json::array(json::member(social, "connections")))
                for (const Json &id : *c) context.connections << json::text(&id);
            if (const Json *d = json::object(json::member(social, "details"))) context.details = *d;
        }
        co_return context;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// Finds the avatar's entry in the user's subscription document. The result has both keys in every
// case, with an empty array and an empty object when the document, the list or the entry is absent
// or the read fails.
QCoro::Task<Json> AgentGeneratedVideoPublisher::loadAvatarSocialConnections(QString uid, QString avatarId) {
    Json none{{"connections", Json::array()}, {"details", Json::object()}};
    try {
        if (!isPublisherPathSegment(uid)) co_return none;
        const std::optional<Json> doc = co_await readPublisherDoc(QStringLiteral("avatar_automation_subscriptions/") + uid);
        const Json *avatars = doc ? json::array(json::member(*doc, "automationAvatars")) : nullptr;
        if (!avatars) co_return none;
        for (const Json &entry : *avatars) {
            // The first entry with this avatar id decides, and later duplicates are not looked at.
            // An entry with connections but no "socialAccountDetails" object gives those
            // connections with empty details.
            if (!entry.is_object() || json::scalarText(entry, "avatarId") != avatarId) continue;
            Json connections = Json::array();
            if (const Json *list = json::array(json::member(entry, "socialAccountsConnected")))
                for (const Json &id : *list) connections.push_back(toStd(json::text(&id)));
            const Json *details = json::object(json::member(entry, "socialAccountDetails"));
            co_return Json{{"connections", connections}, {"details", details ? *details : Json::object()}};
        }
    } catch (const std::exception &) {
        // No connections: the publish goes to our own feed only.
    }
    co_return none;
}

// None for a blank or unusable id, a missing document, a failed read or a blank title. The caller
// treats these alike and goes on with an empty title.
QCoro::Task<std::optional<QString>> AgentGeneratedVideoPublisher::fetchSceneListTitle(QString uid, QString sceneListId) {
    if (sceneListId.trimmed().isEmpty() || !isPublisherPathSegment(sceneListId)) co_return std::nullopt;
    try {
        const std::optional<Json> doc = co_await readPublisherDoc(QStringLiteral("users/%1/scene_lists/%2").arg(uid, sceneListId));
        if (!doc) co_return std::nullopt;
        const Json *title = json::firstPresent(*doc, {"title", "name"});
        co_return nonEmptyText(json::text(title).trimmed());
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// Tries the cheapest source first: a title within the draft needs no further lookup. Otherwise the
// scene list behind the review is found and its title read. An empty text, not an error, says that
// neither had one.
QCoro::Task<QString> AgentGeneratedVideoPublisher::resolvePublishInitialTitle(std::optional<Json> draft, QString reviewId,
                                                                             QString uid) {
    if (const std::optional<QString> structured = PublishPlatformDefaults::structuredVideoTitleFromDraft(draft))
        co_return *structured;
    std::optional<QString> run;
    // The draft may carry its run id under either spelling. Without a draft or an id the hook gets
    // none and has only the review id to go by.
    if (draft) run = nonEmptyText(json::text(json::firstPresent(*draft, {"executionId", "execution_id"})).trimmed());
    auto resolving = hooks()->sceneListForReview(reviewId, run);
    const std::optional<QString> sceneList = co_await std::move(resolving);
    if (sceneList && !sceneList->isEmpty()) {
        auto fetching = fetchSceneListTitle(uid, *sceneList);
        const std::optional<QString> title = co_await std::move(fetching);
        if (title) co_return *title;
    }
    co_return QString();
}

// The draft is stored under the review id, so that id is used directly as the last path segment.
// None covers no sign-in, an unusable id, a missing draft and a failed read.
QCoro::Task<std::optional<AgentGeneratedVideoPublisher::DraftContent>> AgentGeneratedVideoPublisher::loadDraftPublishContent(
    QString reviewId) {
    const std::optional<QString> uid = AppCloud::signedInUid();
    if (!uid || reviewId.isEmpty() || !isPublisherPathSegment(reviewId)) co_return std::nullopt;
    try {
        const std::optional<Json> draft =
            co_await readPublisherDoc(QStringLiteral("users/%1/social_post_drafts/%2").arg(*uid, reviewId));
        if (!draft) co_return std::nullopt;
        DraftContent content;
        content.draft = *draft;
        // The first key with non-blank text wins, in this order. With "description" of "  ",
        // "body" of 5 and "caption" of "Hi ", the first trims to nothing, the second is no string,
        // and the result is "Hi".
        for (const char *key : {"description", "body", "caption", "post_description", "content"}) {
            const Json *v = json::member(*draft, key);
            if (!v || !v->is_string()) continue;
            const QString t = fromStd(v->get<std::string>()).trimmed();
            if (!t.isEmpty()) {
                content.description = t;
                break;
            }
        }
        content.thumbnailUrl = nonEmptyText(json::text(json::firstPresent(*draft, {"thumbnail_url", "thumbnailUrl"})).trimmed());
        co_return content;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// Finds the review id that belongs to a run by searching the user's drafts, and returns the id of
// the draft document. None when there is no run id, sign-in or database, or when no draft matches.
QCoro::Task<std::optional<QString>> AgentGeneratedVideoPublisher::resolveDraftReviewId(std::optional<QString> executionId) {
    const std::optional<QString> uid = AppCloud::signedInUid();
    cloud::CloudDb *db = AppCloud::db();
    if (!executionId || executionId->trimmed().isEmpty() || !uid || !db) co_return std::nullopt;
    const cloud::CollectionReference drafts = db->collection(QStringLiteral("users/%1/social_post_drafts").arg(*uid));
    // Asked in this order, one query at a time, stopping at the first match. A draft whose own run
    // id matches is therefore preferred to one that only lists the run among its pending or
    // resolved ids.
    const std::pair<const char *, const char *> lookups[] = {{"executionId", "=="},
                                                             {"execution_id", "=="},
                                                             {"pending_execution_ids", "array-contains"},
                                                             {"resolved_execution_ids", "array-contains"}};
    try {
        for (const auto &[field, op] : lookups) {
            const cloud::Query query =
                drafts.where(QString::fromLatin1(field), QString::fromLatin1(op), cloud::CloudValue(*executionId)).limit(1);
            const cloud::QuerySnapshot snap = co_await query.get();
            if (!snap.docs().empty()) co_return snap.docs().front().id();
        }
    } catch (const std::exception &e) {
        // One failed query ends the search, so the lookups after it are not tried and the caller
        // gets none.
        qDebug().noquote() << "[video publish] draft lookup failed:" << e.what();
    }
    co_return std::nullopt;
}

} // namespace qh
