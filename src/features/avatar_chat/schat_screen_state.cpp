/*
 * Runs an open chat: it takes the start properties, opens or loads a conversation, and turns the
 * controller's messages into display rows. start() does the synchronous setup and then launches
 * coroutines that initialise, load and send; they interleave and share the conversation id, the
 * two avatars and the controller's isLoading. The controller holds the messages, and refreshRows
 * rebuilds the rows from them. Since the screen can be destroyed while a coroutine is suspended,
 * the coroutines test a QPointer before they touch members again. In avatar mode a repeating
 * heartbeat reports presence for as long as the same conversation stays open.
 */
#include "features/avatar_chat/schat_screen_state.h"
#include "features/avatar_chat/schat_screen_state_detail.h"

#include <QDebug>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLocale>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include "features/avatar_chat/chat_components/avatar_results_widget.h"
#include "base/cloud/app_cloud.h"
#include "common/date_time_extension.h"
#include "core/shown_author.h"
#include "core/signed_in_user.h"
#include "features/avatar_chat/schat_bot_controller.h"
#include "features/avatar_chat/avatar_chat_helpers.h"
#include "features/avatar_chat/message_handler.h"
#include "features/avatar_chat/schat_screen.h"
#include "features/avatar_chat/chat_data_manager.h"
#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "services/theme/app_theme_service.h"
#include "platform/time/clock.h"
#include "services/presence/active_conversation_presence.h"
#include "services/presence/avatar_chat_service.h"
#include "services/presence/avatar_presence_writer.h"
#include "services/chat/avatar_conversation_store.h"
#include "services/chat/chat_attachment_picker.h"
#include "services/chat/chat_attachment_uploader.h"
#include "services/chat/chat_mode_controller.h"
#include "services/chat/avatar_conversation_view.h"
#include "services/speech/dictation_target.h"
#include "services/speech/dictation_toggle.h"
#include "services/storage/storage_prefs.h"

namespace qh {

namespace cloud = platform::cloud;
using chat_model::Message;

// ---------------------------------------------------------------------------------- rows

QList<QByteArray> SchatMessageRow::roleNames() {
    // The position of a name here is its case number in value(): "content" is second and answers
    // to case 1. Insert or reorder in both places together, or fields appear under the wrong
    // names.
    return {"messageId", "content", "mine", "clock", "dayLabel", "firstInRun", "lastInRun", "tick",
            "quoteName", "quotePreview", "replyToId", "attachments", "highlighted", "styled", "avatarResults", "emphasised"};
}

QVariant SchatMessageRow::value(int position) const {
    switch (position) {
    case 0: return id;
    case 1: return content;
    case 2: return mine;
    case 3: return clock;
    case 4: return dayLabel;
    case 5: return firstInRun;
    case 6: return lastInRun;
    case 7: return tick;
    case 8: return quoteName;
    case 9: return quotePreview;
    case 10: return replyToId;
    case 11: return attachments;
    case 12: return highlighted;
    case 13: return styled;
    case 14: return avatarResults;
    case 15: return emphasised;
    default: return {};
    }
}

namespace schat_detail {

// A missing, an empty and an unparseable time all come out as none, so callers need a single
// check.
std::optional<EntryDate> parsedTime(const std::optional<QString> &time) {
    if (!time || time->isEmpty()) return std::nullopt;
    return EntryDate::parse(*time);
}

QString nowIso() { return EntryDate::local(platform::now()).toIso(); }

// Resumed or inactive; hidden and suspended are not.
bool inForeground() {
    const Qt::ApplicationState state = QGuiApplication::applicationState();
    return state == Qt::ApplicationActive || state == Qt::ApplicationInactive;
}

// Compares the time texts themselves, with a missing time as empty text, so messages without a
// time sort first. The sort is stable: messages with equal times keep the order they had.
void sortByTime(QList<Message> &messages) {
    std::stable_sort(messages.begin(), messages.end(),
                     [](const Message &a, const Message &b) { return a.time.value_or(QString()) < b.time.value_or(QString()); });
}

QList<Json> historyOf(const QList<Message> &messages) {
    QList<Json> out;
    for (const Message &m : messages) {
        Json map = Json::object();
        map["content"] = m.content.toStdString();
        map["role"] = m.role.toStdString();
        // A missing time or sender is written as JSON null rather than left out, so the maps all
        // have the same four keys.
        map["time"] = m.time ? Json(m.time->toStdString()) : Json();
        map["senderId"] = m.senderId ? Json(m.senderId->toStdString()) : Json();
        out << map;
    }
    return out;
}

} // namespace schat_detail

namespace {

QDateTime localOf(const EntryDate &date) { return date.instant().toDateTime().toLocalTime(); }

} // namespace

// ---------------------------------------------------------------------------------- rules

QString SchatScreenState::_computeMessageRole(const std::optional<QString> &senderAvatarId, const std::optional<AvatarCard> &myAvatar) {
    // The person's own messages are recognised by avatar id alone. Until myAvatar is known, every
    // message therefore counts as "assistant".
    if (!senderAvatarId) return QStringLiteral("assistant");
    if (myAvatar && *senderAvatarId == myAvatar->id) return QStringLiteral("user");
    return QStringLiteral("assistant");
}

// Both moments are compared as local calendar days, so the label depends on the device's time
// zone: 23:30 UTC on March 4 is already March 5 at UTC+2. The year is added only when it differs
// from the current one, as in "February 3, 2023" seen in 2024. An unparseable time gives an empty
// label.
QString SchatScreenState::_dayLabel(const QString &time, const QDateTime &now) {
    const auto parsed = EntryDate::parse(time);
    if (!parsed) return {};
    const QDate day = localOf(*parsed).date();
    const QDateTime localNow = now.toLocalTime();
    if (day == localNow.date()) return QStringLiteral("Today");
    // The calendar day before: 24 hours back lands two days back after a 23-hour day.
    if (day == localNow.date().addDays(-1)) return QStringLiteral("Yesterday");
    static const char *const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    QString label = QString::fromLatin1(kMonths[day.month() - 1]) + u' ' + QString::number(day.day());
    if (day.year() != localNow.date().year()) label += QStringLiteral(", ") + QString::number(day.year());
    return label;
}

bool SchatScreenState::_showsDayDivider(const QList<Message> &messages, int index) {
    // An index outside the list is a valid question: rowsFor asks about i + 1 even for the newest
    // message and relies on getting false.
    if (index < 0 || index >= messages.size()) return false;
    if (index == 0) return true;
    const auto before = schat_detail::parsedTime(messages[index - 1].time);
    const auto at = schat_detail::parsedTime(messages[index].time);
    // Without two readable times no change of day can be shown, so no divider is drawn. The first
    // message is the exception: it divides whatever its time.
    if (!before || !at) return false;
    return localOf(*before).date() != localOf(*at).date();
}

// The order of the arguments matters: a is the older message, b the newer. A reply starts a new
// run even from the same sender, while a message after a reply may continue it. A null pointer
// stands for an end of the list and breaks the run.
bool SchatScreenState::_sameRun(const Message *a, const Message *b) {
    return a && b && a->senderId == b->senderId && !b->replyToMessageId;
}

bool SchatScreenState::isMine(const Message &message, bool avatarMode, const QString &uid) {
    if (!avatarMode) return message.role == u"user";
    const QString sender = message.senderId.value_or(QString());
    // The check for an empty uid matters when nobody is signed in: a message without a sender also
    // reads as empty here and would otherwise count as the person's own.
    return (!uid.isEmpty() && sender == uid) || sender == u"user";
}

bool SchatScreenState::isReadBy(const Message &message, const std::optional<EntryDate> &otherReadAt) {
    const auto at = schat_detail::parsedTime(message.time);
    // Written as "not earlier than", so a read mark at exactly the message's time counts as read.
    // If either time is missing the message is unread.
    return otherReadAt && at && !(otherReadAt->instant() < at->instant());
}

// Only web links with a host pass. A local file path already fails on its empty host, and a link
// with a host but another scheme, such as ftp, fails on the last line.
bool SchatScreenState::canOpenAttachment(const QString &url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == u"https" || scheme == u"http";
}

namespace {
bool isLineEnd(QChar c) { return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029); }
bool hasInk(const QString &text) { return !text.trimmed().isEmpty(); }
} // namespace

// Splits text into plain and emphasised pieces at pairs of asterisks on one line. For "He *waves*
// and *smiles" the first pair is at 3 and 9, giving "He " plain and "waves" emphasised; the
// asterisk at 15 has no partner, so " and *smiles" stays plain, asterisk included.
QList<QPair<QString, bool>> SchatScreenState::_emphasisFragments(const QString &content) {
    QList<QPair<QString, bool>> out;
    bool matched = false;
    // cursor is the end of the text already turned into pieces, from is where the search resumes.
    // An unpaired asterisk moves only from, which is why it survives in the next plain piece; a
    // completed pair moves both.
    qsizetype cursor = 0, from = 0;
    for (qsizetype open; (open = content.indexOf(u'*', from)) >= 0;) {
        qsizetype close = open + 1;
        while (close < content.size() && content[close] != u'*' && !isLineEnd(content[close])) ++close;
        if (close >= content.size() || content[close] != u'*') {
            from = open + 1;  // no closing asterisk on this line: try the next one
            continue;
        }
        matched = true;
        const QString before = content.mid(cursor, open - cursor);
        if (hasInk(before)) out.append({before, false});
        const QString inner = content.mid(open + 1, close - open - 1).trimmed();
        if (!inner.isEmpty()) out.append({inner, true});
        cursor = from = close + 1;
    }
    // One plain fragment holding the untouched content is the sign for "no emphasis found", and
    // rowsFor tests for exactly that.
    if (!matched) return {{content, false}};
    const QString rest = content.mid(cursor);
    if (hasInk(rest)) out.append({rest, false});
    return out;
}

QString SchatScreenState::_styledText(const QList<QPair<QString, bool>> &fragments) {
    QString out;
    for (const auto &[text, italic] : fragments) {
        // Escaping has to come first: characters such as angle brackets in a message must show as
        // text, and the break and italic tags added afterwards must not be escaped themselves.
        QString escaped = text.toHtmlEscaped();
        escaped.replace(u'\n', QStringLiteral("<br>"));
        out += italic ? QStringLiteral("<i>") + escaped + QStringLiteral("</i>") : escaped;
    }
    return out;
}

QString SchatScreenState::shownOtherName(const std::optional<AvatarCard> &other, const std::optional<AvatarCard> &mine,
                                         const QString &uid) {
    if (!other) return {};
    QList<ShownAuthor::Person> shown;
    // The person's own avatar is handed over as somebody already shown, next to whom the other one
    // is named. A card without a user id is taken to belong to the signed-in uid.
    if (mine) shown.push_back({mine->userId.isEmpty() ? uid : mine->userId, mine->name});
    return ShownAuthor::nameOf({other->userId, other->name}, shown);
}

QString SchatScreenState::otherAvatarShownName() const { return shownOtherName(_otherAvatar, _myAvatar, SignedInUser::uid()); }

QString SchatScreenState::_speakingAs(const std::optional<AvatarCard> &myAvatar) {
    const QString name = myAvatar ? myAvatar->name.trimmed() : QString();
    return name.isEmpty() ? QStringLiteral("Avatar Chat") : QStringLiteral("You as ") + name;
}

std::vector<SchatMessageRow> SchatScreenState::rowsFor(const QList<Message> &messages, bool avatarMode, const QString &uid,
                                                       const std::optional<EntryDate> &otherReadAt, const QDateTime &now,
                                                       const std::optional<QString> &highlightedId) {
    std::vector<SchatMessageRow> rows;
    rows.reserve(static_cast<size_t>(messages.size()));
    QSet<QString> seen;
    // Walks from the newest message to the oldest, so row 0 is the newest although the messages
    // are stored oldest first. previous and next below are meant in time, not in row order.
    for (int i = messages.size() - 1; i >= 0; --i) {
        const Message &m = messages[i];
        // An options prompt takes no room; it still counts as a neighbour for runs and days.
        if (m.messageType == QStringLiteral("options")) continue;
        const Message *previous = i > 0 ? &messages[i - 1] : nullptr;
        const Message *next = i + 1 < messages.size() ? &messages[i + 1] : nullptr;
        SchatMessageRow row;
        row.id = m.id.value_or(QStringLiteral("local-%1").arg(i));
        // Keeps a repeated message id from producing two rows with the same id. With "m1" at
        // indexes 4 and 2, the newer one is met first and keeps "m1"; the older becomes "m1#2".
        if (seen.contains(row.id)) row.id += QStringLiteral("#%1").arg(i);
        seen.insert(row.id);
        row.content = m.content;
        // If the content cannot be read as results, avatarResults stays as it was and the row
        // still carries the raw content.
        if (m.messageType == QStringLiteral("avatar_results"))
            if (const std::optional<QList<Json>> results = AvatarResultsWidget::payloadOf(m.content))
                row.avatarResults = AvatarResultsWidget::cards(*results);
        row.mine = isMine(m, avatarMode, uid);
        const bool dividerHere = avatarMode && _showsDayDivider(messages, i);
        row.firstInRun = !_sameRun(previous, &m) || dividerHere;
        // A divider above the next message also ends this run, so the two sides of a change of day
        // close and open their runs together.
        row.lastInRun = !_sameRun(&m, next) || (avatarMode && _showsDayDivider(messages, i + 1));
        if (dividerHere) row.dayLabel = _dayLabel(m.time.value_or(QString()), now);
        if (avatarMode)
            if (const auto at = schat_detail::parsedTime(m.time)) {
                row.clock = chatClockTime(at->instant());
                // For the person's own messages 2 means read by the other side and 1 not yet read.
                // A message without a readable time gets neither clock nor tick.
                if (row.mine) row.tick = isReadBy(m, otherReadAt) ? 2 : 1;
            }
        const QString quoteName = m.replySenderName.value_or(QString()).trimmed();
        const QString quotePreview = m.replyPreview.value_or(QString()).trimmed();
        // A quote needs the id it points to and at least one visible text; a name or preview made
        // of spaces alone does not count.
        if (m.replyToMessageId && (!quoteName.isEmpty() || !quotePreview.isEmpty())) {
            row.quoteName = quoteName;
            row.quotePreview = quotePreview;
            row.replyToId = *m.replyToMessageId;
        }
        for (const auto &a : m.attachments)
            row.attachments << QVariantMap{{QStringLiteral("url"), a.url}, {QStringLiteral("name"), a.name}, {QStringLiteral("kind"), a.kind}};
        // Both sides are optional, so highlightedId is tested first; otherwise, with nothing
        // highlighted, each message without an id would match. The message's own id is compared,
        // not the row id, which may carry a suffix.
        row.highlighted = highlightedId && m.id == highlightedId;
        // An empty clock means the assistant chat or an avatar message without a readable time.
        // Only there, and never for the role "user", are asterisks turned into emphasis.
        if (row.clock.isEmpty() && m.role != u"user") {
            const auto fragments = _emphasisFragments(m.content);
            // A single plain fragment means there is nothing to style, but a single emphasised
            // one, as from "*hi*", still needs styling.
            if (fragments.size() != 1 || fragments[0].second) {
                row.styled = _styledText(fragments);
                row.emphasised = true;
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---------------------------------------------------------------------------------- state

SchatScreenState::SchatScreenState(QObject *parent) : QObject(parent), _rows(this) {
    // Dictation reads and edits the draft through these callbacks, and what it writes is announced
    // by draftDictated. setDraft, by contrast, stores text and cursor without any signal.
    auto field = DictationTarget::of([this] { return _draft; }, [this] { return _draftCursor; },
                                     [this](const QString &text, int cursor) {
                                         _draft = text;
                                         _draftCursor = cursor;
                                         emit draftDictated(text, cursor);
                                     });
    QPointer<SchatScreenState> self(this);
    _dictation = new DictationToggle(field, [self](const QString &message) {
        // A dictation message may come when the screen is closed or gone, hence the guarded
        // pointer in place of a plain this.
        if (!self || self->_closed) return;
        platform::Navigator::instance().snackbar().dismiss();
        platform::Message m;
        m.kind = QStringLiteral("snackbar");
        m.text = message;
        m.duration = std::chrono::seconds(4);
        m.style.insert(QStringLiteral("position"), QStringLiteral("floating"));
        platform::Navigator::instance().snackbar().show(std::move(m));
    }, this);
    sender = [](QString conversationId, QString uid, QString avatarId, QString text, QString clientMessageId, Json attachments,
                std::optional<QString> replyTo) {
        return AvatarChatHelpers::sendAvatarMessage(std::move(conversationId), std::move(uid), std::move(avatarId), std::move(text),
                                                    std::move(clientMessageId), std::move(attachments), std::move(replyTo));
    };
    // The assistant chat's bar shows the mode.
    connect(&ChatModeController::instance(), &ChatModeController::changed, this, &SchatScreenState::changed);
}

bool SchatScreenState::isPublicMode() const { return ChatModeController::instance().isPublic(); }

void SchatScreenState::toggleMode() { platform::fireAndForget(_toggleMode(), QStringLiteral("chat mode")); }

QCoro::Task<> SchatScreenState::_toggleMode() {
    QPointer<SchatScreenState> self(this);
    auto toggling = ChatModeController::instance().toggleMode();
    co_await std::move(toggling);
    // The mode belongs to the shared controller, not to this screen, so the toggle runs to its end
    // even if the screen has gone; only the refresh is skipped.
    if (!self) co_return;
    auto refreshing = _refreshDataForModeChange();
    co_await std::move(refreshing);
}

QCoro::Task<> SchatScreenState::_refreshDataForModeChange() {
    try {
        qDebug().noquote() << QStringLiteral("🔄 MODE CHANGE: Refreshing data for mode: ") +
                                  (ChatModeController::instance().isPublic() ? QStringLiteral("Public") : QStringLiteral("Private"));
        // No data is loaded here. The signal alone makes listeners read isPublicMode again.
        if (!_closed) emit changed();
    } catch (...) {
        qDebug().noquote() << "❌ Error refreshing data for mode change: " + platform::errorText(std::current_exception());
    }
    // The body awaits nothing, so this statement is what makes the function a coroutine.
    co_return;
}

SchatScreenState::~SchatScreenState() {
    // Dictation's callbacks use the draft fields through a plain this, and the dictation object is
    // a child that QObject's destructor deletes only after those fields are gone. It must
    // therefore be disposed of here, while they still exist.
    _dictation->dispose();
    leave();
}

void SchatScreenState::setDraft(const QString &text, int cursor) {
    _draft = text;
    _draftCursor = cursor;
}

// The controller is fetched on first use and kept. The factory copies _routeText at that moment,
// so start() has to set the text before anything calls this; a later change does not reach a
// controller already made.
SchatBotController &SchatScreenState::controller() {
    if (!_controller)
        _controller = platform::Registry::instance().obtain<SchatBotController>(
            [text = _routeText] { return std::make_shared<SchatBotController>(text); });
    return *_controller;
}

// Looks at _controller directly, here and in the next two methods, so that merely asking for the
// state does not create a controller.
bool SchatScreenState::isSending() const { return _controller && _controller->isLoading; }

bool SchatScreenState::preparing() const { return _controller && _controller->messages.isEmpty() && _controller->isLoading; }

bool SchatScreenState::showsStartPrompt() const {
    return _isAvatarMode && _otherAvatar && (!_controller || _controller->messages.isEmpty());
}

QString SchatScreenState::replyTitle() const {
    if (!_replyingTo) return {};
    const QString name = _replyingTo->senderDisplayName.value_or(QString()).trimmed();
    return name.isEmpty() ? QStringLiteral("Replying") : QStringLiteral("Replying to ") + name;
}

void SchatScreenState::refreshRows() {
    const QList<Message> &messages = controller().messages;
    // The rows are a snapshot of the messages, the signed-in uid, the other side's read time, the
    // current time and the highlight. A change to one of these shows only after another call.
    _rows.replaceAll(rowsFor(messages, _isAvatarMode, SignedInUser::uid(), _otherReadAt, platform::now().toDateTime(), _highlightedMessageId));
    emit changed();
}

// The order matters: the history is built from the sorted list, so its entries line up with the
// messages, and both are in place before listeners hear of the update.
void SchatScreenState::_sortAndNotify() {
    SchatBotController &c = controller();
    schat_detail::sortByTime(c.messages);
    c.chatHistory = schat_detail::historyOf(c.messages);
    emit c.updated();
    refreshRows();
}

QVariantMap SchatScreenState::errorSnackbarStyle(bool light) {
    QColor red(0xF4, 0x43, 0x36);
    red.setAlphaF(0.8);
    return {{QStringLiteral("background"), red},
            {QStringLiteral("textColor"), light ? QColor(0x1A, 0x1A, 0x2E) : QColor(Qt::white)}};
}

void SchatScreenState::showError(const QString &title, const QString &text, int seconds) {
    platform::Message message;
    message.kind = QStringLiteral("error");
    message.title = title;
    message.text = text;
    message.duration = std::chrono::seconds(seconds);
    // On red at 80 %, dark text in light mode and white otherwise.
    const bool light = [] {
        // Without a theme service the result is false, so the text is white as in dark mode.
        auto theme = platform::Registry::instance().tryFind<AppThemeService>();
        return theme && theme->isLightMode();
    }();
    message.style = errorSnackbarStyle(light);
    platform::Navigator::instance().snackbar().show(std::move(message));
}

// Everything up to the first refreshRows is synchronous on purpose of order: a QCoro task runs at
// once until its first suspension, so the ids, avatars and mode must be set before the coroutines
// below are launched.
void SchatScreenState::start(const QVariantMap &properties) {
    if (const platform::Page *page = platform::Navigator::instance().top()) _pageId = page->id;
    // A controller made by this opening sends a whole-text route argument itself.
    if (properties.value(QStringLiteral("textArgument")).toBool())
        _routeText = properties.value(QStringLiteral("initialMessage")).toString();
    // A controller made by this opening with the whole-text argument sends it itself.
    const bool sentByNewController = _routeText && !platform::Registry::instance().isCreated<SchatBotController>();
    SchatBotController &c = controller();
    // The controller comes from the registry and may still hold an earlier conversation. Clearing
    // also forgets its conversation id, so this has to happen before the new id is assigned below.
    c.clearConversationState();
    _processedMessageIds.clear();
    qDebug().noquote() << "[DEBUG] Cleared previous conversation state synchronously in initState";
    // Starting from the present value lets the watch below notice the end of a load that was
    // already running. It reacts only to the step from true to false; repeated updates with the
    // same value do nothing.
    _controllerWasLoading = c.isLoading;
    // Drops the connection of an earlier start, so one update is not handled twice.
    QObject::disconnect(_loadingWatch);
    _loadingWatch = connect(&c, &SchatBotController::updated, this, [this] {
        const bool loading = controller().isLoading;
        const bool ended = _controllerWasLoading && !loading;
        _controllerWasLoading = loading;
        if (!ended || !_showTypingIndicator || _closed) return;
        qDebug().noquote() << "🔄 [FAILSAFE] isLoading became false, clearing typing indicator";
        _showTypingIndicator = false;
        emit changed();
    });
    const QString conversationId = properties.value(QStringLiteral("conversationId")).toString();
    if (!conversationId.isEmpty()) {
        _conversationId = conversationId;
        c.conversationId = conversationId;
    }
    _isAvatarMode = properties.value(QStringLiteral("isAvatarMode")).toBool();
    const QString otherName = properties.value(QStringLiteral("otherAvatarName")).toString();
    // The name decides whether there is another avatar at all. Empty image and description texts
    // are turned back into unset optionals, undoing what SchatScreen::toProperties did.
    if (!otherName.isEmpty()) {
        AvatarCard other;
        other.id = properties.value(QStringLiteral("otherAvatarId")).toString();
        other.name = otherName;
        const QString image = properties.value(QStringLiteral("otherAvatarImageUrl")).toString();
        if (!image.isEmpty()) other.imageUrl = image;
        const QString description = properties.value(QStringLiteral("otherAvatarDescription")).toString();
        if (!description.isEmpty()) other.description = description;
        other.userId = properties.value(QStringLiteral("otherUserId")).toString();
        _otherAvatar = other;
    }
    refreshRows();
    platform::fireAndForget(_initializeEverything(), QStringLiteral("chat opening"));
    QPointer<SchatScreenState> self(this);
    // This branch finds or creates the conversation itself, so it takes precedence over loading
    // one by id.
    if (_isAvatarMode && _otherAvatar && properties.value(QStringLiteral("startWithAvatar")).toBool()) {
        qDebug().noquote() << "Starting avatar chat with: " + _otherAvatar->name + " (id: " + _otherAvatar->id + ")";
        platform::fireAndForget(_startAvatarChat(*_otherAvatar), QStringLiteral("avatar chat"));
    } else if (_conversationId) {
        if (_isAvatarMode) qDebug().noquote() << "Loading existing avatar conversation: " + *_conversationId;
        platform::fireAndForget(_loadConversation(*_conversationId), QStringLiteral("avatar chat"));
    }
    const QString initial = properties.value(QStringLiteral("initialMessage")).toString();
    // With the text route "Hi" and no controller yet, the new controller sends the text, and
    // sending it here too would duplicate it. If a controller already existed, it never received
    // this text, so the screen sends it. With another avatar in avatar mode the initial text is
    // not sent.
    if (!(_isAvatarMode && _otherAvatar) && !initial.isEmpty() && !sentByNewController) {
        // After the rest of the opening, as a microtask would run.
        QMetaObject::invokeMethod(
            this, [this, initial] { platform::fireAndForget(_startChatWithSelection(initial), QStringLiteral("initial message")); },
            Qt::QueuedConnection);
    }
}

QCoro::Task<> SchatScreenState::_startChatWithSelection(QString initial) {
    QPointer<SchatScreenState> self(this);
    try {
        // A controller still reading its first data would refuse the send.
        auto ensuring = _ensureControllerInitialized();
        co_await std::move(ensuring);
        if (!self || _closed) co_return;
        auto submitting = _submit(initial);
        co_await std::move(submitting);
    } catch (...) {
        qDebug().noquote() << "Error sending initial message: " + platform::errorText(std::current_exception());
    }
}

QCoro::Task<> SchatScreenState::_initializeEverything() {
    QPointer<SchatScreenState> self(this);
    qDebug().noquote() << "🔍 INIT: Starting _initializeEverything()";
    try {
        auto mode = ChatModeController::instance().initializeMode();
        co_await std::move(mode);
        if (!self) co_return;
        qDebug().noquote() << "🔍 INIT: Chat mode initialized";
        auto ensuring = _ensureControllerInitialized();
        co_await std::move(ensuring);
        if (!self) co_return;
        qDebug().noquote() << "🔍 INIT: Controller initialization ensured";
        auto initializing = ChatDataManager::instance().initializeData();
        co_await std::move(initializing);
        if (!self) co_return;
        qDebug().noquote() << "🔍 INIT: Data initialization completed";
        // Runs after the waits above, so the screen's conversation id is put back into the
        // controller once the shared data has been initialised.
        _restoreSessionState();
        qDebug().noquote() << "🔍 INIT: Session state restoration completed";
        _isInitializing = false;
        emit changed();
        qDebug().noquote() << "🔍 INIT: Initialization complete, UI ready";
    } catch (...) {
        qDebug().noquote() << "🔍 INIT ERROR: Failed to initialize everything: " + platform::errorText(std::current_exception());
        if (!self) co_return;
        // A failed step ends the initialising state as well; otherwise the screen would go on
        // showing itself as not ready.
        _isInitializing = false;
        emit changed();
    }
}

QCoro::Task<> SchatScreenState::_ensureControllerInitialized() {
    QPointer<SchatScreenState> self(this);
    try {
        if (!controller().isLoading) co_return;
        qDebug().noquote() << "🔍 INIT: Waiting for controller initial data loading...";
        // Polls at most 50 times with 100 ms between, about 5 seconds, and then lets the caller
        // continue even if the controller is still loading. self is tested before controller()
        // because the screen may have been destroyed during the sleep.
        for (int i = 0; i < 50 && self && controller().isLoading; ++i) {
            auto waiting = platform::sleep(std::chrono::milliseconds(100));
            co_await std::move(waiting);
        }
        if (!self) co_return;
        qDebug().noquote() << (controller().isLoading ? "🔍 INIT WARNING: Controller still loading after timeout"
                                                      : "🔍 INIT: Controller initial data loading completed");
    } catch (...) {
        qDebug().noquote() << "🔍 INIT ERROR: Failed to ensure controller initialization: " + platform::errorText(std::current_exception());
    }
}

void SchatScreenState::_restoreSessionState() {
    if (!_conversationId) return;
    controller().conversationId = *_conversationId;
    qDebug().noquote() << "🔍 RESTORE: Set conversation ID in controller: " + *_conversationId;
}

// Opens the chat with one avatar in a fixed order: find the person's own avatar, get the
// conversation, load or empty its messages, report online, then start heartbeat and listener. The
// card is taken by value because the coroutine outlives the call that started it.
QCoro::Task<> SchatScreenState::_startAvatarChat(AvatarCard other) {
    QPointer<SchatScreenState> self(this);
    qDebug().noquote() << "🔵 [AVATAR CHAT] Starting avatar chat with: " + other.name;
    controller().isLoading = true;
    emit changed();
    try {
        AvatarChatService service;
        auto finding = service.getCurrentUserAvatar();
        std::optional<AvatarCard> mine = co_await std::move(finding);
        if (!self || _closed) co_return;
        if (!mine) {
            qDebug().noquote() << "🔴 [AVATAR CHAT] ERROR: Current user avatar not found";
            controller().isLoading = false;
            emit changed();
            showError(QStringLiteral("Error"), QStringLiteral("Please set up your avatar first"));
            co_return;
        }
        _myAvatar = mine;
        emit changed();
        qDebug().noquote() << "🔵 [AVATAR CHAT] Current avatar: " + mine->name;
        auto creating = service.getOrCreateConversation(other);
        const QVariantMap result = co_await std::move(creating);
        if (!self || _closed) co_return;
        // The service can report a failure inside its result as well as by throwing, so both ways
        // are handled; this one shows the service's own text.
        if (result.contains(QStringLiteral("error"))) {
            const QString error = result.value(QStringLiteral("error")).toString();
            qDebug().noquote() << "🔴 [AVATAR CHAT] ERROR: " + error;
            controller().isLoading = false;
            emit changed();
            showError(QStringLiteral("Error"), error);
            co_return;
        }
        const QString id = result.value(QStringLiteral("conversationId")).toString();
        const bool isNew = result.value(QStringLiteral("isNew")).toBool();
        _conversationId = id;
        qDebug().noquote() << "🔵 [AVATAR CHAT] Conversation ID: " + id + " (new: " + (isNew ? "true" : "false") + ")";
        controller().conversationId = id;
        // A new conversation has nothing to load, so the shared controller's lists are emptied. An
        // existing one is read completely before the listener is started further down.
        if (isNew) {
            controller().messages.clear();
            controller().chatHistory.clear();
            qDebug().noquote() << "🔵 [AVATAR CHAT] New conversation - cleared messages";
        } else {
            auto loading = _loadAvatarMessagesFromFirestore(id);
            co_await std::move(loading);
            if (!self || _closed) co_return;
            qDebug().noquote() << "🔵 [AVATAR CHAT] Existing conversation - loaded " + QString::number(controller().messages.size())
                                      + " messages from Firestore";
        }
        auto online = service.updateOnlineStatus();
        co_await std::move(online);
        if (!self || _closed) co_return;
        _startActiveConversationHeartbeat(id);
        _startAvatarMessagesListener(id);
        // Cleared before refreshRows, whose changed signal makes listeners read the rows and the
        // loading state together.
        controller().isLoading = false;
        refreshRows();
        qDebug().noquote() << "🔵 [AVATAR CHAT] Avatar chat initialized successfully";
    } catch (const std::exception &e) {
        if (!self) co_return;
        const QString error = QString::fromUtf8(e.what());
        qDebug().noquote() << "🔴 [AVATAR CHAT] Error starting avatar chat: " + error;
        controller().isLoading = false;
        emit changed();
        showError(QStringLiteral("Error"), QStringLiteral("Failed to start chat: ") + error);
    }
}

// ------------------------------------------------------------------------------ presence

void SchatScreenState::_startActiveConversationHeartbeat(const QString &conversationId) {
    // Stopping the former timer first keeps a restart from leaving two of them ticking. The
    // conversation id is remembered separately from _conversationId so that a tick can tell when
    // the screen has moved on.
    _heartbeatTimer.cancel();
    _heartbeatConversationId = conversationId;
    platform::fireAndForget(AvatarPresenceWriter::presence().open(conversationId), QStringLiteral("avatar presence"));
    QPointer<SchatScreenState> self(this);
    _heartbeatTimer = platform::Clock::current().periodic(HeartbeatInterval, [self] {
        if (self) self->_heartbeatTick();
    });
    qDebug().noquote() << "🔵 [HEARTBEAT] Started active conversation heartbeat for: " + conversationId;
}

void SchatScreenState::_heartbeatTick() {
    // If the heartbeat was started for "a" and _conversationId has since become "b", the next tick
    // ends it here. Closing the screen or leaving avatar mode ends it too.
    if (_closed || !_isAvatarMode || !_heartbeatConversationId || _conversationId != _heartbeatConversationId) {
        // Stops by itself without clearing the presence.
        _heartbeatTimer.cancel();
        return;
    }
    const platform::Page *top = platform::Navigator::instance().top();
    // A negative page id means no page was recorded at the start, and the screen then counts as
    // current. Otherwise it is current only while its own page is on top, so a page opened over it
    // makes this false.
    const bool routeIsCurrent = _pageId < 0 || (top && top->id == _pageId);
    platform::fireAndForget(AvatarPresenceWriter::presence().tick(*_heartbeatConversationId, schat_detail::inForeground(), routeIsCurrent),
                            QStringLiteral("avatar presence"));
}

void SchatScreenState::_stopActiveConversationHeartbeat() {
    // Unlike a tick that stops itself, this also closes the presence. The timer goes first so that
    // no later tick reports a conversation that has just been closed.
    _heartbeatTimer.cancel();
    if (_heartbeatConversationId)
        platform::fireAndForget(AvatarPresenceWriter::presence().close(*_heartbeatConversationId), QStringLiteral("avatar presence"));
    qDebug().noquote() << "🔵 [HEARTBEAT] Stopped active conversation heartbeat";
}

} // namespace qh
