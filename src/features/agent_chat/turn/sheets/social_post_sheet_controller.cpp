/*
 * Keeps the state behind one post approval sheet: it starts from the request item, puts draft data
 * and the user's edits over it, and works out the labels, chips, preview and blocking reason that
 * the view reads. show creates the sheet, calls start to attach the listeners and load, and
 * disposes and frees it once the view has closed. Text edits reach the draft document through a
 * delayed autosave, which dispose runs one last time. Opening links, copying, saving accounts and
 * navigating go through _hooks, which the constructor fills first. A coroutine that touches the
 * sheet after a wait must check its QPointer before that.
 */
#include "features/agent_chat/turn/sheets/social_post_sheet_controller.h"
#include "platform/media/media_relay.h"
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

namespace social_sheet_detail {

const QString Quarnhold = QStringLiteral("quarnhold");
const QString Success = QStringLiteral("#FF11271C");
const QString Failure = QStringLiteral("#FF2A1214");

void approvalLog(const QString &line) { qDebug().noquote() << "[APPROVALS-SHEET]" << line; }

// No auth service and no signed-in user give the same empty result, so callers need just one test.
std::optional<QString> signedInUid() {
    auto *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) return std::nullopt;
    return auth->currentUser()->uid;
}

Json jsonOf(const cloud::DocumentSnapshot &snap) {
    return cloud::toJson(snap.data(), cloud::CloudJsonForm{.timestamp = cloud::epochMillis, .plain = true});
}

// Takes the time from the platform clock and not from QDateTime directly, so the sheet's time
// rules follow the same clock as the rest of the platform layer.
QDateTime localNow() { return platform::now().toDateTime().toLocalTime(); }

} // namespace social_sheet_detail

namespace {

QString answeredWith(const char *answer) {
    return ActivityContract::fill(ActivityContract::word(QStringLiteral("answered")), Json{{"answer", answer}});
}

} // namespace

// Fills each hook the caller left empty, so a caller can replace one and keep the defaults for the
// others. Nothing is listened to or loaded here; that waits for start.
SocialPostSheetController::SocialPostSheetController(ActionRequiredItem item, Hooks hooks, QObject *parent)
    : QObject(parent), _item(std::move(item)), _hooks(std::move(hooks)) {
    if (!_hooks.respond) _hooks.respond = &ReviewAnswer::send;
    if (!_hooks.talk)
        _hooks.talk = [](const ActionRequiredItem &item) {
            const TalkAboutCard::Target target = TalkAboutCard::talkTargetFor(item);
            platform::fireAndForget(TalkAboutCard::talkAboutCard(target.id, target.kind, false, true),
                                    QStringLiteral("[ApprovalSheet] talk"));
        };
    if (!_hooks.openExternally) _hooks.openExternally = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    if (!_hooks.copy)
        _hooks.copy = [](QString text) {
            if (auto *clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
        };
    if (!_hooks.openEditor)
        _hooks.openEditor = [](std::optional<QString> link, std::optional<QString> mediaType, QString mediaUrl) {
            return EditorLauncher::open(std::move(link), std::nullopt, std::move(mediaType), std::move(mediaUrl));
        };
    if (!_hooks.sceneList)
        _hooks.sceneList = [](QString reviewId) {
            return VideoReviewService::resolveSceneListIdForDraftEditor(std::nullopt, std::move(reviewId));
        };
    if (!_hooks.post)
        _hooks.post = [](QString path, Json body) -> QCoro::Task<std::pair<int, QByteArray>> {
            // The account timeout is declared in its own unit, so it is converted to the
            // milliseconds handed to ApiClient. The response is cut down to status and body, which
            // is all accountAnswerOf needs.
            const ApiClient::Timeout timeout = std::chrono::duration_cast<std::chrono::milliseconds>(AccountSaveTimeout);
            auto sending = ApiClient::post(std::move(path), std::move(body), {}, timeout);
            const auto response = co_await std::move(sending);
            co_return std::pair<int, QByteArray>(response.status, response.body);
        };
    if (!_hooks.navigate)
        _hooks.navigate = [](QString route, QVariantMap arguments) {
            platform::fireAndForget(platform::Navigator::instance().push(route, arguments), QStringLiteral("[ApprovalSheet]"));
        };
    // Can come out empty: startTitle drops a title that says nothing beyond the caption.
    _title = startTitle(_item);
    _caption = _item.description.isEmpty() ? _item.body : _item.description;
    const ActionWidgetConfig &c = _item.widgetConfig;
    // From here on an absent value and an empty one mean the same. The effective getters treat
    // empty as "not known" and go back to the item's widget config.
    _mediaUrl = c.mediaUrl.value_or(QString());
    _mediaType = c.mediaType.value_or(QString());
    _mediaUrls = c.mediaUrls;
    _liveContentType = c.contentType.value_or(QString());
    _thumbnailUrl = c.thumbnailUrl.value_or(QString());
    social_sheet_detail::approvalLog(QStringLiteral("init event=%1 review=%2 content=%3 hasMedia=%4 hasThumb=%5 pendingExec=%6")
                    .arg(_item.eventId, _item.reviewId, contentType())
                    .arg(!_mediaUrl.isEmpty())
                    .arg(!_thumbnailUrl.isEmpty())
                    .arg(c.pendingExecutionIds ? c.pendingExecutionIds->size() : 0));
}

// Stops timers that are still running. Their work belongs to a live sheet, and dispose may not
// have run if the sheet is destroyed in some other way.
SocialPostSheetController::~SocialPostSheetController() {
    _saveTimer.cancel();
    _postNowTimer.cancel();
}

QCoro::Task<> SocialPostSheetController::show(ActionRequiredItem item) {
    // The sheet has no parent, so this coroutine owns it until the deleteLater below. The QPointer
    // turns null if something else destroys the sheet while it is open, and the clean-up is then
    // skipped.
    QPointer sheet(new SocialPostSheetController(std::move(item)));
    platform::Modal options;
    options.kind = platform::Modal::Kind::Sheet;
    options.style.insert(QStringLiteral("fullWidth"), true);
    const QVariantMap properties{{QStringLiteral("sheet"), QVariant::fromValue<QObject *>(sheet.data())}};
    // Starts before the view is requested, so listening and loading don't wait for the sheet to
    // appear.
    sheet->start();
    auto showing = platform::Navigator::instance().showBottomSheet(QUrl(QString::fromLatin1(kViewUrl)), properties, options);
    const QVariant closed = co_await std::move(showing);
    Q_UNUSED(closed);
    if (sheet) {
        // dispose must come before deleteLater: it reads the texts for the last save, which needs
        // the object alive.
        sheet->dispose();
        sheet->deleteLater();
    }
}

void SocialPostSheetController::start() {
    // A second call does nothing; without this guard the listeners would be attached twice and the
    // load would run twice.
    if (_started) return;
    _started = true;
    _startEventListener();
    _startDraftListener();
    platform::fireAndForget(_load(), QStringLiteral("[ApprovalSheet] load"));
}

void SocialPostSheetController::dispose() {
    if (_disposed) return;
    // Set before the last save on purpose: saveEdits does not look at this flag and still writes,
    // while _showSaveStatus does look at it and stays quiet for a sheet that is closing.
    _disposed = true;
    // The texts are read before anything else goes: the last edit is written too.
    platform::fireAndForget(saveEdits(), QStringLiteral("[ApprovalSheet] autosave"));
    _eventSub.cancel();
    _draftSub.cancel();
    _cancelAllGenerationListeners();
    _postNowTimer.cancel();
}

// ---- edits

void SocialPostSheetController::setTitle(const QString &text) {
    // An unchanged text stops here, so a view that writes back the value it was just given causes
    // neither a signal loop nor a save.
    if (_title == text) return;
    _title = text;
    emit editsChanged();
    _onEdited();
}

void SocialPostSheetController::setCaption(const QString &text) {
    if (_caption == text) return;
    _caption = text;
    emit editsChanged();
    emit changed();  // the meter follows the text
    _onEdited();
}

void SocialPostSheetController::setSubreddit(const QString &text) {
    if (_subredditText == text) return;
    _subredditText = text;
    emit editsChanged();
    // The chip subtitle and the blocking reason both depend on the subreddit, so the derived
    // values have to be read again along with the text.
    emit changed();
    _onEdited();
}

// The page id is not among the fields saveEdits writes, so a change here does not start the
// autosave.
void SocialPostSheetController::setFacebookPageId(const QString &text) {
    if (_pageId == text) return;
    _pageId = text;
    emit editsChanged();
}

// Delays the save until typing pauses: each edit cancels the running timer and starts it anew.
// Nothing is scheduled before the draft's path is known, or once the post is decided, being
// submitted or closed.
void SocialPostSheetController::_onEdited() {
    if (!_draftPath || _decided || _submitting || _disposed) return;
    // Typing back to the saved text returns before the cancel, so an earlier timer can still fire.
    // That is harmless, because saveEdits makes the same comparison and writes nothing.
    if (_savedEdits && edits() == *_savedEdits) return;
    _saveTimer.cancel();
    QPointer self(this);
    // The timer can outlive the sheet, so the callback holds a QPointer and not a bare this.
    _saveTimer = platform::Clock::current().singleShot(SaveDelay, [self] {
        if (self) platform::fireAndForget(self->saveEdits(), QStringLiteral("[ApprovalSheet] autosave"));
    });
}

// Writes the texts as they stand at the call. It can be called at any time: it drops the waiting
// timer, and ends without a write when there is no draft, the post is decided, the texts match the
// last save or there is no database.
QCoro::Task<> SocialPostSheetController::saveEdits() {
    _saveTimer.cancel();
    if (!_draftPath || _decided) co_return;
    // A copy taken before the wait. The user can go on typing during the write, and the code after
    // it has to know which texts were sent.
    const Edits written = edits();
    if (_savedEdits && written == *_savedEdits) co_return;
    auto *db = AppCloud::db();
    if (!db) co_return;
    QPointer self(this);
    _showSaveStatus(QStringLiteral("Saving…"));
    cloud::CloudMap review{{QStringLiteral("title"), written.title},
                           {QStringLiteral("description"), written.caption},
                           {QStringLiteral("subreddit"), written.subreddit}};
    // The time comes from the server, so a wrong clock on this device does not get into the draft.
    review.insert(QStringLiteral("updated_at"), cloud::CloudValue::serverTimestamp());
    cloud::CloudMap fields;
    fields.insert(QStringLiteral("review_edits"), review);
    const cloud::DocumentReference ref = db->doc(*_draftPath);
    bool ok = true;
    QString error;
    // A failed write is kept in locals and not thrown on. _savedEdits then stays as it was, so the
    // next edit or the closing sheet tries the same texts again.
    try {
        auto writing = ref.update(std::move(fields));
        co_await std::move(writing);
    } catch (const std::exception &e) {
        ok = false;
        error = QString::fromUtf8(e.what());
    }
    // The sheet may have been freed during the write, as happens with the save that dispose
    // starts. No member may be touched before this check.
    if (!self) co_return;
    if (!ok) {
        qDebug().noquote() << "[ApprovalSheet] autosave failed:" << error;
        _showSaveStatus(QStringLiteral("Not saved"));
        co_return;
    }
    // Records what was sent, not what the fields hold now. If "Hello" was written while the user
    // typed "Hello!", the two differ, "Saved" is not shown, and the newer text still counts as
    // unsaved.
    _savedEdits = written;
    if (edits() == written) _showSaveStatus(QStringLiteral("Saved"));
}

void SocialPostSheetController::_showSaveStatus(const QString &text) {
    // Returns early for an unchanged text too, so repeated saves don't make the view redraw for
    // nothing.
    if (_disposed || _saveStatus == text) return;
    _saveStatus = text;
    emit changed();
}

// ---- derived values

QString SocialPostSheetController::contentType() const {
    // The live type wins as soon as it is known; until then the type is inferred from the request
    // item.
    return _liveContentType.isEmpty() ? SocialPostMedia::inferContentType(_item) : _liveContentType;
}

// Tries the live type, then the item's own, then the content type. The last step means the result
// can be a content type such as "carousel", so comparisons with "video" must not assume a pure
// media type.
QString SocialPostSheetController::effectiveMediaType() const {
    if (!_mediaType.isEmpty()) return _mediaType;
    if (const QString t = _item.widgetConfig.mediaType.value_or(QString()); !t.isEmpty()) return t;
    return contentType();
}

QString SocialPostSheetController::effectiveMediaUrl() const {
    return _mediaUrl.isEmpty() ? _item.widgetConfig.mediaUrl.value_or(QString()) : _mediaUrl;
}

// Either value is enough, since the media type and the content type can come from different
// sources. Case and outer spaces are ignored.
bool SocialPostSheetController::isVideoPost() const {
    return effectiveMediaType().trimmed().toLower() == QLatin1String("video") ||
           contentType().trimmed().toLower() == QLatin1String("video");
}

// ---- the media preview

QStringList SocialPostSheetController::effectiveMediaUrls() const {
    return SocialPostMedia::effectiveMediaUrls(_mediaUrls, _item.widgetConfig.mediaUrls, effectiveMediaUrl());
}

QString SocialPostSheetController::thumbnailInUse() const {
    return _thumbnailUrl.isEmpty() ? _item.widgetConfig.thumbnailUrl.value_or(QString()) : _thumbnailUrl;
}

// Depends on the current time as well as on the item, so the answer can change without any new
// data arriving.
bool SocialPostSheetController::mediaGenerating() const { return SocialPostMedia::mediaIsGenerating(_item, platform::now().toDateTime()); }

SocialPostMedia::Preview SocialPostSheetController::preview() const {
    // Filled by position, and several neighbours are plain strings: swapping two of them would
    // still compile and quietly mix up type and address.
    return {contentType(), effectiveMediaType(), effectiveMediaUrl(), effectiveMediaUrls(), thumbnailInUse(), mediaGenerating()};
}

// A text post shows no preview even if an address is attached to it.
bool SocialPostSheetController::showPreview() const {
    return contentType() != QLatin1String("text") && SocialPostMedia::hasMediaToShow(preview());
}

QString SocialPostSheetController::pictureUrl() const {
    const QString kind = previewKind();
    if (kind == QLatin1String("videoThumb")) return SocialPostMedia::isValidNetworkUrl(thumbnailInUse()) ? thumbnailInUse().trimmed() : QString();
    if (kind == QLatin1String("music")) return effectiveMediaUrl().trimmed();
    if (kind != QLatin1String("image")) return {};
    // Only web addresses are fetched; anything else shows the stand-in.
    return SocialPostMedia::isValidNetworkUrl(effectiveMediaUrl()) ? effectiveMediaUrl().trimmed() : QString();
}

// Gives an address only if the media type is exactly "video" and the preview kind agrees, so a
// video shown through its thumbnail does not also load a player.
QString SocialPostSheetController::videoSource() const {
    if (effectiveMediaType() != QLatin1String("video") || previewKind() != QLatin1String("video")) return {};
    if (!SocialPostMedia::isValidNetworkUrl(effectiveMediaUrl())) return {};
    const QString url = effectiveMediaUrl().trimmed();
    const QUrl playable = platform::MediaRelay::shared().playable(QUrl(url));
    // When the relay leaves the address alone, the original string is returned and not QUrl's
    // rendering of it, which may differ in its escaping.
    return playable == QUrl(url) ? url : playable.toString();
}

// A carousel opens with all its slides; anything else opens with the single picture, or with an
// empty list when there is none to show.
QStringList SocialPostSheetController::viewerUrls() const {
    const QStringList urls = effectiveMediaUrls();
    if (contentType() == QLatin1String("carousel") && !urls.isEmpty()) return SocialPostMedia::carouselSlides(urls);
    const QString one = pictureUrl();
    return one.isEmpty() ? QStringList() : QStringList{one};
}

QString SocialPostSheetController::viewerReviewId() const {
    // Uses the same test as the carousel branch of viewerUrls, so the review id goes along with
    // slides and stays empty for a single picture. Change the two together.
    return contentType() == QLatin1String("carousel") && !effectiveMediaUrls().isEmpty() ? _item.reviewId : QString();
}

std::optional<QUrl> SocialPostSheetController::editorTarget() const {
    const QString type = effectiveMediaType().isEmpty() ? contentType() : effectiveMediaType();
    return EditorLauncher::urlFor(_item.widgetConfig.editorUrl, type, effectiveMediaUrl());
}

// No value means that there is nothing to edit. Both editLabel and edit ask here, so the button's
// text and what a click does follow the same decision.
std::optional<SocialPostMedia::EditAction> SocialPostSheetController::editAction() const {
    return SocialPostMedia::editActionFor(preview(), isVideoPost(), _item.reviewId, editorTarget().has_value());
}

QString SocialPostSheetController::editLabel() const {
    const auto action = editAction();
    return action ? action->label : QString();
}

// The action is worked out again at the click, because the media may have changed since the label
// was drawn.
void SocialPostSheetController::edit() {
    const auto action = editAction();
    if (!action) return;
    if (action->studio) platform::fireAndForget(navigateToVideoStudio(), QStringLiteral("[ApprovalSheet] studio"));
    else platform::fireAndForget(openInWebEditor(), QStringLiteral("[ApprovalSheet] editor"));
}

void SocialPostSheetController::download() {
    const QString url = effectiveMediaUrl().trimmed();
    // Only web addresses leave the app: a "file:" or script address from the draft is refused.
    if (SocialPostMedia::isValidNetworkUrl(url) && _hooks.openExternally(QUrl(url))) return;
    // Reached in two ways: the address was refused before the hook was called, or the hook
    // reported that it could not open it.
    if (!_disposed) _snack(QStringLiteral("Error"), QStringLiteral("Could not open media URL"), QStringLiteral("#E6FF6B6B"), 2);
}

void SocialPostSheetController::copyText() {
    const QString text = _caption.trimmed();
    if (text.isEmpty()) return;
    _hooks.copy(text);
    if (_disposed) return;
    QColor accent = AppThemeService::fromRegistry().accentColor();
    // The snackbar takes its colour as text, so the opacity has to be part of it: 0.9 becomes E6
    // at the front of the #AARRGGBB form.
    accent.setAlphaF(0.9);
    _snack(QStringLiteral("Copied"), QStringLiteral("Post text copied to clipboard"), accent.name(QColor::HexArgb).toUpper(), 2);
}

QCoro::Task<> SocialPostSheetController::openInWebEditor() {
    QPointer self(this);
    const QString type = effectiveMediaType().isEmpty() ? contentType() : effectiveMediaType();
    auto opening = _hooks.openEditor(_item.widgetConfig.editorUrl, type, effectiveMediaUrl());
    const bool opened = co_await std::move(opening);
    // The pointer is tested before _disposed, since reading the flag of a freed sheet would be
    // invalid. A failure is not reported once the sheet has closed.
    if (!opened && self && !_disposed)
        _snack(QString(), QStringLiteral("Couldn't open a browser for the editor."), social_sheet_detail::Failure, 4);
}

QCoro::Task<> SocialPostSheetController::navigateToVideoStudio() {
    QPointer self(this);
    // Taken before the wait, so the studio gets the caption as it was when the user clicked.
    const QString caption = _caption.trimmed();
    std::optional<QString> sceneList;
    // Without a review id there is nothing to look up; the studio then opens without a scene list.
    if (!_item.reviewId.isEmpty()) {
        qDebug().noquote() << "[ApprovalSheet] looking up the scene list of" << _item.reviewId;
        auto finding = _hooks.sceneList(_item.reviewId);
        sceneList = co_await std::move(finding);
    }
    if (!self || _disposed) co_return;
    qDebug().noquote() << "[ApprovalSheet] video studio with scene list" << sceneList.value_or(QStringLiteral("(none)"));
    QVariantMap arguments{{QStringLiteral("fromQueueNotification"), true}, {QStringLiteral("fromVideoReviews"), true}};
    // Empty values are left out of the arguments altogether, so a key that is present always
    // carries a text.
    if (sceneList && !sceneList->trimmed().isEmpty()) arguments.insert(QStringLiteral("sceneListId"), sceneList->trimmed());
    if (!caption.isEmpty()) arguments.insert(QStringLiteral("video_description"), caption);
    // Copied out before _close, so that the call after it uses locals only and does not depend on
    // the sheet still being there.
    auto navigate = _hooks.navigate;
    _close();
    navigate(QStringLiteral("/video-studio-editor"), arguments);
}

QString SocialPostSheetController::placement() const { return json::text(_draftData, "placement"); }

bool SocialPostSheetController::viaBrowser() const { return json::text(_draftData, "publish_via") == QLatin1String("browser"); }

// The draft's name wins over the item's, and a fixed text stands in when both are blank, so
// headings built from it never have a gap.
QString SocialPostSheetController::avatarName() const {
    if (const QString n = json::text(_draftData, "avatarName").trimmed(); !n.isEmpty()) return n;
    if (const QString n = _item.avatarName.trimmed(); !n.isEmpty()) return n;
    return QStringLiteral("Your avatar");
}

QString SocialPostSheetController::avatarId() const {
    // The draft names its avatar first; this server writes it as "avatar_id".
    if (const QString id = json::firstText(_draftData, {"avatarId", "avatar_id"}).trimmed(); !id.isEmpty()) return id;
    return _item.avatarId.trimmed();
}

// No value means that no account is set, which the destinations and the blocking reason both rely
// on. Only Reddit passes the typed subreddit along, because its label can include it.
std::optional<QString> SocialPostSheetController::accountFor(const QString &platform) const {
    const Json *handle = json::member(_socialHandles, toStd(platform));
    return PostReview::accountLabel(Json(toStd(platform)), handle ? *handle : Json(), avatarName(),
                                    platform == QLatin1String("reddit") ? _subredditText : QString());
}

// Joins both lists without empty or repeated ids, sorts them and puts the app's own place first.
// Connected x and youtube with selected reddit and x give reddit, x, youtube. A place that is
// selected but not connected keeps its chip, so the user can still turn it off.
QStringList SocialPostSheetController::chipsOf(const QStringList &connected, const QStringList &selected) {
    QStringList all;
    for (const QString &id : connected + selected)
        if (!id.isEmpty() && !all.contains(id)) all << id;
    // Taking the own id out before the sort and putting it back after keeps it first, whatever the
    // alphabet says.
    const bool own = all.removeAll(social_sheet_detail::Quarnhold) > 0;
    std::sort(all.begin(), all.end(), [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseSensitive) < 0; });
    if (own) all.prepend(social_sheet_detail::Quarnhold);
    return all;
}

QStringList SocialPostSheetController::chipIds() const { return chipsOf(_connected, _selected); }

QVariantList SocialPostSheetController::platformChips() const {
    QVariantList out;
    for (const QString &id : chipIds())
        out << QVariantMap{{QStringLiteral("id"), id},
                           {QStringLiteral("label"), PostReview::platformName(Json(toStd(id)))},
                           {QStringLiteral("subtitle"), chipSubtitleFor(id, _subredditText, _subreddit, _pageId, _accountDetails)},
                           {QStringLiteral("selected"), _selected.contains(id)}};
    return out;
}

// A pure rule over its arguments. For Reddit and Facebook a typed value beats the stored one, so
// the chip shows what the user has just entered; an empty result means no subtitle.
QString SocialPostSheetController::chipSubtitleFor(const QString &id, const QString &subredditField, const QString &subreddit,
                                                   const QString &pageField, const Json &accountDetails) {
    const auto detail = [&](const char *platform, std::initializer_list<std::string_view> keys) {
        const Json *entry = json::object(json::member(accountDetails, platform));
        return entry ? json::firstText(*entry, keys).trimmed() : QString();
    };
    if (id == QLatin1String("reddit")) {
        QString name = subredditField.trimmed();
        // The stored name can come with or without its prefix. It is removed here and added once
        // below, so "r/cats" and "cats" both show as "r/cats".
        if (name.isEmpty()) name = subreddit.startsWith(QLatin1String("r/")) ? subreddit.mid(2) : subreddit;
        return name.isEmpty() ? QString() : QStringLiteral("r/") + name;
    }
    if (id == QLatin1String("facebook")) {
        QString page = pageField.trimmed();
        if (page.isEmpty()) page = detail("facebook", {"page_id", "pageId"});
        return page.isEmpty() ? QString() : QStringLiteral("Page: ") + page;
    }
    if (id == QLatin1String("youtube")) return detail("youtube", {"channel_name", "channelName"});
    return {};
}

QStringList SocialPostSheetController::destinationIds() const {
    Json all = Json::array();
    for (const QString &id : _connected + _selected) all.push_back(toStd(id));
    return PostReview::sortPlatforms(all);
}

QVariantList SocialPostSheetController::destinations() const {
    QVariantList out;
    for (const QString &id : destinationIds()) {
        const std::optional<QString> account = accountFor(id);
        const Json *handle = json::member(_socialHandles, toStd(id));
        // The app's own place and WhatsApp get no set-up button, in line with accountFormFor,
        // which has no form for either. WhatsApp can still be marked as missing an account.
        const bool setup = id != social_sheet_detail::Quarnhold && id != QLatin1String("whatsapp");
        out << QVariantMap{{QStringLiteral("id"), id},
                           {QStringLiteral("place"), PostReview::placeName(Json(toStd(id)), Json(toStd(placement())))},
                           {QStringLiteral("selected"), _selected.contains(id)},
                           {QStringLiteral("account"), account.value_or(QStringLiteral("No account set"))},
                           {QStringLiteral("missing"), id != social_sheet_detail::Quarnhold && !account},
                           {QStringLiteral("detail"), PostReview::accountDetail(Json(toStd(id)), handle ? *handle : Json())},
                           {QStringLiteral("setupLabel"), !setup ? QString() : account ? QStringLiteral("Change") : QStringLiteral("Set up")}};
    }
    return out;
}

// Holds the wording of the set-up form for each platform that has one. No value means there is no
// form, and accountSetup then returns an empty map.
std::optional<SocialPostSheetController::AccountForm> SocialPostSheetController::accountFormFor(const QString &platform) {
    const QString example = QString::fromLatin1(kExampleAvatar).toLower();
    if (platform == QLatin1String("x"))
        return AccountForm{QStringLiteral("X username"), QStringLiteral("avatar") + example,
                                QStringLiteral("The name after x.com/ on the profile.")};
    if (platform == QLatin1String("instagram"))
        return AccountForm{QStringLiteral("Instagram username"), QStringLiteral("avatar.") + example,
                                QStringLiteral("The name after instagram.com/ on the profile.")};
    if (platform == QLatin1String("youtube"))
        return AccountForm{QStringLiteral("YouTube channel"), QStringLiteral("Channel name, @handle or UC… id"),
                                QStringLiteral("YouTube Studio → Settings → Channel → Advanced shows the channel id.")};
    if (platform == QLatin1String("linkedin"))
        return AccountForm{QStringLiteral("LinkedIn"), QStringLiteral("me"),
                                QStringLiteral("Type \"me\" to post as yourself, or paste the company page's admin link "
                                               "(linkedin.com/company/123…/admin).")};
    if (platform == QLatin1String("reddit"))
        return AccountForm{QStringLiteral("Reddit username"), QStringLiteral("avatar_") + example,
                                QStringLiteral("The name after reddit.com/user/. Add the subreddit it usually posts to.")};
    if (platform == QLatin1String("facebook"))
        return AccountForm{QStringLiteral("Facebook page"), QStringLiteral("Paste the Meta Business Suite link"),
                                QStringLiteral("Open the page in Meta Business Suite and copy the address bar: it has "
                                               "asset_id=… and business_id=….")};
    return std::nullopt;
}

QVariantMap SocialPostSheetController::accountSetup(const QString &platform) const {
    const std::optional<AccountForm> form = accountFormFor(platform);
    // Accounts are saved on the avatar, so without an avatar id there is nowhere to save to and no
    // form is offered.
    if (!form || avatarId().isEmpty()) return {};
    const Json *saved = json::member(_socialHandles, toStd(platform));
    // A saved account is either a plain text or an object with "account", "name" and "subreddit".
    // Name and subreddit can be filled in from the object form only.
    const bool map = saved && saved->is_object();
    QString account;
    // The Facebook field expects a pasted link, which accountRequest sends as "url", so the saved
    // account is not offered there as if it were one.
    if (platform != QLatin1String("facebook") && saved)
        account = map ? json::text(*saved, "account") : json::text(saved);
    // The same three platforms are listed in accountRequest. They must match, or a name typed into
    // the form would be left out of the request.
    const bool named = platform == QLatin1String("youtube") || platform == QLatin1String("facebook") || platform == QLatin1String("linkedin");
    return {{QStringLiteral("platform"), platform},
            {QStringLiteral("title"), PostReview::platformName(Json(toStd(platform))) + QStringLiteral(" for ") + avatarName()},
            {QStringLiteral("label"), form->label},
            {QStringLiteral("placeholder"), form->placeholder},
            {QStringLiteral("help"), form->help + QStringLiteral(" Accounts are saved on the avatar. You can also ask the agent: \"set ") +
                                         QString::fromLatin1(kExampleAvatar) + QStringLiteral("'s Facebook page\".")},
            {QStringLiteral("account"), account},
            {QStringLiteral("showName"), named},
            {QStringLiteral("nameLabel"), (platform == QLatin1String("youtube") ? QStringLiteral("Channel") : QStringLiteral("Page")) +
                                              QStringLiteral(" name (optional)")},
            {QStringLiteral("nameHint"), avatarName()},
            {QStringLiteral("name"), map ? json::text(*saved, "name") : QString()},
            {QStringLiteral("showSubreddit"), platform == QLatin1String("reddit")},
            {QStringLiteral("subreddit"), map ? json::text(*saved, "subreddit") : QString()}};
}

// Builds the body for one platform, trimmed and without empty extras. Avatar "a1", platform
// reddit, account " me " and subreddit "cats" give
// {"avatar_id":"a1","accounts":{"reddit":{"account":"me","subreddit":"cats"}}}.
Json SocialPostSheetController::accountRequest(const QString &avatarId, const QString &platform, const QString &account,
                                               const QString &name, const QString &subreddit) {
    Json entry = Json::object();
    // A Facebook page is pasted as its Business Suite address.
    entry[platform == QLatin1String("facebook") ? "url" : "account"] = toStd(account.trimmed());
    if (platform == QLatin1String("reddit") && !subreddit.trimmed().isEmpty()) entry["subreddit"] = toStd(subreddit.trimmed());
    const bool named = platform == QLatin1String("youtube") || platform == QLatin1String("facebook") || platform == QLatin1String("linkedin");
    if (named && !name.trimmed().isEmpty()) entry["name"] = toStd(name.trimmed());
    Json accounts = Json::object();
    accounts[toStd(platform)] = entry;
    return Json{{"avatar_id", toStd(avatarId)}, {"accounts", accounts}};
}

// Only status 200 counts as saved; any other status yields an error text, the server's own if it
// sent one. The call sits inside the try of saveAccountNow, so an exception from parsing the body
// ends there as a failed save.
SocialPostSheetController::AccountAnswer SocialPostSheetController::accountAnswerOf(int status, const QByteArray &body) {
    // An empty body is read as an empty object, so a bare error status still leads to the general
    // message below and not to a parse failure.
    const Json decoded = Json::parse(body.isEmpty() ? QByteArray("{}").toStdString() : body.toStdString());
    AccountAnswer answer;
    if (status == 200) {
        // A success without "accounts" leaves this unset, and the caller then keeps the accounts
        // it already has.
        if (const Json *accounts = json::object(json::member(decoded, "accounts"))) answer.accounts = *accounts;
        return answer;
    }
    QString message = decoded.is_object() ? json::firstText(decoded, {"statusMessage", "message"}).trimmed() : QString();
    answer.error = message.isEmpty() ? QStringLiteral("Could not save. Try again.") : message;
    return answer;
}

void SocialPostSheetController::saveAccount(const QString &platform, const QString &account, const QString &name,
                                            const QString &subreddit) {
    QPointer self(this);
    // The lambda captures nothing and takes its values as parameters. Parameters are copied into
    // the coroutine and live as long as it does, whereas captures would be gone once saveAccount
    // returns.
    auto saving = [](QPointer<SocialPostSheetController> self, QString platform, Json request) -> QCoro::Task<> {
        auto running = self->saveAccountNow(platform, std::move(request));
        const std::optional<QString> error = co_await std::move(running);
        // An empty text reports success; anything else is the message for the form.
        if (self) emit self->accountSaveFinished(platform, error.value_or(QString()));
    };
    platform::fireAndForget(saving(self, platform, accountRequest(avatarId(), platform, account, name, subreddit)),
                            QStringLiteral("[ApprovalSheet] account"));
}

// Returns nothing on success and a text for the user on failure. Failures don't leave as
// exceptions from the request, so saveAccount can always report an end to the form.
QCoro::Task<std::optional<QString>> SocialPostSheetController::saveAccountNow(QString platform, Json request) {
    if (!social_sheet_detail::signedInUid()) co_return QStringLiteral("Sign in again, then try once more.");
    QPointer self(this);
    AccountAnswer answer;
    try {
        auto posting = _hooks.post(QString::fromLatin1(kAccountsPath), std::move(request));
        const std::pair<int, QByteArray> response = co_await std::move(posting);
        answer = accountAnswerOf(response.first, response.second);
    } catch (const std::exception &e) {
        social_sheet_detail::approvalLog(QStringLiteral("account save failed: ") + QString::fromUtf8(e.what()));
        co_return QStringLiteral("Could not save. Check your connection and try again.");
    }
    if (answer.error) {
        const QString error = *answer.error;
        co_return error;
    }
    // If the sheet went away during the request, the save has still succeeded on the server; just
    // the local update is skipped.
    if (self && !_disposed && answer.accounts) {
        // The answer replaces the whole map and is not merged into it, so an account the server no
        // longer lists disappears here too.
        _socialHandles = *answer.accounts;
        // The subreddit saved with the account is a suggestion: it fills an empty field and never
        // overwrites what the user typed.
        if (platform == QLatin1String("reddit") && _subredditText.trimmed().isEmpty())
            if (const Json *reddit = json::object(json::member(_socialHandles, "reddit")))
                if (const QString usual = json::text(*reddit, "subreddit"); !usual.isEmpty()) {
                    _subredditText = usual;
                    emit editsChanged();
                }
        emit changed();
    }
    co_return std::nullopt;
}

QString SocialPostSheetController::selectAllLabel() const {
    const QStringList chips = chipIds();
    const bool all = std::all_of(chips.begin(), chips.end(), [this](const QString &id) { return _selected.contains(id); });
    return all ? QStringLiteral("Deselect all") : QStringLiteral("Select all");
}

bool SocialPostSheetController::usesTitle() const { return PostCaptionLimit::usesTitle(_selected); }

// 0 stands for "no limit applies to the selected platforms", not for a caption that must be empty.
int SocialPostSheetController::captionLimit() const {
    const auto active = PostCaptionLimit::activeLimit(_selected);
    return active ? active->limit : 0;
}

QVariantMap SocialPostSheetController::meter() const {
    // Counts the current caption against the limit of the current selection, so both typing and
    // switching a platform can change the result.
    const PostCaptionLimit::Meter m = PostCaptionLimit::meter(_caption, PostCaptionLimit::activeLimit(_selected));
    return {{QStringLiteral("visible"), m.visible},
            {QStringLiteral("warning"), m.warning},
            {QStringLiteral("count"), m.count},
            {QStringLiteral("platformName"), m.platformName},
            {QStringLiteral("level"), m.level}};
}

// A time picked in this sheet beats the one stored in the draft. Without either, a null value goes
// to PostReview::postTime, which decides what that means.
std::optional<QDateTime> SocialPostSheetController::plannedTime() const {
    if (_pickedTime) return _pickedTime;
    const Json *stored = json::member(_draftData, "scheduled_time");
    return PostReview::postTime(stored ? *stored : Json());
}

bool SocialPostSheetController::hasFutureTime() const {
    const std::optional<QDateTime> at = plannedTime();
    // The time must lie more than a minute ahead. At 12:00:00 a plan for 12:01:00 does not count
    // yet, while 12:01:01 does. Comparing epoch milliseconds keeps time zones out of it, and a
    // request that isn't a post draft never has a future time.
    return isPostDraft() && at && at->toMSecsSinceEpoch() > social_sheet_detail::localNow().toMSecsSinceEpoch() + 60'000;
}

QString SocialPostSheetController::plannedText() const {
    const std::optional<QDateTime> at = plannedTime();
    return at ? PostReview::formatPostTime(*at) : QString();
}

// A story without a time gives "Your avatar · story · no time set". A planned time that has passed
// also reads as "no time set", because the flag decides and not the text.
QString SocialPostSheetController::headerLineFor(const QString &avatarName, bool isStory, bool hasFutureTime,
                                                 const QString &plannedText) {
    QStringList parts{avatarName};
    if (isStory) parts << QStringLiteral("story");
    parts << (hasFutureTime ? plannedText : QStringLiteral("no time set"));
    return parts.join(QStringLiteral(" · "));
}

QString SocialPostSheetController::headerLine() const {
    if (!isPostDraft()) return itemTitle();
    return headerLineFor(avatarName(), PostReview::isStory(Json(toStd(placement()))), hasFutureTime(), plannedText());
}

QString SocialPostSheetController::browserNotice() const {
    if (!viaBrowser()) return {};
    // The time is mentioned only while it is still ahead, so the notice does not promise a moment
    // that has gone by.
    return PostReview::browserNotice(hasFutureTime() ? std::optional(plannedText()) : std::nullopt);
}

// Returns the first reason that keeps the post from going out, and an empty text when there is
// none. The order matters: the user sees one reason at a time, starting with having no place
// selected at all.
QString SocialPostSheetController::blockerFor(const BlockerInput &in) {
    if (in.selected.isEmpty()) return QStringLiteral("Pick at least one place to post.");
    if (in.viaBrowser) {
        Json chosen = Json::array();
        for (const QString &p : in.selected) chosen.push_back(toStd(p));
        QStringList missing;
        // Sorted first, so the names appear in the platforms' usual order and not in the order
        // they were clicked. Without an accountFor function each platform here counts as having no
        // account.
        for (const QString &p : PostReview::sortPlatforms(chosen))
            if (p != social_sheet_detail::Quarnhold && (!in.accountFor || !in.accountFor(p))) missing << PostReview::platformName(Json(toStd(p)));
        if (!missing.isEmpty())
            return missing.join(QStringLiteral(", ")) + QStringLiteral(": Set up which account posts here first, or turn it off.");
        // This asks for the Facebook account even when Facebook itself is not selected, which the
        // check above would not notice.
        if (PostReview::isStory(Json(toStd(in.placement))) && in.selected.contains(QStringLiteral("instagram")) &&
            (!in.accountFor || !in.accountFor(QStringLiteral("facebook"))))
            return QStringLiteral("Instagram Stories go out through Meta Business Suite: set up the Facebook page this "
                                  "Instagram is linked to first.");
    }
    // Outside the browser branch, since the subreddit is needed whichever way the post is
    // published.
    if (in.selected.contains(QStringLiteral("reddit")) && in.subreddit.trimmed().isEmpty())
        return QStringLiteral("Reddit needs a subreddit.");
    return {};
}

QString SocialPostSheetController::blocker() const {
    BlockerInput in;
    in.selected = _selected;
    in.viaBrowser = viaBrowser();
    in.placement = placement();
    in.subreddit = _subredditText;
    // The lambda holds a bare this, which is fine because blockerFor uses it during the call and
    // does not keep it.
    in.accountFor = [this](const QString &p) { return accountFor(p); };
    return blockerFor(in);
}

// Turns a final status into the line shown in place of the choices. Case and outer spaces don't
// matter: " Expired " reads like "expired". Any status not listed, such as "pending", gives an
// empty text.
QString SocialPostSheetController::closedLineFor(const QString &status) {
    const QString s = status.trimmed().toLower();
    if (s == QLatin1String("expired")) return ActivityContract::word(QStringLiteral("lapsed"));
    if (s == QLatin1String("stopped") || s == QLatin1String("cancelled") || s == QLatin1String("withdrawn")) return Requests::stoppedWord();
    if (s == QLatin1String("rejected") || s == QLatin1String("dismissed")) return answeredWith("Reject");
    if (s == QLatin1String("approved") || s == QLatin1String("published") || s == QLatin1String("posted"))
        return answeredWith("Post now");
    if (s == QLatin1String("scheduled")) return answeredWith("Schedule");
    return {};
}

SocialPostSheetController::Buttons SocialPostSheetController::buttonsFor(bool isDraft, bool hasFutureTime, bool armed,
                                                                         bool isVideo, const QString &plannedText) {
    const QString postNow = armed ? QStringLiteral("Click again to post now") : QStringLiteral("Post now");
    // With a time ahead, approving the plan is the main action and posting at once moves to the
    // second button, which alone then changes its text while armed.
    if (isDraft && hasFutureTime) return {PostReview::approveFor(plannedText), postNow};
    // Without a time ahead the places swap: posting now is the main button and takes the armed
    // text, and the second one offers to pick a time.
    if (isDraft) return {postNow, QStringLiteral("Pick a time")};
    // Requests that aren't post drafts ignore the armed state and the planned time; only the video
    // flag changes their wording.
    return {isVideo ? QStringLiteral("Publish") : QStringLiteral("Post now"), QStringLiteral("Schedule")};
}

QString SocialPostSheetController::primaryLabel() const {
    return buttonsFor(isPostDraft(), hasFutureTime(), _postNowArmed, isVideoPost(), plannedText()).primary;
}

QString SocialPostSheetController::secondaryLabel() const {
    return buttonsFor(isPostDraft(), hasFutureTime(), _postNowArmed, isVideoPost(), plannedText()).secondary;
}

// Gives an empty title when the item's own is generic or merely repeats the start of the caption,
// so the field doesn't open with text the user would have to delete. It is worked out from the
// item alone, as the constructor calls it before _caption is set.
QString SocialPostSheetController::startTitle(const ActionRequiredItem &item) {
    const QString title = item.title.trimmed();
    // The same choice of description or body as in the constructor. If they differed, the title
    // would be compared with a caption the sheet does not show.
    const QString caption = item.description.isEmpty() ? item.body : item.description;
    if (SocialPostMedia::isGenericPostTitle(title) || SocialPostMedia::isCaptionStart(title, caption)) return {};
    return title;
}

} // namespace qh
