/*
 * Keeps a social post sheet's media, account data and editable text current from the cloud
 * database. Snapshots of the approval event and of the post draft are merged into shared fields by
 * applyEvent and applyDraft, and both then look for generation processes to follow.
 * applyGeneration takes the results of those processes and ends their subscriptions once there is
 * enough to show. Separately, _load reads the subscriptions, draft and avatar documents once and
 * hands them to applyLoad, which fills the selection, accounts and text. Callbacks hold the
 * controller through a QPointer, since it can be destroyed while a subscription or read is
 * pending.
 */
#include "features/agent_chat/turn/sheets/social_post_sheet_controller.h"
#include "features/agent_chat/turn/sheets/social_post_sheet_controller_detail.h"
#include "features/agent_chat/turn/sheets/review_sheet_host.h"

#include <QClipboard>
#include <QDebug>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "services/loops/model/post_review.h"
#include "features/agent_chat/turn/cards/post_caption_limit.h"
#include "features/agent_chat/turn/cards/social_post_media.h"
#include "features/agent_chat/turn/cards/talk_about_card.h"
#include "features/requests/request_model.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/json_fields.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "services/agent/runs/contract_tables.h"
#include "services/media_tools/editor_launcher.h"
#include "services/theme/app_theme_service.h"
#include "services/publishing/video_review_service.h"

namespace qh {

namespace cloud = platform::cloud;

// ---- listeners

bool SocialPostSheetController::_merge(QString &field, const QString &candidate) {
    // An empty candidate means the source has no value, so it never erases what another source
    // already gave. The result tells whether the field changed. Callers collect it with |= rather
    // than ||, which would skip the later merges once one had returned true.
    if (candidate.isEmpty() || candidate == field) return false;
    field = candidate;
    return true;
}

// Media fields are taken from widgetConfig alone. An event without it changes none of them but is
// still searched for pending generation ids. Where a key has two spellings, the snake_case one is
// read first and the camelCase one stands in when it is empty.
void SocialPostSheetController::applyEvent(const Json &event) {
    if (_disposed) return;
    const Json *configPtr = json::object(json::member(event, "widgetConfig"));
    const Json &config = configPtr ? *configPtr : event;
    bool change = false;
    if (configPtr) {
        QString content = json::string(config, "content_type");
        if (content.isEmpty()) content = json::string(config, "contentType");
        QString type = json::string(config, "media_type");
        if (type.isEmpty()) type = json::string(config, "mediaType");
        QStringList slides = SocialPostMedia::urlsAt(config, "media_urls");
        if (slides.isEmpty()) slides = SocialPostMedia::urlsAt(config, "mediaUrls");
        change |= _merge(_mediaUrl, SocialPostMedia::extractPrimaryMediaUrl(config));
        change |= _merge(_mediaType, type);
        change |= _merge(_liveContentType, content);
        if (!slides.isEmpty() && slides.size() != _mediaUrls.size()) {
            _mediaUrls = slides;
            change = true;
        }
        change |= _merge(_thumbnailUrl, SocialPostMedia::extractArtworkUrl(config));
    }
    if (change) emit changed();
    // Must follow the merges, because whether a listener is started depends on the media and
    // artwork fields they may just have filled.
    _tryStartGenerationListener(config);
}

void SocialPostSheetController::applyDraft(const Json &draft) {
    if (_disposed) return;
    // The draft is read against the content type known before this snapshot; the type it carries
    // itself is merged further down.
    const SocialPostMedia::DraftMedia media = SocialPostMedia::draftMedia(draft, _liveContentType, contentType());
    bool change = false;
    change |= _merge(_mediaUrl, media.url);
    change |= _merge(_mediaType, media.type);
    if (!media.slides.isEmpty() && media.slides.size() != _mediaUrls.size()) {
        _mediaUrls = media.slides;
        change = true;
    }
    change |= _merge(_liveContentType, media.contentType);
    change |= _merge(_thumbnailUrl, media.artwork);
    if (change) emit changed();
    _tryStartGenerationListener(draft);
}

// A snapshot that arrives after its process was cancelled is dropped here, because the id is then
// gone from _listened.
void SocialPostSheetController::applyGeneration(const QString &processId, const Json &data) {
    if (_disposed || !_listened.contains(processId)) return;
    const QString status = json::string(data, "status");
    const SocialPostMedia::Resolved media = SocialPostMedia::extractResolvedMedia(data, processId, contentType());
    const QString artwork = SocialPostMedia::extractArtworkUrl(data);
    bool change = false;
    // URL and type are accepted together or not at all, so a new file is not paired here with the
    // type of an old one. That is why _merge, which looks at one field at a time, is not used for
    // them.
    if (!media.url.isEmpty() && !media.type.isEmpty() &&
        SocialPostMedia::shouldAcceptResolvedMedia(contentType(), media.type, media.url, processId) &&
        (media.url != _mediaUrl || media.type != _mediaType)) {
        _mediaUrl = media.url;
        _mediaType = media.type;
        change = true;
    }
    change |= _merge(_thumbnailUrl, artwork);
    if (change) emit changed();
    const bool hasMedia = !_mediaUrl.isEmpty();
    // Artwork is waited for with music alone. A track without a cover keeps its listeners while
    // the status is neither completed nor failed; once the process has ended, the media at hand is
    // enough and all listeners go.
    const bool hasArtwork = !_thumbnailUrl.isEmpty() || contentType() != QLatin1String("music");
    const bool terminal = status == QLatin1String("completed") || status == QLatin1String("failed");
    // A process that ends while there is still no media gives up just its own listener, since
    // another id may yet deliver.
    if ((hasMedia && hasArtwork) || (terminal && hasMedia)) _cancelAllGenerationListeners();
    else if (terminal) _cancelGenerationListener(processId);
}

// Needs a signed-in user, a database and an event id. Without them no subscription is made and a
// log line tells which part was empty, the user or the event.
void SocialPostSheetController::_startEventListener() {
    const std::optional<QString> uid = social_sheet_detail::signedInUid();
    auto *db = AppCloud::db();
    if (!uid || !db || _item.eventId.isEmpty()) {
        social_sheet_detail::approvalLog(QStringLiteral("event-listener NOT started uid=%1 event=%2").arg(uid.value_or(QString()), _item.eventId));
        return;
    }
    const cloud::DocumentReference ref = db->doc(QStringLiteral("users/%1/action_required_events/%2").arg(*uid, _item.eventId));
    if (!ref.isValid()) return;
    QPointer self(this);
    // The callback can run long after this method has returned, so it checks that the controller
    // exists and is not disposed before using it. A document that does not exist is ignored, which
    // leaves the fields as they were.
    _eventSub = ref.onSnapshot(
                        [self](const cloud::DocumentSnapshot &snap) {
                            if (!self || self->_disposed || !snap.exists()) return;
                            self->applyEvent(social_sheet_detail::jsonOf(snap));
                        },
                        [](const cloud::CloudException &error) { qDebug().noquote() << "Event listener error:" << error.what(); });
}

// Follows the draft stored under the item's review id, the same document that _load reads once.
// Items that are not post drafts are turned away before the user and database are looked up.
void SocialPostSheetController::_startDraftListener() {
    if (!isPostDraft()) {
        social_sheet_detail::approvalLog(QStringLiteral("draft-listener NOT started review=") + _item.reviewId);
        return;
    }
    const std::optional<QString> uid = social_sheet_detail::signedInUid();
    auto *db = AppCloud::db();
    if (!uid || !db) {
        social_sheet_detail::approvalLog(QStringLiteral("draft-listener NOT started: no user"));
        return;
    }
    const cloud::DocumentReference ref = db->doc(QStringLiteral("users/%1/social_post_drafts/%2").arg(*uid, _item.reviewId));
    if (!ref.isValid()) return;
    QPointer self(this);
    _draftSub = ref.onSnapshot(
        [self](const cloud::DocumentSnapshot &snap) {
            if (!self || self->_disposed || !snap.exists()) return;
            self->applyDraft(social_sheet_detail::jsonOf(snap));
        },
        [](const cloud::CloudException &error) { qDebug().noquote() << "Draft listener error:" << error.what(); });
}

void SocialPostSheetController::_tryStartGenerationListener(const Json &map) {
    // Media that is already there ends the search, except for music without artwork: a track with
    // a URL but an empty thumbnail still has its processes followed for the cover.
    if (!_mediaUrl.isEmpty() && !(contentType() == QLatin1String("music") && _thumbnailUrl.isEmpty())) return;
    for (const QString &id : SocialPostMedia::pendingExecutionIds(map)) {
        if (_listened.contains(id)) continue;
        // The id goes into the set before the subscription is made, because applyGeneration
        // ignores data for ids it does not find there. The set also keeps repeated snapshots
        // naming the same id from subscribing twice.
        _listened.insert(id);
        _startGenerationListener(id);
    }
}

void SocialPostSheetController::_startGenerationListener(const QString &id) {
    auto *db = AppCloud::db();
    if (!db) return;
    const cloud::DocumentReference ref = db->doc(QStringLiteral("generation_processes/") + id);
    // An id that is not one document's name is not followed.
    if (!ref.isValid()) return;
    QPointer self(this);
    // Stored by process id, so that one process can be cancelled while the others go on.
    _generationSubs[id] = ref.onSnapshot(
        [self, id](const cloud::DocumentSnapshot &snap) {
            if (!self || self->_disposed || !snap.exists()) return;
            self->applyGeneration(id, social_sheet_detail::jsonOf(snap));
        },
        [self, id](const cloud::CloudException &error) {
            qDebug().noquote() << "[APPROVALS-SHEET] generation listener" << id << "error:" << error.what();
            // An error removes the id from _listened too, so a later event or draft that still
            // names it can start a new subscription.
            if (self) self->_cancelGenerationListener(id);
        });
}

void SocialPostSheetController::_cancelGenerationListener(const QString &id) {
    if (auto it = _generationSubs.find(id); it != _generationSubs.end()) {
        it->second.cancel();
        _generationSubs.erase(it);
    }
    _listened.remove(id);
}

// Emptying _listened along with the subscriptions makes applyGeneration ignore a result that was
// already on its way.
void SocialPostSheetController::_cancelAllGenerationListeners() {
    for (auto &[id, sub] : _generationSubs) sub.cancel();
    _generationSubs.clear();
    _listened.clear();
}

// ---- the one-time load

QCoro::Task<> SocialPostSheetController::_load() {
    const std::optional<QString> uid = social_sheet_detail::signedInUid();
    auto *db = AppCloud::db();
    if (!uid || !db) co_return;
    // Taken before the first co_await. The controller may be destroyed while the coroutine is
    // suspended, so self is checked again before members such as _item are read.
    QPointer self(this);
    Json subscriptions;
    Json draft;
    Json avatar;
    QString draftPath;
    try {
        const cloud::DocumentReference subs = db->doc(QStringLiteral("avatar_automation_subscriptions/") + *uid);
        auto readingSubs = subs.get();
        const cloud::DocumentSnapshot subsSnap = co_await std::move(readingSubs);
        if (subsSnap.exists()) subscriptions = social_sheet_detail::jsonOf(subsSnap);
        if (!self) co_return;
        if (!_item.reviewId.isEmpty()) {
            const cloud::DocumentReference ref = db->doc(QStringLiteral("users/%1/social_post_drafts/%2").arg(*uid, _item.reviewId));
            if (ref.isValid()) {
                auto readingDraft = ref.get();
                const cloud::DocumentSnapshot snap = co_await std::move(readingDraft);
                if (snap.exists()) {
                    draft = social_sheet_detail::jsonOf(snap);
                    // Set only when the draft document exists; applyLoad takes an empty path to
                    // mean that there is no stored draft.
                    draftPath = ref.path();
                }
            }
        }
        if (!self) co_return;
        // The same avatar as avatarId(): the draft's, else the item's.
        QString avatarOf = draft.is_object() ? json::firstText(draft, {"avatarId", "avatar_id"}) : QString();
        if (avatarOf.isEmpty()) avatarOf = _item.avatarId.trimmed();
        // The avatar's document: its picture for the header, its handles for browser posting.
        if (!avatarOf.isEmpty()) {
            const cloud::DocumentReference ref = db->doc(QStringLiteral("users/%1/avatars/%2").arg(*uid, avatarOf));
            if (ref.isValid()) {
                auto readingAvatar = ref.get();
                const cloud::DocumentSnapshot snap = co_await std::move(readingAvatar);
                if (snap.exists()) avatar = social_sheet_detail::jsonOf(snap);
            }
        }
    } catch (const std::exception &e) {
        // A failed read does not end the load. What was read before it is still applied below, and
        // the remaining documents count as absent.
        qDebug().noquote() << "[ApprovalSheet] load failed:" << e.what();
    }
    if (!self || _disposed) co_return;
    applyLoad(subscriptions, draft, draftPath, avatar);
}

void SocialPostSheetController::applyLoad(const Json &subscriptions, const Json &draft, const QString &draftPath,
                                          const Json &avatar) {
    // Platforms chosen on the item replace the current selection, with duplicates removed and
    // order kept: instagram, tiktok, instagram becomes instagram, tiktok.
    if (!_item.selectedPlatforms.isEmpty()) {
        _selected.clear();
        for (const QString &p : _item.selectedPlatforms)
            if (!_selected.contains(p)) _selected << p;
    }
    _connected = {social_sheet_detail::Quarnhold};
    if (const Json *list = json::array(json::member(subscriptions, "automationAvatars"))) {
        for (const Json &entry : *list) {
            // Entries of other avatars are passed over, and the break below ends the search at the
            // first match.
            if (!entry.is_object() || json::text(entry, "avatarId") != _item.avatarId) continue;
            if (const Json *connected = json::array(json::member(entry, "socialAccountsConnected")))
                for (const Json &p : *connected) _connected << json::text(&p);
            if (const Json *details = json::object(json::member(entry, "socialAccountDetails"))) {
                _accountDetails = Json::object();
                // A value that is not an object becomes an empty one, so the platform's key
                // survives and later lookups find an object under it.
                for (const auto &[key, value] : details->items()) _accountDetails[key] = value.is_object() ? value : Json::object();
            }
            break;
        }
    }
    if (draft.is_object() && !draftPath.isEmpty()) {
        _draftData = draft;
        if (const QString s = json::text(draft, "subreddit"); !s.isEmpty()) _subreddit = s;
        const QString storedTitle = json::text(draft, "title").trimmed();
        // The stored title is used only while the sheet has none, and not when it is merely the
        // beginning of the caption.
        if (!storedTitle.isEmpty() && !SocialPostMedia::isCaptionStart(storedTitle, _caption) && _title.trimmed().isEmpty())
            _title = storedTitle;
        if (const Json *edits = json::object(json::member(draft, "review_edits"))) {
            // Review edits are tested for being strings, not for being non-empty, so a field the
            // user cleared stays cleared. They come after the draft's own values in order to
            // override them.
            if (const Json *t = json::member(*edits, "title"); t && t->is_string()) _title = json::string(t);
            if (const Json *d = json::member(*edits, "description"); d && d->is_string()) _caption = json::string(d);
            if (const Json *s = json::member(*edits, "subreddit"); s && s->is_string()) _subreddit = json::string(s);
        }
        // The draft's platforms are a fallback for when nothing has been selected so far.
        if (_selected.isEmpty())
            if (const Json *list = json::array(json::member(draft, "platforms")))
                for (const Json &p : *list)
                    if (const QString id = json::text(&p); !id.isEmpty() && !_selected.contains(id)) _selected << id;
    }
    _avatarPhoto = json::firstText(avatar, {"imageUrl", "image_url", "photoUrl", "profileImage", "avatarUrl"}).trimmed();
    // Browser posting replaces the connected list built above with the platforms that suit the
    // content type and placement. The avatar's handles then supply a subreddit if neither the
    // draft nor its edits gave one.
    if (viaBrowser() && !avatarId().isEmpty()) {
        const Json *kind = json::member(draft, "content_type");
        _connected = PostReview::browserPlatformsFor(kind ? *kind : Json(toStd(contentType())), Json(toStd(placement())));
        if (const Json *handles = json::object(json::member(avatar, "socialHandles"))) _socialHandles = *handles;
        if (_subreddit.isEmpty())
            if (const Json *reddit = json::object(json::member(_socialHandles, "reddit")))
                _subreddit = json::text(*reddit, "subreddit");
    }
    // The text field holds the name without its prefix, so r/books is shown as books. Text that is
    // already there is left alone.
    if (!_subreddit.isEmpty() && _subredditText.isEmpty())
        _subredditText = _subreddit.startsWith(QLatin1String("r/")) ? _subreddit.mid(2) : _subreddit;
    if (const Json *fb = json::object(json::member(_accountDetails, "facebook")); fb && _pageId.isEmpty()) {
        QString page = json::text(*fb, "page_id");
        if (page.isEmpty()) page = json::text(*fb, "pageId");
        _pageId = page;
    }
    // The saved state is captured after all stored values are in place; taken earlier, it would
    // differ from the loaded fields without any change by the user.
    _savedEdits = edits();
    if (!draftPath.isEmpty()) _draftPath = draftPath;
    emit editsChanged();
    emit changed();
}

} // namespace qh
