/*
 * Runs the review of one social interaction, such as a message, comment, like or follow: it words
 * the sheet for the type, keeps the editable draft and sends the approval or rejection. The static
 * rules turn a type or platform into text and icons, and the getters feed them from the item.
 * _submitting locks the sheet while an answer is in flight, and _closed makes late results silent.
 * Actions that leave the sheet go through hooks, and when a page or post cannot be opened a notice
 * tells about it instead.
 */
#include "features/agent_chat/turn/sheets/interaction_approval_sheet_controller.h"
#include "features/agent_chat/turn/sheets/review_sheet_host.h"

#include <QDebug>
#include <QDesktopServices>
#include <QPointer>
#include <QUrl>
#include "features/agent_chat/chat_clipboard.h"
#include "features/agent_chat/turn/cards/social_post_media.h"
#include "features/agent_chat/turn/cards/talk_about_card.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/registry/message_host.h"
#include "platform/registry/modal_host.h"
#include "platform/registry/navigator.h"

namespace qh {

namespace {

// Qt reads these as alpha first, then red, green and blue: E6 is 230 of 255, about 90% opaque, and
// D9 is 217, about 85%.
const QString Green = QStringLiteral("#E6157347");
const QString Red = QStringLiteral("#E6D32F2F");
const QString Black = QStringLiteral("#D9000000");

// Raises the first letter and leaves the rest as it is: "reply" becomes "Reply".
QString capitalised(const QString &word) { return word.isEmpty() ? word : word.left(1).toUpper() + word.mid(1); }

// Wraps a result that is already known in a task, so that the in-app opener, which does not wait,
// fits a hook that is awaited.
QCoro::Task<bool> interactionSheetAnswer(bool value) { co_return value; }

} // namespace

// Fills in the hooks left empty, except close and snack, which _close and _snack check at the time
// of use. The order counts: the default openInApp copies openPage, so openPage has to be set by
// then.
InteractionApprovalSheetController::InteractionApprovalSheetController(ActionRequiredItem item, Hooks hooks, QObject *parent)
    : QObject(parent), _item(std::move(item)), _hooks(std::move(hooks)) {
    if (!_hooks.respond) _hooks.respond = &ActionRequiredService::respond;
    if (!_hooks.openUrl) _hooks.openUrl = [](QUrl url) { return QDesktopServices::openUrl(url); };
    if (!_hooks.copy) _hooks.copy = [](QString text) { ChatClipboard::copy(text); };
    if (!_hooks.openPage)
        _hooks.openPage = [](QString route, QVariantMap arguments) {
            platform::Navigator &nav = platform::Navigator::instance();
            // The route is resolved before it is pushed. The push is not awaited, so this is where
            // a missing page can be reported as false and the caller can show its notice.
            if (!nav.resolve(route, arguments)) return false;
            platform::fireAndForget(nav.push(route, arguments), QStringLiteral("[interaction-sheet] open page"));
            return true;
        };
    // A post of the product's own feed opens on its own page.
    if (!_hooks.openInApp)
        _hooks.openInApp = [open = _hooks.openPage](QString postId) {
            return interactionSheetAnswer(open(QStringLiteral("/feed-post"), QVariantMap{{QStringLiteral("postId"), postId}}));
        };
    if (!_hooks.talk)
        _hooks.talk = [](QString eventId) {
            platform::fireAndForget(TalkAboutCard::talkAboutCard(eventId, QStringLiteral("approval"), true),
                                    QStringLiteral("[interaction-sheet] talk"));
        };
    // The draft starts from the description, and from the body when that is empty.
    _draft = _item.description.isEmpty() ? _item.body : _item.description;
}

QCoro::Task<> InteractionApprovalSheetController::show(ActionRequiredItem item) {
    QPointer sheet(new InteractionApprovalSheetController(std::move(item)));
    const platform::Modal options = reviewSheetModal(QStringLiteral("#B3000000"));
    // Marks the controller when the sheet goes away by other means than _close, so an answer that
    // arrives later shows nothing.
    const std::function<void()> closed = [sheet] { sheet->_closed = true; };
    co_await showReviewSheet(sheet.data(), kViewUrl, options, closed);
}

// ---- rules

QString InteractionApprovalSheetController::headingFor(const QString &type) {
    // Types with text to edit say "Review"; like and follow, which have none, say "Approve". An
    // unknown type gets the general heading.
    if (type == QLatin1String("dm")) return QStringLiteral("Review Direct Message");
    if (type == QLatin1String("comment")) return QStringLiteral("Review Comment");
    if (type == QLatin1String("comment_reply")) return QStringLiteral("Review Reply");
    if (type == QLatin1String("like")) return QStringLiteral("Approve Like");
    if (type == QLatin1String("repost")) return QStringLiteral("Review Repost");
    if (type == QLatin1String("follow")) return QStringLiteral("Approve Follow");
    return QStringLiteral("Review Interaction");
}

QString InteractionApprovalSheetController::headerIconFor(const QString &type) {
    if (type == QLatin1String("dm")) return QStringLiteral("send");
    if (type == QLatin1String("comment") || type == QLatin1String("comment_reply")) return QStringLiteral("chat_bubble_outline");
    if (type == QLatin1String("like")) return QStringLiteral("favorite");
    if (type == QLatin1String("repost")) return QStringLiteral("repeat");
    if (type == QLatin1String("follow")) return QStringLiteral("person_add");
    return QStringLiteral("notifications");
}

QString InteractionApprovalSheetController::shortPreview(const QString &preview, int length) {
    // Blanks are trimmed before counting. With length 60, a text of 60 is kept whole and one of 61
    // becomes its first 60 plus the ellipsis.
    const QString p = preview.trimmed();
    return p.size() > length ? p.left(length) + QStringLiteral("…") : p;
}

// Names the target as fully as the data allows: name and preview, then name alone, then preview
// alone, then a general phrase. The title is the last resort for types without a phrase.
QString InteractionApprovalSheetController::subheadingFor(const SubheadingInput &in) {
    const QString &name = in.name;
    const QString preview = shortPreview(in.preview, 60);
    const bool n = !name.isEmpty(), p = !preview.isEmpty();
    const QString quoted = QStringLiteral("\"") + preview + QStringLiteral("\"");
    const QString &t = in.type;
    // Messages and follows are about a person, not a post, so the preview is ignored and a missing
    // name leads to the title.
    if (t == QLatin1String("dm") || t == QLatin1String("follow")) {
        if (!n) return in.title;
        return (t == QLatin1String("dm") ? QStringLiteral("DM to ") : QStringLiteral("Follow ")) + name;
    }
    struct Words {
        const char *type, *both, *bothMid, *nameOnly, *nameOnlyEnd, *previewOnly, *neither;
    };
    // Fields are joined by position. For a comment with name Sky and preview Hi, both + name +
    // bothMid + quoted gives: Comment on Sky's post: "Hi". A new type needs all seven fields, with
    // "" where nothing follows the name.
    static const Words table[] = {
        {"comment", "Comment on ", "'s post: ", "Comment on a post by ", "", "Comment on: ", "Comment on a Quarnhold post"},
        {"comment_reply", "Reply to ", ": ", "Reply to ", "'s comment", "Reply to: ", "Reply to a comment on your post"},
        {"like", "Like ", "'s post: ", "Like a post by ", "", "Like: ", "Like a Quarnhold post"},
        {"repost", "Repost ", ": ", "Repost a post by ", "", "Repost: ", "Repost a Quarnhold post"},
    };
    for (const Words &w : table) {
        if (t != QLatin1String(w.type)) continue;
        // The order of these tests matters: the case with both parts has to come before the two
        // that check a single one.
        if (n && p) return QLatin1String(w.both) + name + QLatin1String(w.bothMid) + quoted;
        if (n) return QLatin1String(w.nameOnly) + name + QLatin1String(w.nameOnlyEnd);
        if (p) return QLatin1String(w.previewOnly) + quoted;
        return QLatin1String(w.neither);
    }
    return in.title;
}

QString InteractionApprovalSheetController::openLabelFor(const QString &platform) {
    // The match is exact, so the platform has to arrive in lower case to get its own label;
    // anything else gets "Open post".
    if (platform == QLatin1String("twitter")) return QStringLiteral("Open in X");
    if (platform == QLatin1String("instagram")) return QStringLiteral("Open in Instagram");
    if (platform == QLatin1String("reddit")) return QStringLiteral("Open in Reddit");
    if (platform == QLatin1String("facebook")) return QStringLiteral("Open in Facebook");
    if (platform == QLatin1String("linkedin")) return QStringLiteral("Open in LinkedIn");
    return QStringLiteral("Open post");
}

QString InteractionApprovalSheetController::platformIconFor(const QString &platform) {
    // Takes the same platform names as openLabelFor, so a new platform has to be added in both
    // places.
    if (platform == QLatin1String("twitter")) return QStringLiteral("alternate_email");
    if (platform == QLatin1String("instagram")) return QStringLiteral("photo_camera");
    if (platform == QLatin1String("reddit")) return QStringLiteral("forum");
    if (platform == QLatin1String("facebook")) return QStringLiteral("facebook");
    if (platform == QLatin1String("linkedin")) return QStringLiteral("work");
    return QStringLiteral("article");
}

bool InteractionApprovalSheetController::isExternalPlatform(const QString &platform) {
    // A blank platform counts as the product's own, and case and outer spaces do not matter: "
    // Reddit " is external, "Quarnhold" is not. openPostNow uses the same reading.
    const QString p = platform.trimmed().toLower();
    return !p.isEmpty() && p != QLatin1String("quarnhold");
}

bool InteractionApprovalSheetController::isEditableType(const QString &type) {
    // Like and follow are left out because they carry no text. A new type that does has to be
    // added here as well as in draftLabel.
    return type == QLatin1String("dm") || type == QLatin1String("comment") || type == QLatin1String("comment_reply") ||
           type == QLatin1String("repost");
}

QString InteractionApprovalSheetController::infoLineFor(const QString &type) {
    if (type == QLatin1String("like")) return QStringLiteral("No need to like it yourself.");
    if (type == QLatin1String("follow")) return QStringLiteral("No need to follow them yourself.");
    // The defaults serve comments, replies and unknown types. A message replaces them and reads
    // "No need to send it yourself. If you do, it will be sent twice."
    QString verb = QStringLiteral("post"), past = QStringLiteral("posted");
    if (type == QLatin1String("dm")) verb = QStringLiteral("send"), past = QStringLiteral("sent");
    if (type == QLatin1String("repost")) verb = QStringLiteral("repost"), past = QStringLiteral("reposted");
    return QStringLiteral("No need to %1 it yourself. If you do, it will be %2 twice.").arg(verb, past);
}

// ---- what the sheet shows

QString InteractionApprovalSheetController::postUrl() const {
    // The target post's keys are listed ahead of the plain ones, each in both spellings, so the
    // order expresses which address is preferred.
    return json::text(json::firstPresent(_item.widgetConfig.raw, {"target_post_url", "targetPostUrl", "post_url", "postUrl"}));
}

QString InteractionApprovalSheetController::targetName() const {
    // A name that is present but empty is returned as it is; the id stands in when the name is
    // absent. avatarChip, in contrast, also replaces an empty name.
    if (_item.widgetConfig.targetAvatarName) return *_item.widgetConfig.targetAvatarName;
    return _item.widgetConfig.targetAvatarId.value_or(QString());
}

QString InteractionApprovalSheetController::subheading() const {
    // Gives subheadingFor a title that is not empty, since it returns the title when it has no
    // better words.
    const QString title = _item.title.isEmpty() ? QStringLiteral("Action Required") : _item.title;
    return subheadingFor({interactionType(), targetName(), preview(), title});
}

QString InteractionApprovalSheetController::avatarChip() const {
    // Without an id there is no chip, because openAvatarProfile needs the id to open anything.
    if (targetAvatarId().isEmpty()) return QString();
    const QString name = _item.widgetConfig.targetAvatarName.value_or(QString());
    return QStringLiteral("@") + (name.isEmpty() ? targetAvatarId() : name);
}

bool InteractionApprovalSheetController::showConversationChip() const {
    // Both must hold: a conversation id on another type, such as a comment, shows no chip.
    return !_item.widgetConfig.interactionConversationId.value_or(QString()).isEmpty() && interactionType() == QLatin1String("dm");
}

QString InteractionApprovalSheetController::draftLabel() const {
    const QString t = interactionType();
    if (t == QLatin1String("dm")) return QStringLiteral("Message");
    if (t == QLatin1String("repost")) return QStringLiteral("Repost quote (optional)");
    if (t == QLatin1String("comment") || t == QLatin1String("comment_reply")) return QStringLiteral("Reply");
    return QString();
}

void InteractionApprovalSheetController::setDraft(const QString &text) {
    // Cut before comparing, so text added past the limit leaves the draft equal and sends no
    // signals.
    const QString cut = text.left(DraftLimit);
    if (_draft == cut) return;
    _draft = cut;
    emit draftChanged();
    emit changed();
}

// The line for a sheet without an editable draft. It stays empty when neither an avatar nor a post
// is known, as it would have nothing to refer to.
QString InteractionApprovalSheetController::summary() const {
    if (hasEditableDraft()) return QString();
    const auto &c = _item.widgetConfig;
    if (!c.targetAvatarName && !c.targetAvatarId && postId().isEmpty()) return QString();
    if (interactionType() == QLatin1String("follow")) {
        const QString name = targetName();
        return QStringLiteral("Follow ") + (c.targetAvatarName || c.targetAvatarId ? name : QStringLiteral("this avatar")) +
               QLatin1Char('.');
    }
    // Types other than follow that get this far are worded as a like.
    return QStringLiteral("Like this post.");
}

QString InteractionApprovalSheetController::copyLabel() const {
    return hasEditableDraft() ? QStringLiteral("Copy ") + capitalised(noun()) : QString();
}

QString InteractionApprovalSheetController::approveLabel() const {
    // Matches the title respondNow shows afterwards: "Approved" for an external platform, "Sent"
    // otherwise.
    if (external()) return _submitting ? QStringLiteral("Approving…") : QStringLiteral("Approve");
    return _submitting ? QStringLiteral("Sending…") : QStringLiteral("Approve & Send");
}

QString InteractionApprovalSheetController::footer() const {
    // A name of blanks counts as missing and reads "your avatar".
    const QString name = _item.avatarName.trimmed();
    return QStringLiteral("Your computer does it from ") + (name.isEmpty() ? QStringLiteral("your avatar") : name) +
           QStringLiteral("'s account in your browser.");
}

// ---- actions

void InteractionApprovalSheetController::respond(bool approve) {
    // Starts the answer and returns at once; progress reaches the view through changed and the
    // notices.
    platform::fireAndForget(respondNow(approve), QStringLiteral("[interaction-sheet] respond"));
}

// Sends one approval or rejection. The sheet closes when the server accepts it; on a refusal or an
// exception it unlocks and keeps the draft, so the person can try again.
QCoro::Task<> InteractionApprovalSheetController::respondNow(bool approve) {
    // A second press while the first is in flight ends here. The flag is set below before the
    // first wait, so two calls cannot both get through.
    if (_submitting || _closed) co_return;
    _submitting = true;
    emit changed();
    // The controller can be deleted during the wait; members are read through this pointer after
    // it, once it has been tested.
    QPointer self(this);
    ActionRequiredService::RespondArgs args;
    args.approve = approve;
    if (!_item.reviewId.isEmpty()) args.reviewId = _item.reviewId;
    const QString description = _draft.trimmed();
    // A blank draft is left out instead of being sent as an empty description. A rejection carries
    // the draft as well.
    if (hasEditableDraft() && !description.isEmpty()) args.description = description;
    // Taken before the wait, so the title further down describes the item as it was when the
    // answer was sent.
    const bool external = this->external();
    const QString verb = approve ? QStringLiteral("approve") : QStringLiteral("reject");
    try {
        auto answering = _hooks.respond(_item.eventId, args);
        const ActionRequiredResponse response = co_await std::move(answering);
        // The sheet was closed while the server answered, so the outcome is not shown.
        if (!self || self->_closed) co_return;
        if (!response.success) {
            // A refusal is no answer: the sheet stays with the person's text, and says so.
            self->_submitting = false;
            emit self->changed();
            const QString why = response.message.trimmed();
            // The reason is added when there is one: "Could not approve: …", otherwise just "Could
            // not approve".
            self->_snack(QStringLiteral("Error"), QStringLiteral("Could not ") + verb + (why.isEmpty() ? QString() : QStringLiteral(": ") + why), Red);
            co_return;
        }
        // self is used again for the notice, so the close hook must not delete the controller on
        // the spot.
        self->_close();
        QString message = response.message;
        // The server's own words come first; these stand in when it sent none.
        if (message.isEmpty()) message = approve ? QStringLiteral("Interaction approved.") : QStringLiteral("Interaction rejected.");
        const QString title = !approve ? QStringLiteral("Dismissed") : external ? QStringLiteral("Approved") : QStringLiteral("Sent");
        self->_snack(title, message, approve ? Green : Red);
    } catch (const std::exception &e) {
        if (!self || self->_closed) co_return;
        // An exception is handled like a refusal: the buttons unlock and the text stays.
        self->_submitting = false;
        emit self->changed();
        self->_snack(QStringLiteral("Error"), QStringLiteral("Could not ") + verb + QStringLiteral(": ") + QString::fromUtf8(e.what()), Red);
    }
}

void InteractionApprovalSheetController::openPost() {
    platform::fireAndForget(openPostNow(), QStringLiteral("[interaction-sheet] open post"));
}

// Tries the in-app page first, then the web address, and at last shows a notice about the post.
// Each step is reached when the one before it did not apply or failed.
QCoro::Task<> InteractionApprovalSheetController::openPostNow() {
    const QString id = postId().trimmed();
    const QString url = postUrl().trimmed();
    if (id.isEmpty() && url.isEmpty()) co_return;
    const QString platform = this->platform().trimmed().toLower();
    QPointer self(this);
    // A blank platform is taken as the product's own feed. The in-app page is found by post id, so
    // without one the address is tried straight away.
    if ((platform.isEmpty() || platform == QLatin1String("quarnhold")) && !id.isEmpty() && _hooks.openInApp) {
        auto opening = _hooks.openInApp(id);
        const bool opened = co_await std::move(opening);
        // Tested again because the next steps use self after a wait.
        if (!self) co_return;
        if (opened) co_return;
        qDebug().noquote() << "[interaction-sheet] quarnhold in-app nav failed: not opened";
    }
    // No app links here: the system opener "succeeds" for schemes nothing handles. Only web
    // addresses leave the app.
    if (!url.isEmpty() && SocialPostMedia::isValidNetworkUrl(url) && self->_hooks.openUrl(QUrl(url))) co_return;
    const QString p = preview();
    // The preview is cut at 80 here. The check at the top left at least one of address and id, so
    // the notice has something to show even without a preview.
    const QString text = !p.isEmpty() ? shortPreview(p, 80) : !url.isEmpty() ? url : QStringLiteral("Post: ") + id;
    self->_snack(QStringLiteral("Post"), text, Black);
}

void InteractionApprovalSheetController::copyDraft() {
    const QString text = _draft.trimmed();
    // Copies the trimmed text, as respondNow sends it; a blank draft leaves the clipboard alone.
    if (text.isEmpty() || _submitting) return;
    _hooks.copy(text);
    _snack(QStringLiteral("Copied"), capitalised(noun()) + QStringLiteral(" copied."), Green, 2);
}

void InteractionApprovalSheetController::openConversation() {
    // Trimmed before the test, so an id of blanks opens nothing.
    const QString id = _item.widgetConfig.interactionConversationId.value_or(QString()).trimmed();
    if (id.isEmpty()) return;
    const QString name = _item.widgetConfig.targetAvatarName.value_or(QString());
    const QVariantMap arguments{{QStringLiteral("conversationId"), id}, {QStringLiteral("otherName"), name}};
    // openPage returns false when it has no such page; the notice then names the other person, or
    // gives the id when no name is known.
    if (_hooks.openPage(QStringLiteral("/conversation"), arguments)) return;
    _snack(QStringLiteral("Conversation"),
           name.isEmpty() ? QStringLiteral("Conversation: ") + id : QStringLiteral("Conversation with ") + name, Black);
}

void InteractionApprovalSheetController::openAvatarProfile() {
    const QString id = targetAvatarId().trimmed();
    if (id.isEmpty()) return;
    const QVariantMap arguments{{QStringLiteral("avatarId"), id}};
    if (_hooks.openPage(QStringLiteral("/profile"), arguments)) return;
    qDebug().noquote() << "[interaction-sheet] open avatar profile failed: no profile page";
    const QString name = _item.widgetConfig.targetAvatarName.value_or(QString());
    // With a name the notice reads "Sky (a1)", without one "Avatar: a1".
    _snack(QStringLiteral("Avatar"), name.isEmpty() ? QStringLiteral("Avatar: ") + id : name + QStringLiteral(" (") + id + QLatin1Char(')'),
           Black);
}

void InteractionApprovalSheetController::talk() {
    // Blocked while an answer is in flight, like closing and copying.
    if (_submitting || !canTalk()) return;
    _hooks.talk(_item.eventId.trimmed());
}

void InteractionApprovalSheetController::closeSheet() {
    // The person cannot close the sheet while an answer is on its way. respondNow calls _close
    // directly, because _submitting is still set when the answer succeeds.
    if (_submitting) return;
    _close();
}

void InteractionApprovalSheetController::_close() {
    if (_closed) return;
    // Set before closing, so a hook that calls back into this method returns at the test above.
    _closed = true;
    if (_hooks.close) _hooks.close();
    else platform::Navigator::instance().modals().closeTop();
}

void InteractionApprovalSheetController::_snack(const QString &title, const QString &text, const QString &background, int seconds) {
    // A snack hook replaces the built-in notice entirely; it gets the same texts, colour and
    // seconds.
    if (_hooks.snack) {
        _hooks.snack(title, text, background, seconds);
        return;
    }
    showSheetSnack(title, text, background, seconds);
}

} // namespace qh
