/*
 * Keeps a post draft's editable text in step with its stored document and derives the card's
 * title, status, tone and outcome from both. Document updates enter through applyDocument, edits
 * through setText, and the two meet in _text and _saved, whose trimmed difference is what dirty()
 * reports. Saving and approval run as coroutines over replaceable hooks, and they check that the
 * card still exists before touching it after a wait. The status, tone and outcome rules are static
 * functions of their arguments, so they need no live card.
 */
#include "features/agent_chat/turn/cards/post_draft_card.h"

#include <QDebug>
#include <QDesktopServices>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include "features/agent_chat/chat_clipboard.h"
#include "features/agent_chat/turn/sheets/approval_sheet_routing.h"
#include "features/agent_chat/turn/cards/post_caption_limit.h"
#include "features/agent_chat/turn/cards/social_post_media.h"
#include "services/requests/action_required_item.h"
#include "platform/async/fire_and_forget.h"
#include "services/loops/model/post_review.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "services/activity/action_required_service.h"
#include "services/posts/draft_edit_service.h"
#include "platform/registry/snack.h"

namespace qh {

namespace {

// counterText spells the same number out in its own string, so the two must change together.
constexpr int XLimit = 280;

QStringList textList(const Json *value) {
    QStringList out;
    if (const Json *list = json::array(value))
        for (const Json &e : *list) out << json::text(&e);
    return out;
}

// The pending review of a draft: in the pending list kept on this computer, else its own event.
QCoro::Task<std::optional<ActionRequiredItem>> pendingReviewOf(QString draftId) {
    // The stored review first: the cached list keeps one answered here as pending until the
    // next fetch, and its sheet would only be told "already answered".
    auto reading = ActionRequiredService::getEvent(QStringLiteral("post-review-") + draftId);
    std::optional<ActionRequiredItem> event = co_await std::move(reading);
    // An event that was read settles the question: if it is no longer pending or belongs to
    // another review, the answer is none and the cached list is not consulted.
    if (event) {
        if (event->reviewId == draftId && event->status == QLatin1String("pending")) co_return event;
        co_return std::nullopt;
    }
    // Not read (offline, or a review under another id): the cached list.
    for (const ActionRequiredItem &item : ActionRequiredService::readCachedPendingEvents())
        if (item.reviewId == draftId) co_return item;
    co_return std::nullopt;
}

} // namespace

// An empty Hooks fills in the real services, so the other hooks are callable from the start.
PostDraftCard::PostDraftCard(QObject *parent) : QObject(parent) { setHooks({}); }

// The follower's callback captures this, so following is cancelled while the members still exist.
PostDraftCard::~PostDraftCard() { _document.cancel(); }

// Replaces the whole set: a hook left empty goes back to its default, even if an earlier call had
// set it. Only toast may stay empty, since _toast tests it; the others are called without a check.
void PostDraftCard::setHooks(Hooks hooks) {
    _hooks = std::move(hooks);
    if (!_hooks.save) _hooks.save = &DraftEditService::saveDraftText;
    if (!_hooks.requestApproval) _hooks.requestApproval = &DraftEditService::requestApproval;
    if (!_hooks.pendingReview) _hooks.pendingReview = &pendingReviewOf;
    if (!_hooks.openSheet)
        _hooks.openSheet = [](ActionRequiredItem item) { return ApprovalSheetRouting::openApprovalSheet(std::move(item)); };
    if (!_hooks.openActivityBoard)
        _hooks.openActivityBoard = [] {
            // Looked up when tapped: the app registers it after the chat's cards may exist.
            const auto board = platform::Registry::instance().tryFind<ActivityBoard>();
            if (board && board->open) board->open();
            else qDebug().noquote() << "[post-draft] no activity board to open";
        };
}

void PostDraftCard::setDraftId(const QString &id) {
    if (_draftId == id) return;
    _draftId = id;
    emit changed();
    _document.setId(_draftId);
}

void PostDraftCard::setPlatforms(const QStringList &platforms) {
    if (_platforms == platforms) return;
    _platforms = platforms;
    emit changed();
}

void PostDraftCard::setCaption(const QString &caption) {
    // Later captions update only this field, so they cannot overwrite what the person has typed.
    _caption = caption;
    // The event's caption starts the card; the document takes over from there.
    if (!_captionSet) {
        _captionSet = true;
        // Text and saved copy start out equal, so a fresh card is not dirty.
        _text = caption;
        _saved = caption;
        emit textChanged();
    }
    emit changed();
}

void PostDraftCard::setText(const QString &text) {
    if (_text == text) return;
    _text = text;
    // Any change of text ends the "Saved" status, even one that is typed and then undone.
    _savedOnce = false;
    // Both signals are needed: the counter's text and over flag listen to textChanged, while
    // dirty, status and tone listen to changed.
    emit textChanged();
    emit changed();
}

void PostDraftCard::start() { _document.start(_draftId); }

// May run many times for one card. Links and missing platforms are rebuilt from scratch on each
// run, whereas an empty platform list or empty text leaves the earlier value in place.
void PostDraftCard::applyDocument(const Json &doc) {
    const QString text = textOf(doc);
    _draftTitle = json::text(doc, "title");
    if (const QStringList platforms = textList(json::member(doc, "platforms")); !platforms.isEmpty()) _platforms = platforms;
    _state = recordState(json::text(doc, "status"));
    _outcome = outcomeLine(doc);
    _postUrls.clear();
    if (const Json *urls = json::object(json::member(doc, "postUrlsByPlatform")))
        for (const auto &[key, value] : urls->items())
            if (const QString link = json::text(&value); link.startsWith(QLatin1String("http")))
                _postUrls.append({fromStd(key), link});
    // Two spellings of the key are accepted, and the camel-case one wins when both are present.
    const Json *missing = json::member(doc, "missingPlatforms");
    if (!missing) missing = json::member(doc, "missing_platforms");
    _missing.clear();
    for (const QString &p : textList(json::array(missing)))
        if (!p.isEmpty()) _missing << p;
    if (!text.isEmpty()) {
        // dirty() must be asked before _saved moves on. With "A" shown and saved, an incoming "B"
        // replaces both; had _saved become "B" first, the untouched "A" would look like an edit
        // and stay. If the person has typed "A2", it is kept and now counts as an edit of "B".
        if (!dirty()) {
            _text = text;
            emit textChanged();
        }
        _saved = text;
    }
    emit changed();
}

// ---- what the card shows

bool PostDraftCard::posted() const {
    // "posting" and "partial" count as posted, which makes closed() true for them as well;
    // "failed" does not, so such a draft stays open.
    return _state == QLatin1String("posted") || _state == QLatin1String("posting") || _state == QLatin1String("partial");
}

QString PostDraftCard::headerTitle() const {
    // Once some platforms are reported missing, the title names those instead of the full list.
    const QString label = platformLabel(_missing.isEmpty() ? _platforms : _missing);
    return label.isEmpty() ? QStringLiteral("Post draft") : label + QStringLiteral(" post");
}

// Status is filled by position, so the order must match the struct: state, saving, dirty,
// savedOnce.
QString PostDraftCard::statusWord() const { return statusWordFor({_state, _saving, dirty(), _savedOnce}); }

QString PostDraftCard::tone() const { return toneFor({_state, _saving, dirty(), _savedOnce}); }

QVariantList PostDraftCard::postLinks() const {
    QVariantList out;
    for (const auto &[platform, url] : _postUrls)
        out << QVariantMap{{QStringLiteral("label"), platformLabel({platform})}, {QStringLiteral("url"), url}};
    return out;
}

bool PostDraftCard::counterVisible() const {
    // PostCaptionLimit::limitOf has no entry for these two ids, so their counter lives here. The
    // match is exact and in lower case.
    return _platforms.contains(QStringLiteral("x")) || _platforms.contains(QStringLiteral("twitter"));
}

QString PostDraftCard::counterText() const {
    return QString::number(PostCaptionLimit::graphemeCount(_text)) + QStringLiteral("/280");
}

// 280 clusters still fit; 281 is the first count that is over.
bool PostDraftCard::counterOver() const { return PostCaptionLimit::graphemeCount(_text) > XLimit; }

// ---- rules

QString PostDraftCard::outcomeLine(const Json &doc) {
    // The platforms still missing are the listed ones without a non-empty link. With platforms x
    // and linkedin and a link only under "x", missing holds just linkedin. Ids are compared in
    // lower case on both sides.
    const QString state = recordState(json::text(doc, "status"));
    const QString needsYou = json::text(doc, "needs_you").trimmed();
    QStringList posted;
    if (const Json *urls = json::object(json::member(doc, "postUrlsByPlatform")))
        for (const auto &[key, value] : urls->items())
            if (!json::text(&value).isEmpty()) posted << fromStd(key).toLower();
    QStringList missing;
    for (const QString &p : textList(json::array(json::member(doc, "platforms")))) {
        const QString id = p.toLower();
        if (id != QLatin1String("quarnhold") && !posted.contains(id)) missing << id;
    }
    // Relies on platformLabel joining names with " + "; with another separator this replacement
    // would do nothing.
    const QString label = platformLabel(missing).replace(QStringLiteral(" + "), QStringLiteral(", "));
    if (state == QLatin1String("posting"))
        return needsYou.isEmpty()
                   ? QStringLiteral("Going out from your computer's browser. Keep the Quarnhold desktop app open.")
                   : needsYou;
    if (state == QLatin1String("partial"))
        return QStringLiteral("Not posted to ") + (label.isEmpty() ? QStringLiteral("every platform") : label) +
               QStringLiteral(". Try again to post only ") +
               (missing.size() <= 1 ? QStringLiteral("that one") : QStringLiteral("those")) + QStringLiteral(".");
    if (state == QLatin1String("failed"))
        return QStringLiteral("It didn't go out") + (label.isEmpty() ? QString() : QStringLiteral(" on ") + label) +
               QStringLiteral(". Check you're signed in there in BrowserOS, then send it for approval again.");
    // A post with its time says when it goes out, also while it waits for the person's yes.
    if (state == QLatin1String("approval") || state == QLatin1String("scheduled")) {
        const std::optional<platform::Timestamp> at = platform::text::parseIso(json::text(doc, "publish_at_utc").trimmed());
        // An absent, unreadable or past time gives no sentence, and the function falls through to
        // the empty result.
        if (at && *at > platform::now()) {
            const QString when = PostReview::formatPostTime(at->toDateTime().toLocalTime());
            return state == QLatin1String("approval") ? QStringLiteral("Goes out ") + when + QStringLiteral(" once you approve it.")
                                                      : QStringLiteral("Goes out ") + when + QStringLiteral(".");
        }
    }
    return {};
}

// Marks turn into blanks instead of vanishing, so "a*b" becomes "a b" and not "ab". Collapsing
// must come after that, because the marks leave extra blanks: "**Big  News**" ends as "big news".
QString PostDraftCard::normalise(const QString &text) {
    static const QRegularExpression marks(QStringLiteral("[*_`>#~\\[\\]()\"\u201C\u201D\u2018\u2019]"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString t = text.toLower();
    t.replace(marks, QStringLiteral(" "));
    return t.replace(blanks, QStringLiteral(" ")).trimmed();
}

// The order of tests is the priority. Posted, posting, partial and cancelled outrank anything
// local. Saving comes before dirty because the text still differs from _saved until the save
// returns, and "Saved" comes before the scheduled, approval and failed words.
QString PostDraftCard::statusWordFor(const Status &s) {
    if (s.state == QLatin1String("posted")) return QStringLiteral("Posted");
    if (s.state == QLatin1String("posting")) return QStringLiteral("Posting…");
    if (s.state == QLatin1String("partial")) return QStringLiteral("Partly posted");
    if (s.state == QLatin1String("cancelled")) return QStringLiteral("Cancelled");
    if (s.saving) return QStringLiteral("Saving…");
    if (s.dirty) return QStringLiteral("Edited");
    if (s.savedOnce) return QStringLiteral("Saved");
    if (s.state == QLatin1String("scheduled")) return QStringLiteral("Scheduled");
    if (s.state == QLatin1String("approval")) return QStringLiteral("Waiting for approval");
    if (s.state == QLatin1String("failed")) return QStringLiteral("Not posted");
    return QStringLiteral("Draft");
}

QString PostDraftCard::toneFor(const Status &s) {
    // Tested on the state, not the word, so an edit or a recent save does not hide the error tone.
    if (s.state == QLatin1String("failed") || s.state == QLatin1String("partial")) return QStringLiteral("error");
    if (s.dirty) return QStringLiteral("edited");
    // The tone hangs on the exact words of statusWordFor; rewording one there without changing it
    // here drops its tone to "muted".
    const QString word = statusWordFor(s);
    if (word == QLatin1String("Posted") || word == QLatin1String("Scheduled") || word == QLatin1String("Saved"))
        return QStringLiteral("done");
    if (word == QLatin1String("Waiting for approval") || word == QStringLiteral("Posting…")) return QStringLiteral("waiting");
    return QStringLiteral("muted");
}

QString PostDraftCard::stubLineFor(const QStringList &platforms) {
    const QString label = platformLabel(platforms);
    // Without a label the line reads "Post · updated below".
    return (label.isEmpty() ? QStringLiteral("Post") : label + QStringLiteral(" post")) + QStringLiteral(" · updated below");
}

// ---- actions

void PostDraftCard::_toast(const QString &text) {
    // A toast hook replaces the app's snack instead of adding to it.
    if (_hooks.toast) {
        _hooks.toast(text);
        return;
    }
    platform::showSnack(text, std::chrono::seconds(3));
}

// QML cannot await the task, so the outcome reaches the view through changed and the toast.
void PostDraftCard::save() { platform::fireAndForget(saveNow(), QStringLiteral("[post-draft] save")); }

QCoro::Task<> PostDraftCard::saveNow() {
    // Nothing to save, or a save already running, ends here, so two saves of one card never
    // overlap.
    if (!dirty() || _saving) co_return;
    _saving = true;
    emit changed();
    // A snapshot, because the person can go on typing during the wait. If "Hello" is sent and the
    // text becomes "Hello!" meanwhile, _saved ends as "Hello" and the card stays dirty.
    const QString text = _text.trimmed();
    // The card may be destroyed during the wait; the guarded pointer then turns null and no member
    // is touched.
    QPointer self(this);
    auto saving = _hooks.save(text, _draftId, _platforms, _draftTitle);
    const bool ok = co_await std::move(saving);
    if (!self) co_return;
    _saving = false;
    if (ok) {
        _saved = text;
        _savedOnce = true;
    } else {
        _toast(QStringLiteral("Couldn't save. Check your connection and try again."));
    }
    emit changed();
}

void PostDraftCard::sendForApproval() { platform::fireAndForget(sendForApprovalNow(), QStringLiteral("[post-draft] approval")); }

// Runs in a fixed order: save an edit, look for a waiting review, request one if none is found,
// then look again. self is checked after each wait that is followed by use of a member.
QCoro::Task<> PostDraftCard::sendForApprovalNow() {
    QPointer self(this);
    if (dirty()) {
        auto saving = saveNow();
        co_await std::move(saving);
        if (!self) co_return;
    }
    auto looking = _hooks.pendingReview(_draftId);
    std::optional<ActionRequiredItem> pending = co_await std::move(looking);
    if (!self) co_return;
    // A review already waiting is opened as it is, without a second request.
    if (pending) {
        auto opening = _hooks.openSheet(std::move(*pending));
        co_await std::move(opening);
        co_return;
    }
    auto asking = _hooks.requestApproval(_draftId);
    const std::optional<QString> message = co_await std::move(asking);
    if (!self) co_return;
    // A value here is the failure text; none means the request went through.
    if (message) {
        _toast(*message);
        co_return;
    }
    // The review the request made opens here, so the person posts it without a trip to Activity.
    auto finding = _hooks.pendingReview(_draftId);
    std::optional<ActionRequiredItem> made = co_await std::move(finding);
    if (!self) co_return;
    if (made) {
        auto opening = _hooks.openSheet(std::move(*made));
        co_await std::move(opening);
        co_return;
    }
    // Reached when the request succeeded but the second lookup found no review to open.
    _toast(QStringLiteral("Sent for approval. Approve it in Activity."));
}

// Needs no check for an empty hook, since setHooks always fills this one.
void PostDraftCard::approveInActivity() { _hooks.openActivityBoard(); }

void PostDraftCard::copy() {
    // Copies the text on the card, unsaved edits included, and confirms only when the copy reports
    // success.
    if (ChatClipboard::copy(_text)) _toast(QStringLiteral("Copied"));
}

void PostDraftCard::openLink(const QString &url) {
    // A link that fails the check is ignored without a message.
    if (SocialPostMedia::isValidNetworkUrl(url)) QDesktopServices::openUrl(QUrl(url.trimmed()));
}

} // namespace qh
