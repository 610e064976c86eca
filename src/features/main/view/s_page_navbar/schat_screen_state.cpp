/*
 * Runs one chat screen on top of a message list held by a shared controller: it opens a
 * conversation, merges stored, live and just-sent messages into that list, and turns the list into
 * display rows. start() resets the controller, copies the opening properties and launches the
 * loads as separate tasks; for avatar conversations the first page is read before the live
 * listener starts, because both depend on the clear time and the set of known message ids. Changes
 * to the list reach the view through refreshRows(), which rebuilds the rows from scratch. The work
 * is done in coroutines that hold a QPointer to the screen, since it can be destroyed while they
 * wait, and leave() sets a closed flag that late results check.
 */
#include "features/main/view/s_page_navbar/schat_screen_state.h"

#include <QDebug>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLocale>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include "features/main/view/s_page_navbar/chat_components/avatar_results_widget.h"
#include "base/cloud/app_cloud.h"
#include "common/date_time_extension.h"
#include "core/signed_in_user.h"
#include "features/main/view/s_page_navbar/Controller/schat_bot_controller.h"
#include "features/main/view/s_page_navbar/helpers/avatar_chat_helpers.h"
#include "features/main/view/s_page_navbar/helpers/message_handler.h"
#include "features/main/view/s_page_navbar/schat_screen.h"
#include "features/main/view/s_page_navbar/shared/chat_data_manager.h"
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
#include "services/active_conversation_presence.h"
#include "services/avatar_chat_service.h"
#include "services/avatar_presence_writer.h"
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
    return {"messageId", "content", "mine", "clock", "dayLabel", "firstInRun", "lastInRun", "tick",
            "quoteName", "quotePreview", "replyToId", "attachments", "highlighted", "styled", "avatarResults", "emphasised"};
}

// The case numbers are positions in the list returned by roleNames(), so a role must be added at
// the same place in both: position 7 is "tick" there and returns tick here. A position outside the
// list gives an invalid QVariant.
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

namespace {

// Missing, empty and unparseable times all come out as the same empty optional, so callers have a
// single case to handle.
std::optional<EntryDate> parsedTime(const std::optional<QString> &time) {
    if (!time || time->isEmpty()) return std::nullopt;
    return EntryDate::parse(*time);
}

// Days are compared in the reader's own time zone. A message sent at 23:30 UTC is read at 01:30 in
// a zone two hours ahead, and so belongs to the next day there.
QDateTime localOf(const EntryDate &date) { return date.instant().toDateTime().toLocalTime(); }

// Supplies the time of an optimistic message, and stands in for a live document that has no
// readable time.
QString nowIso() { return EntryDate::local(platform::now()).toIso(); }

// Resumed or inactive; hidden and suspended are not.
bool inForeground() {
    // Inactive counts as present because Qt uses it for an application that is visible without
    // having the focus. The result is passed to the presence writer.
    const Qt::ApplicationState state = QGuiApplication::applicationState();
    return state == Qt::ApplicationActive || state == Qt::ApplicationInactive;
}

// A message's time in microseconds, none when unreadable.
std::optional<std::int64_t> microsOf(const std::optional<QString> &time) {
    const auto parsed = parsedTime(time);
    if (!parsed) return std::nullopt;
    return parsed->instant().micros();
}

// Ids decide as soon as both messages have one, even if the texts differ. Otherwise time text,
// content and sender must all be equal, which is how a local copy without an id is recognised as
// its stored version.
bool sameMessage(const Message &a, const Message &b) {
    if (a.id && b.id) return *a.id == *b.id;
    return a.time == b.time && a.content == b.content && a.senderId == b.senderId;
}

// The sort is stable, so messages with equal times keep the order in which they were appended.
// Times are compared as text, and a message without one counts as empty text and moves to the
// front.
void sortByTime(QList<Message> &messages) {
    std::stable_sort(messages.begin(), messages.end(),
                     [](const Message &a, const Message &b) { return a.time.value_or(QString()) < b.time.value_or(QString()); });
}

// Builds the history from the whole list instead of patching it, so callers run it after changing
// the list. A missing time or sender becomes JSON null, which keeps the same four keys in each
// entry.
QList<Json> historyOf(const QList<Message> &messages) {
    QList<Json> out;
    for (const Message &m : messages) {
        Json map = Json::object();
        map["content"] = m.content.toStdString();
        map["role"] = m.role.toStdString();
        map["time"] = m.time ? Json(m.time->toStdString()) : Json();
        map["senderId"] = m.senderId ? Json(m.senderId->toStdString()) : Json();
        out << map;
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------- rules

QString SchatScreenState::_computeMessageRole(const std::optional<QString> &senderAvatarId, const std::optional<AvatarCard> &myAvatar) {
    // Yields "user" for the person's own avatar alone. An unknown sender, or a call made before
    // _myAvatar is loaded, yields "assistant", so the loading paths fetch the own avatar before
    // they convert messages.
    if (!senderAvatarId) return QStringLiteral("assistant");
    if (myAvatar && *senderAvatarId == myAvatar->id) return QStringLiteral("user");
    return QStringLiteral("assistant");
}

// Takes the current time as an argument, so the result depends on nothing but its inputs and the
// local zone. If today is 3 January, a message from 2 January reads "Yesterday", one from 1
// January reads "January 1", and one from 31 December also gets its year because that differs from
// today's.
QString SchatScreenState::_dayLabel(const QString &time, const QDateTime &now) {
    const auto parsed = EntryDate::parse(time);
    if (!parsed) return {};
    const QDate day = localOf(*parsed).date();
    const QDateTime localNow = now.toLocalTime();
    if (day == localNow.date()) return QStringLiteral("Today");
    // The calendar day before: 24 hours back lands two days back after a 23-hour day.
    if (day == localNow.date().addDays(-1)) return QStringLiteral("Yesterday");
    // The names are fixed English text, matching "Today" and "Yesterday", and do not follow the
    // system language. QDate counts months from 1, hence the subtraction when indexing.
    static const char *const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    QString label = QString::fromLatin1(kMonths[day.month() - 1]) + u' ' + QString::number(day.day());
    if (day.year() != localNow.date().year()) label += QStringLiteral(", ") + QString::number(day.year());
    return label;
}

// The first message gets a divider whatever its time. After that a divider appears where the local
// date differs from that of the message before, and an unreadable time on either side gives none.
// An index equal to the list size is allowed and returns false, which lets rowsFor() ask about the
// message after the newest one.
bool SchatScreenState::_showsDayDivider(const QList<Message> &messages, int index) {
    if (index < 0 || index >= messages.size()) return false;
    if (index == 0) return true;
    const auto before = parsedTime(messages[index - 1].time);
    const auto at = parsedTime(messages[index].time);
    if (!before || !at) return false;
    return localOf(*before).date() != localOf(*at).date();
}

// A null neighbour ends the run, which covers both ends of the list. Only the later message is
// checked for a reply: a reply starts a new run, but a plain message from the same sender right
// after it may join that run.
bool SchatScreenState::_sameRun(const Message *a, const Message *b) {
    return a && b && a->senderId == b->senderId && !b->replyToMessageId;
}

// The assistant chat goes by role, the avatar chat by sender. The test for an empty uid matters
// when nobody is signed in: a message without a sender also reads as empty text here and would
// otherwise count as the person's own.
bool SchatScreenState::isMine(const Message &message, bool avatarMode, const QString &uid) {
    if (!avatarMode) return message.role == u"user";
    const QString sender = message.senderId.value_or(QString());
    return (!uid.isEmpty() && sender == uid) || sender == u"user";
}

// A read time exactly equal to the message time counts as read. Without a read time, or with an
// unreadable message time, the message counts as unread.
bool SchatScreenState::isReadBy(const Message &message, const std::optional<EntryDate> &otherReadAt) {
    const auto at = parsedTime(message.time);
    return otherReadAt && at && !(otherReadAt->instant() < at->instant());
}

// Accepts only http and https addresses that name a host; strict parsing rejects malformed text
// instead of repairing it. Other schemes, such as file, are refused before they can reach the
// desktop's own handlers.
bool SchatScreenState::canOpenAttachment(const QString &url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == u"https" || scheme == u"http";
}

namespace {
// Besides newline and carriage return, the Unicode line separator (2028) and paragraph separator
// (2029) end a line, so an emphasis pair cannot stretch across any of the four.
bool isLineEnd(QChar c) { return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029); }
bool hasInk(const QString &text) { return !text.trimmed().isEmpty(); }
} // namespace

// Splits text at pairs of asterisks on one line and marks the inside as italic. "He *waves* hi"
// gives "He " plain, "waves" italic and " hi" plain. The flag in each pair is true for italic.
QList<QPair<QString, bool>> SchatScreenState::_emphasisFragments(const QString &content) {
    QList<QPair<QString, bool>> out;
    bool matched = false;
    // cursor is the end of the text already handed out, from is where the next asterisk is looked
    // for. They part when an asterisk has no partner: in "a * b", a line break and "*c*", the
    // first asterisk moves only from, so it stays part of the plain piece "a * b" that is emitted
    // before the italic "c".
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
        // Stretches of nothing but white space between two pairs produce no fragment.
        if (hasInk(before)) out.append({before, false});
        // The inside is trimmed, and an empty pair adds no fragment. It still counts as a match,
        // so its asterisks are left out of the result.
        const QString inner = content.mid(open + 1, close - open - 1).trimmed();
        if (!inner.isEmpty()) out.append({inner, true});
        cursor = from = close + 1;
    }
    // Without any pair the content comes back whole as one plain fragment, even when it is blank.
    // rowsFor() recognises that shape and leaves the styled text empty.
    if (!matched) return {{content, false}};
    const QString rest = content.mid(cursor);
    if (hasInk(rest)) out.append({rest, false});
    return out;
}

// Escaping has to come before the line breaks and italic marks are added; the other way round
// would escape those marks as well. Angle brackets typed by a person are therefore shown as
// characters and not read as formatting.
QString SchatScreenState::_styledText(const QList<QPair<QString, bool>> &fragments) {
    QString out;
    for (const auto &[text, italic] : fragments) {
        QString escaped = text.toHtmlEscaped();
        escaped.replace(u'\n', QStringLiteral("<br>"));
        out += italic ? QStringLiteral("<i>") + escaped + QStringLiteral("</i>") : escaped;
    }
    return out;
}

// A name made only of spaces is treated like a missing avatar, so the title never ends in a bare
// "You as".
QString SchatScreenState::_speakingAs(const std::optional<AvatarCard> &myAvatar) {
    const QString name = myAvatar ? myAvatar->name.trimmed() : QString();
    return name.isEmpty() ? QStringLiteral("Avatar Chat") : QStringLiteral("You as ") + name;
}

std::vector<SchatMessageRow> SchatScreenState::rowsFor(const QList<Message> &messages, bool avatarMode, const QString &uid,
                                                       const std::optional<EntryDate> &otherReadAt, const QDateTime &now,
                                                       const std::optional<QString> &highlightedId) {
    // Expects the messages oldest first and walks them backwards, so row 0 is the newest message.
    // Neighbours and dividers are still worked out on the original order, where i - 1 is the
    // earlier message.
    std::vector<SchatMessageRow> rows;
    rows.reserve(static_cast<size_t>(messages.size()));
    // Row ids must be unique because jumping to a message looks its row up by id.
    QSet<QString> seen;
    for (int i = messages.size() - 1; i >= 0; --i) {
        const Message &m = messages[i];
        // An options prompt takes no room; it still counts as a neighbour for runs and days.
        if (m.messageType == QStringLiteral("options")) continue;
        const Message *previous = i > 0 ? &messages[i - 1] : nullptr;
        const Message *next = i + 1 < messages.size() ? &messages[i + 1] : nullptr;
        SchatMessageRow row;
        // A message without an id is named after its place in the list, such as "local-4". If an
        // id occurs twice, the newer row keeps it, since the walk starts at the newest end, and
        // the older one at index 2 becomes "x#2".
        row.id = m.id.value_or(QStringLiteral("local-%1").arg(i));
        if (seen.contains(row.id)) row.id += QStringLiteral("#%1").arg(i);
        seen.insert(row.id);
        row.content = m.content;
        // The content has already been copied, so when payloadOf() returns nothing the row keeps
        // its text and simply has no cards.
        if (m.messageType == QStringLiteral("avatar_results"))
            if (const std::optional<QList<Json>> results = AvatarResultsWidget::payloadOf(m.content))
                row.avatarResults = AvatarResultsWidget::cards(*results);
        row.mine = isMine(m, avatarMode, uid);
        // Day dividers exist only in avatar chats. Where one appears it also splits a run, so
        // messages by the same sender on two days do not form one group; the check for i + 1 below
        // closes the run on the other side of the divider.
        const bool dividerHere = avatarMode && _showsDayDivider(messages, i);
        row.firstInRun = !_sameRun(previous, &m) || dividerHere;
        row.lastInRun = !_sameRun(&m, next) || (avatarMode && _showsDayDivider(messages, i + 1));
        if (dividerHere) row.dayLabel = _dayLabel(m.time.value_or(QString()), now);
        if (avatarMode)
            if (const auto at = parsedTime(m.time)) {
                // Clock and tick need a readable time. The tick is 2 once the other person's read
                // time has reached the message and 1 before that; it is set only on the person's
                // own messages.
                row.clock = chatClockTime(at->instant());
                if (row.mine) row.tick = isReadBy(m, otherReadAt) ? 2 : 1;
            }
        const QString quoteName = m.replySenderName.value_or(QString()).trimmed();
        const QString quotePreview = m.replyPreview.value_or(QString()).trimmed();
        // A quote is shown only if there is a message to point to and at least a name or a preview
        // to print. If not, all three quote fields stay untouched, so the view never gets a reply
        // id without words.
        if (m.replyToMessageId && (!quoteName.isEmpty() || !quotePreview.isEmpty())) {
            row.quoteName = quoteName;
            row.quotePreview = quotePreview;
            row.replyToId = *m.replyToMessageId;
        }
        for (const auto &a : m.attachments)
            row.attachments << QVariantMap{{QStringLiteral("url"), a.url}, {QStringLiteral("name"), a.name}, {QStringLiteral("kind"), a.kind}};
        // The first test is needed because two empty optionals compare equal: with nothing
        // highlighted, each message without an id would otherwise light up.
        row.highlighted = highlightedId && m.id == highlightedId;
        // An empty clock means the assistant chat, or an avatar message whose time cannot be read.
        // In those cases text not written under the "user" role gets its asterisks turned into
        // italics.
        if (row.clock.isEmpty() && m.role != u"user") {
            const auto fragments = _emphasisFragments(m.content);
            // One plain fragment means there is nothing to emphasise, so the view keeps using the
            // raw content. Any other result, including a single italic fragment, goes through the
            // styled text.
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
    // Dictation reads the draft and cursor through these callbacks whenever it needs them, so it
    // sees what setDraft() last stored. When it writes, the members are updated before the signal
    // goes out, so a reader reacting to the signal already finds the dictated text.
    auto field = DictationTarget::of([this] { return _draft; }, [this] { return _draftCursor; },
                                     [this](const QString &text, int cursor) {
                                         _draft = text;
                                         _draftCursor = cursor;
                                         emit draftDictated(text, cursor);
                                     });
    // The message callback holds a weak pointer because dictation may report something after the
    // screen has gone. A screen that was left but not yet destroyed stays quiet too.
    QPointer<SchatScreenState> self(this);
    _dictation = new DictationToggle(field, [self](const QString &message) {
        if (!self || self->_closed) return;
        platform::Navigator::instance().snackbar().dismiss();
        platform::Message m;
        m.kind = QStringLiteral("snackbar");
        m.text = message;
        m.duration = std::chrono::seconds(4);
        m.style.insert(QStringLiteral("position"), QStringLiteral("floating"));
        platform::Navigator::instance().snackbar().show(std::move(m));
    }, this);
    // handleMessageSend() sends through this member and does not call the helper directly, so
    // assigning another function changes where avatar messages go. Its arguments are taken by
    // value and moved on, which keeps them alive for the task that is returned.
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

// The mode belongs to a shared controller, so the toggle completes even if the screen disappears
// meanwhile. Only the refresh that follows needs the screen, hence the check between the two.
QCoro::Task<> SchatScreenState::_toggleMode() {
    QPointer<SchatScreenState> self(this);
    auto toggling = ChatModeController::instance().toggleMode();
    co_await std::move(toggling);
    if (!self) co_return;
    auto refreshing = _refreshDataForModeChange();
    co_await std::move(refreshing);
}

// Reloads no messages: it logs the new mode and tells the view to read its properties again.
// Errors are logged here and do not travel up to the toggle.
QCoro::Task<> SchatScreenState::_refreshDataForModeChange() {
    try {
        qDebug().noquote() << QStringLiteral("🔄 MODE CHANGE: Refreshing data for mode: ") +
                                  (ChatModeController::instance().isPublic() ? QStringLiteral("Public") : QStringLiteral("Private"));
        if (!_closed) emit changed();
    } catch (...) {
        qDebug().noquote() << "❌ Error refreshing data for mode change: " + platform::errorText(std::current_exception());
    }
    co_return;
}

// leave() returns at once if the screen was already left, so calling it here covers a screen that
// is destroyed without having been closed first.
SchatScreenState::~SchatScreenState() {
    _dictation->dispose();
    leave();
}

// Emits nothing, unlike a dictated change. The caller passes in what its field already holds.
void SchatScreenState::setDraft(const QString &text, int cursor) {
    _draft = text;
    _draftCursor = cursor;
}

// The controller is fetched on first use and then kept. The factory copies _routeText at that
// moment, so start() has to set the text before its first call here; setting it afterwards would
// have no effect on the controller.
SchatBotController &SchatScreenState::controller() {
    if (!_controller)
        _controller = platform::Registry::instance().obtain<SchatBotController>(
            [text = _routeText] { return std::make_shared<SchatBotController>(text); });
    return *_controller;
}

// Reads the pointer directly and does not go through controller(), so merely asking for this state
// never creates a controller. The two getters below do the same.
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

// Rebuilds the rows from the list and from the mode, the read time and the highlight, so it has to
// run after any of those change. It emits changed() itself, and a caller needs no second signal.
void SchatScreenState::refreshRows() {
    const QList<Message> &messages = controller().messages;
    _rows.replaceAll(rowsFor(messages, _isAvatarMode, SignedInUser::uid(), _otherReadAt, platform::now().toDateTime(), _highlightedMessageId));
    emit changed();
}

void SchatScreenState::_sortAndNotify() {
    // Sorting comes first because both the history and the rows are derived from the order of the
    // list. Controller listeners are told before the rows of this screen are replaced.
    SchatBotController &c = controller();
    sortByTime(c.messages);
    c.chatHistory = historyOf(c.messages);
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
        // If no theme service has been registered, the screen is treated as dark and the text is
        // white.
        auto theme = platform::Registry::instance().tryFind<AppThemeService>();
        return theme && theme->isLightMode();
    }();
    message.style = errorSnackbarStyle(light);
    platform::Navigator::instance().snackbar().show(std::move(message));
}

void SchatScreenState::start(const QVariantMap &properties) {
    // The page on top at this moment is taken as this screen's own. The heartbeat later compares
    // it with the top page to tell whether another page covers the chat.
    if (const platform::Page *page = platform::Navigator::instance().top()) _pageId = page->id;
    // A controller made by this opening sends a whole-text route argument itself.
    if (properties.value(QStringLiteral("textArgument")).toBool())
        _routeText = properties.value(QStringLiteral("initialMessage")).toString();
    // A controller made by this opening with the whole-text argument sends it itself.
    const bool sentByNewController = _routeText && !platform::Registry::instance().isCreated<SchatBotController>();
    // Whether the controller already existed had to be recorded above, because this call creates
    // it. A controller can be left over from an earlier opening, so its conversation state is
    // cleared before anything is loaded.
    SchatBotController &c = controller();
    c.clearConversationState();
    // The known ids have to go together with the messages. If they stayed, _mergeAdded() would
    // reject documents that the emptied list no longer contains.
    _processedMessageIds.clear();
    qDebug().noquote() << "[DEBUG] Cleared previous conversation state synchronously in initState";
    // The watch below reacts to the change from loading to idle, so it needs the state from before
    // the first signal. Disconnecting the old watch first keeps a second start from handling each
    // update twice.
    _controllerWasLoading = c.isLoading;
    QObject::disconnect(_loadingWatch);
    _loadingWatch = connect(&c, &SchatBotController::updated, this, [this] {
        const bool loading = controller().isLoading;
        const bool ended = _controllerWasLoading && !loading;
        _controllerWasLoading = loading;
        // The typing indicator is normally removed by a callback after the response. This catches
        // the case where loading ends while the indicator is still on.
        if (!ended || !_showTypingIndicator || _closed) return;
        qDebug().noquote() << "🔄 [FAILSAFE] isLoading became false, clearing typing indicator";
        _showTypingIndicator = false;
        emit changed();
    });
    // An empty id is the same as none: _conversationId then stays unset, and the first message
    // sent creates a conversation.
    const QString conversationId = properties.value(QStringLiteral("conversationId")).toString();
    if (!conversationId.isEmpty()) {
        _conversationId = conversationId;
        c.conversationId = conversationId;
    }
    _isAvatarMode = properties.value(QStringLiteral("isAvatarMode")).toBool();
    const QString otherName = properties.value(QStringLiteral("otherAvatarName")).toString();
    // The name decides whether the other avatar is known. With it the header and start prompt can
    // be shown before any network answer; without it the avatar is worked out from the
    // conversation itself.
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
    // Shows the cleared, possibly prefilled screen before any load has finished.
    refreshRows();
    // This task and the conversation load further down run side by side and do not wait for each
    // other. Neither may assume that the other has finished.
    platform::fireAndForget(_initializeEverything(), QStringLiteral("chat opening"));
    QPointer<SchatScreenState> self(this);
    // Starting with an avatar finds or creates the conversation and takes precedence over an id
    // that was also passed. An id alone opens what exists; with neither, nothing is loaded and the
    // chat begins empty.
    if (_isAvatarMode && _otherAvatar && properties.value(QStringLiteral("startWithAvatar")).toBool()) {
        qDebug().noquote() << "Starting avatar chat with: " + _otherAvatar->name + " (id: " + _otherAvatar->id + ")";
        platform::fireAndForget(_startAvatarChat(*_otherAvatar), QStringLiteral("avatar chat"));
    } else if (_conversationId) {
        if (_isAvatarMode) qDebug().noquote() << "Loading existing avatar conversation: " + *_conversationId;
        platform::fireAndForget(_loadConversation(*_conversationId), QStringLiteral("avatar chat"));
    }
    const QString initial = properties.value(QStringLiteral("initialMessage")).toString();
    // The initial message is sent from here only outside a chat with a known avatar, and only if
    // the controller does not send it itself; otherwise the same words would go out twice.
    if (!(_isAvatarMode && _otherAvatar) && !initial.isEmpty() && !sentByNewController) {
        // After the rest of the opening, as a microtask would run.
        QMetaObject::invokeMethod(
            this, [this, initial] { platform::fireAndForget(_startChatWithSelection(initial), QStringLiteral("initial message")); },
            Qt::QueuedConnection);
    }
}

// The text is taken by value because the queued lambda that starts this coroutine is destroyed
// while the coroutine is still waiting.
QCoro::Task<> SchatScreenState::_startChatWithSelection(QString initial) {
    QPointer<SchatScreenState> self(this);
    try {
        // A controller still reading its first data would refuse the send.
        auto ensuring = _ensureControllerInitialized();
        co_await std::move(ensuring);
        // The wait can take seconds, so a screen left in the meantime must not send the message
        // any more.
        if (!self || _closed) co_return;
        auto submitting = _submit(initial);
        co_await std::move(submitting);
    } catch (...) {
        qDebug().noquote() << "Error sending initial message: " + platform::errorText(std::current_exception());
    }
}

// The steps run in order: chat mode, controller, shared data, then the session state that is
// written into the controller. Initializing is switched off on success and on failure alike,
// because the view would otherwise remain in its opening state after an error.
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
        _restoreSessionState();
        qDebug().noquote() << "🔍 INIT: Session state restoration completed";
        _isInitializing = false;
        emit changed();
        qDebug().noquote() << "🔍 INIT: Initialization complete, UI ready";
    } catch (...) {
        qDebug().noquote() << "🔍 INIT ERROR: Failed to initialize everything: " + platform::errorText(std::current_exception());
        // The exception may arrive after a wait during which the screen was destroyed, so the
        // members are touched only after this check.
        if (!self) co_return;
        _isInitializing = false;
        emit changed();
    }
}

QCoro::Task<> SchatScreenState::_ensureControllerInitialized() {
    QPointer<SchatScreenState> self(this);
    try {
        // An idle controller needs no wait, and the coroutine then ends without suspending.
        if (!controller().isLoading) co_return;
        qDebug().noquote() << "🔍 INIT: Waiting for controller initial data loading...";
        // Polls 50 times at 100 ms, so it waits about five seconds and then carries on even if the
        // controller is still loading. Callers get no promise that it is idle. The screen pointer
        // is tested before controller() in the condition, since the screen may be destroyed during
        // a pause.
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

// start() has already set this id, but the awaits since then gave the controller time to change
// it, so it is written once more at the end of the opening.
void SchatScreenState::_restoreSessionState() {
    if (!_conversationId) return;
    controller().conversationId = *_conversationId;
    qDebug().noquote() << "🔍 RESTORE: Set conversation ID in controller: " + *_conversationId;
}

QCoro::Task<> SchatScreenState::_startAvatarChat(AvatarCard other) {
    QPointer<SchatScreenState> self(this);
    qDebug().noquote() << "🔵 [AVATAR CHAT] Starting avatar chat with: " + other.name;
    // While this flag is set and the list is empty, preparing() is true. It also makes
    // handleMessageSend() refuse messages, so the failure branches below clear it before they
    // report their error.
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
        // Has to be stored before any message is loaded, because roles are worked out by comparing
        // the sender with this avatar.
        _myAvatar = mine;
        emit changed();
        qDebug().noquote() << "🔵 [AVATAR CHAT] Current avatar: " + mine->name;
        auto creating = service.getOrCreateConversation(other);
        const QVariantMap result = co_await std::move(creating);
        if (!self || _closed) co_return;
        // The service reports expected failures as an "error" entry in the result, and that text
        // is shown as it is. Exceptions take the separate path at the end and get a prefix.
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
        // A new conversation has nothing to read, so whatever the shared list holds is dropped.
        // For an existing one the first page is merged in instead.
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
        // Presence and the live listener begin once the conversation id is known and its first
        // page is in. Loading is switched off only after that, so nothing can be sent before the
        // chat is fully set up.
        _startActiveConversationHeartbeat(id);
        _startAvatarMessagesListener(id);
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

// An existing conversation, opened by its id: the other avatar from the conversation
// document, the first page, the read receipt, then the live messages.
namespace {

// A missing key and a value that is not text both give empty text, so the code below treats empty
// as "not known" throughout.
QString textAt(const Json &record, const char *key) {
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// One of the two participants of a conversation record, reduced to text. An empty field means the
// record did not say.
struct Side {
    QString avatarId, name, imageUrl, userId;
};

// The side number becomes part of the key: side 2 reads avatar2Id, avatar2Name, avatar2ImageUrl
// and user2Id. The avatar id is brought to its canonical form, the same one
// _ownedByCurrentAvatar() uses for its comparison.
Side sideOf(const Json &record, int side) {
    const QByteArray n = QByteArray::number(side);
    return Side{canonicalAvatarId(textAt(record, ("avatar" + n + "Id").constData())), textAt(record, ("avatar" + n + "Name").constData()),
                textAt(record, ("avatar" + n + "ImageUrl").constData()), textAt(record, ("user" + n + "Id").constData())};
}

AvatarCard cardOf(const QString &id, const QString &name, const QString &imageUrl, const QString &userId) {
    AvatarCard card;
    card.id = id;
    card.name = name;
    // An empty address leaves the optional image unset, so the card reads as having no image and
    // not as having a blank one.
    if (!imageUrl.isEmpty()) card.imageUrl = imageUrl;
    card.userId = userId;
    return card;
}

} // namespace

// The cached record decides the route. Without one, an avatar chat is read from the cloud; a
// character or scenario record leads to its story screen; other assistant chats are restored from
// the cache; avatar records are checked for ownership and restored with live messages.
QCoro::Task<> SchatScreenState::_loadConversation(QString conversationId) {
    QPointer<SchatScreenState> self(this);
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return;
    qDebug().noquote() << "🔍 LOAD: Loading conversation: " + conversationId;
    if (!_controller && !platform::Registry::instance().isRegistered<SchatBotController>())
        qDebug().noquote() << "🔍 LOAD: Controller not found, creating new one";
    controller().conversationId = conversationId;
    try {
        const Json all = StoragePrefs::readAllConversationsLocal(uid);
        const auto found = all.is_object() ? all.find(conversationId.toStdString()) : all.end();
        if (!all.is_object() || found == all.end() || !found->is_object()) {
            qDebug().noquote() << "🔍 LOAD: Conversation not found in local storage: " + conversationId;
            // Only avatar conversations have a cloud path here. For an assistant chat the screen
            // stays empty.
            if (!_isAvatarMode) {
                qDebug().noquote() << "🔍 LOAD ERROR: Conversation not found and not in avatar mode";
                co_return;
            }
            qDebug().noquote() << "🔍 LOAD: Avatar mode - trying Firestore fallback...";
            auto loading = _loadAvatarConversationFromFirestore(conversationId);
            co_await std::move(loading);
            co_return;
        }
        const Json record = *found;
        qDebug().noquote() << "🔍 LOAD: Found conversation data";
        const QString characterId = textAt(record, "characterId");
        const QString scenarioId = textAt(record, "scenarioId");
        const QString type = textAt(record, "type");
        qDebug().noquote() << "🔍 LOAD: CharacterID: " + characterId + ", ScenarioID: " + scenarioId + ", Type: " + type;
        // Either sign is enough to treat the conversation as an avatar chat: the mode the screen
        // was opened with or the type stored in the record. Only if both say otherwise are the
        // story and legacy branches considered.
        if (!_isAvatarMode && type != QLatin1String("avatar")) {
            if (!characterId.isEmpty() || !scenarioId.isEmpty()) {
                // Exactly one of the two ids is passed on. If the record has both, the character
                // wins and the scenario is blanked.
                _redirectToStory(characterId, characterId.isEmpty() ? scenarioId : QString(), conversationId);
                co_return;
            }
            _restoreLegacyChat(record);
            co_return;
        }
        qDebug().noquote() << "🔍 LOAD: Restoring avatar conversation";
        AvatarChatService service;
        auto finding = service.getCurrentUserAvatar();
        std::optional<AvatarCard> mine = co_await std::move(finding);
        if (!self || _closed) co_return;
        // Has to be in place for the next line, which compares the record with this avatar. When
        // that check fails it has already shown the error and gone back, so nothing remains to be
        // done here.
        _myAvatar = mine;
        if (!_ownedByCurrentAvatar(record, QStringLiteral("🔍 LOAD: "), QStringLiteral(". Skipping."))) co_return;
        qDebug().noquote() << "🔍 LOAD: ✅ Conversation verified for current avatar";
        // The stored type alone may have led here, so the mode is set now. Restoring relies on it:
        // the rows use it for clocks and ownership, and the live listener ignores snapshots while
        // it is false.
        _isAvatarMode = true;
        auto restoring = _restoreAvatarConversation(conversationId, record);
        co_await std::move(restoring);
        qDebug().noquote() << "🔍 LOAD: Avatar conversation restored with real-time listener";
    } catch (const std::exception &e) {
        qDebug().noquote() << "🔍 LOAD ERROR: Failed to load conversation: " + QString::fromUtf8(e.what());
    }
}

// Converts the cached messages one by one in their stored order and leaves out option prompts and
// repeats. A record without a message array gives an empty list.
QList<Message> SchatScreenState::_storedLegacyMessages(const Json &record) {
    QList<Message> out;
    const auto stored = record.find("messages");
    if (stored == record.end() || !stored->is_array()) return out;
    QSet<QString> ids, texts;
    for (const Json &map : *stored) {
        Message m;
        try {
            // One entry that cannot be converted is skipped with a log line, so it does not cost
            // the person the rest of the conversation.
            m = Message::fromMap(map);
        } catch (const std::exception &e) {
            qDebug().noquote() << "🔍 LOAD: skipping a stored message: " + QString::fromUtf8(e.what());
            continue;
        }
        // Option prompts are not messages to show again.
        const QString prompt = m.content.trimmed().toLower();
        const auto type = map.find("type");
        // The raw entry is checked as well as the converted message, so a prompt is caught by
        // either field. The comparison of its wording below catches prompts that carry no type at
        // all.
        const bool options = m.messageType == QStringLiteral("options") || (type != map.end() && *type == "options");
        if (options || prompt == u"choose your response:" || prompt == u"choose your response") continue;
        // Joins content, time and sender into one key; "hi" without time or sender becomes "hi__".
        // A message is dropped if its id or this key has been seen, so a copy stored under a
        // second id disappears too.
        const QString text = m.content + u'_' + m.time.value_or(QString()) + u'_' + m.senderId.value_or(QString());
        if ((m.id && ids.contains(*m.id)) || texts.contains(text)) continue;
        if (m.id) ids.insert(*m.id);
        texts.insert(text);
        out << m;
    }
    return out;
}

void SchatScreenState::_restoreLegacyChat(const Json &record) {
    // Without a message array the function returns before touching the controller, so the screen
    // is left as it was.
    const auto stored = record.find("messages");
    if (stored == record.end() || !stored->is_array()) {
        qDebug().noquote() << "🔍 LOAD: No messages found in conversation";
        return;
    }
    QList<Message> messages = _storedLegacyMessages(record);
    qDebug().noquote() << QStringLiteral("🔍 LOAD: Loading %1 messages").arg(messages.size());
    SchatBotController &c = controller();
    c.messages = std::move(messages);
    // The history is derived from the filtered list, so dropped prompts and repeats do not reach
    // it either.
    c.chatHistory = historyOf(c.messages);
    emit c.updated();
    refreshRows();
    emit changed();
    qDebug().noquote() << "🔍 LOAD: Conversation restoration completed successfully";
}

void SchatScreenState::_redirectToStory(const QString &characterId, const QString &scenarioId, const QString &conversationId) {
    // At least one of the two ids has to be filled. The id is percent-encoded so that it stays a
    // single path segment: "a/b" becomes "a%2Fb" and does not add a level to the route.
    const bool character = !characterId.isEmpty();
    const QString route = (character ? QStringLiteral("/character/") : QStringLiteral("/scenario/"))
                          + QString::fromLatin1(QUrl::toPercentEncoding(character ? characterId : scenarioId));
    QVariantMap arguments;
    if (!conversationId.isEmpty()) arguments.insert(QStringLiteral("conversationId"), conversationId);
    // The story takes this screen's place.
    platform::fireAndForget(platform::Navigator::instance().replace(route, arguments), QStringLiteral("avatar chat: story"));
}

bool SchatScreenState::_ownedByCurrentAvatar(const Json &record, const QString &logPrefix, const QString &refusalEnd) {
    // Both ids go through the same canonical form as the record's, so different spellings of one
    // avatar still match.
    const QString current = _myAvatar ? canonicalAvatarId(_myAvatar->id) : QString();
    const QString first = canonicalAvatarId(textAt(record, "avatar1Id"));
    const QString second = canonicalAvatarId(textAt(record, "avatar2Id"));
    // An empty current id never matches. Without that test, a record lacking one of its avatar ids
    // would be accepted when no own avatar is loaded, because both sides would be empty text.
    if (!current.isEmpty() && (current == first || current == second)) return true;
    qDebug().noquote() << logPrefix + "❌ Conversation does not belong to current avatar (" + current + ")" + refusalEnd;
    qDebug().noquote() << logPrefix + "Conversation avatars: avatar1Id=" + first + ", avatar2Id=" + second;
    showError(QStringLiteral("Wrong Avatar"),
              QStringLiteral("This conversation belongs to a different avatar. Please switch to the correct avatar first."), 3);
    // Refusing also leaves the screen, so callers only need to stop when this returns false.
    platform::Navigator::instance().back();
    return false;
}

// Returns the conversation in the form of a local cache entry, or nothing if the document is
// absent, gives no view, or the screen has gone. It reads _myAvatar, so the own avatar should be
// loaded first.
QCoro::Task<std::optional<Json>> SchatScreenState::_fetchConversationMetadata(QString conversationId, QString uid) {
    QPointer<SchatScreenState> self(this);
    auto reading = AvatarConversationStore::conversation(conversationId).get();
    const cloud::DocumentSnapshot doc = co_await std::move(reading);
    if (!doc.exists()) co_return std::nullopt;
    // The participants' current avatar names, so the view does not show stale ones.
    auto naming = AvatarConversationStore::loadNames(doc.data());
    co_await std::move(naming);
    if (!self) co_return std::nullopt;
    const auto view = AvatarConversationView::from(conversationId, doc.data(), uid,
                                                   _myAvatar ? std::optional<QString>(_myAvatar->id) : std::nullopt);
    if (!view) co_return std::nullopt;
    // A side effect the message loaders depend on: the page, paging and live queries are all built
    // from this clear time.
    _clearedAt = view->clearedAt;
    Json entry = view->toLocalCacheEntry();
    co_return entry;
}

// Follows the avatar branch of _loadConversation(), with the record taken from the cloud because
// the cache has none. The ownership check and the switch to avatar mode come in the same order.
QCoro::Task<> SchatScreenState::_loadAvatarConversationFromFirestore(QString conversationId) {
    QPointer<SchatScreenState> self(this);
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) {
        qDebug().noquote() << "🔵 [AVATAR FIRESTORE] No user logged in";
        co_return;
    }
    qDebug().noquote() << "🔵 [AVATAR FIRESTORE] Loading conversation from Firestore: " + conversationId;
    if (!_controller && !platform::Registry::instance().isRegistered<SchatBotController>())
        qDebug().noquote() << "🔵 [AVATAR FIRESTORE] Controller not found, creating new one";
    controller().conversationId = conversationId;
    try {
        AvatarChatService service;
        auto finding = service.getCurrentUserAvatar();
        std::optional<AvatarCard> mine = co_await std::move(finding);
        if (!self || _closed) co_return;
        // Stored before the metadata is fetched, since both the view of the conversation and the
        // ownership check use the avatar's id.
        _myAvatar = mine;
        auto fetching = _fetchConversationMetadata(conversationId, uid);
        const std::optional<Json> record = co_await std::move(fetching);
        if (!self || _closed) co_return;
        if (!record) {
            qDebug().noquote() << "🔵 [AVATAR FIRESTORE] Conversation document not found in Firestore!";
            co_return;
        }
        qDebug().noquote() << "🔵 [AVATAR FIRESTORE] Found conversation metadata: type=" + textAt(*record, "type") + ", title=" +
                                  textAt(*record, "title");
        if (!_ownedByCurrentAvatar(*record, QStringLiteral("🔵 [AVATAR FIRESTORE] "))) co_return;
        qDebug().noquote() << "🔵 [AVATAR FIRESTORE] ✅ Conversation verified for current avatar";
        _isAvatarMode = true;
        auto restoring = _restoreAvatarConversation(conversationId, *record);
        co_await std::move(restoring);
        qDebug().noquote() << "🔵 [AVATAR FIRESTORE] Avatar conversation loaded successfully from Firestore";
    } catch (const std::exception &e) {
        qDebug().noquote() << "🔵 [AVATAR FIRESTORE] Error loading from Firestore: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> SchatScreenState::_restoreAvatarConversation(QString conversationId, Json record) {
    QPointer<SchatScreenState> self(this);
    // The avatars come first so that the header has a name and the roles of the loaded messages
    // can be worked out.
    auto initializing = _initializeAvatarFromConversation(conversationId, record);
    co_await std::move(initializing);
    if (!self || _closed) co_return;
    refreshRows();
    // The messages shown always come from the cloud, not from the cached record.
    auto loading = _loadAvatarMessagesFromFirestore(conversationId);
    co_await std::move(loading);
    if (!self || _closed) co_return;
    // Marked as read only after the first page has been loaded, and not if the person left the
    // screen while it was loading.
    auto marking = AvatarChatHelpers::markConversationAsRead(conversationId);
    co_await std::move(marking);
    if (!self || _closed) co_return;
    // The listener is started last because its query copies the clear time, and because it relies
    // on the ids of the first page to recognise documents that are already shown.
    _startAvatarMessagesListener(conversationId);
    refreshRows();
}

// Looks for the other participant in one source after another until enough is known: the given
// record, the cloud record, its participant list, a message from the other side, and finally the
// title. A name found early is shown at once, and later sources mostly fill in missing ids.
QCoro::Task<> SchatScreenState::_initializeAvatarFromConversation(QString conversationId, Json record) {
    QPointer<SchatScreenState> self(this);
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return;
    qDebug().noquote() << "🔵 [AVATAR INIT] Initializing avatar from conversation: " + conversationId;
    try {
        // If the person is user 2, the other side is 1. In all other cases side 2 is taken,
        // including a record that does not mention the person at all.
        Side other = textAt(record, "user2Id") == uid ? sideOf(record, 1) : sideOf(record, 2);
        if (!other.name.isEmpty()) {
            // The conversation id stands in on the card when the avatar id is missing, but
            // other.avatarId stays empty, so the cloud lookup below still runs to find the real
            // one.
            _otherAvatar = cardOf(other.avatarId.isEmpty() ? conversationId : other.avatarId, other.name, other.imageUrl, other.userId);
            qDebug().noquote() << "🔵 [AVATAR INIT] Immediately set avatar from local: " + other.name;
            refreshRows();
        }
        if (!_myAvatar) {
            AvatarChatService service;
            auto finding = service.getCurrentUserAvatar();
            std::optional<AvatarCard> mine = co_await std::move(finding);
            if (!self || _closed) co_return;
            _myAvatar = mine;
        }
        if (_myAvatar) qDebug().noquote() << "🔵 [AVATAR INIT] Current user avatar: " + _myAvatar->name;
        // Both avatars the person's own: the side taken may be the person's own avatar.
        if (_myAvatar && _otherAvatar && _otherAvatar->id.trimmed() == _myAvatar->id.trimmed()) {
            // When both user ids are the person's, the choice above lands on side 1. If the own
            // avatar is avatar 1, the card would show the person talking to themselves, so side 2
            // is taken instead.
            const Side swapped = _otherAvatar->id == sideOf(record, 1).avatarId ? sideOf(record, 2) : sideOf(record, 1);
            if (!swapped.name.isEmpty() && swapped.avatarId != _myAvatar->id.trimmed()) {
                _otherAvatar = cardOf(swapped.avatarId, swapped.name, swapped.imageUrl, uid);
                // The later steps test the fields of other and not the card, so the correction has
                // to be made in both places. The user id is the person's own here, since both
                // avatars belong to them.
                other.avatarId = swapped.avatarId;
                other.userId = uid;
                qDebug().noquote() << "🔵 [AVATAR INIT] Same-user swap: other avatar corrected to " + swapped.name;
            }
        }
        // The cloud is asked only if a name, an avatar id or a user id is still missing.
        if (!_otherAvatar || other.avatarId.isEmpty() || other.userId.isEmpty()) {
            qDebug().noquote() << "🔵 [AVATAR INIT] Local data incomplete, fetching from Firestore...";
            auto fetching = _fetchConversationMetadata(conversationId, uid);
            const std::optional<Json> cloudRecord = co_await std::move(fetching);
            if (!self || _closed) co_return;
            if (cloudRecord) {
                QStringList keys;
                for (auto it = cloudRecord->begin(); it != cloudRecord->end(); ++it) keys << QString::fromStdString(it.key());
                qDebug().noquote() << "🔵 [AVATAR INIT] Firestore data keys: " + keys.join(QStringLiteral(", "));
                qDebug().noquote() << "🔵 [AVATAR INIT] user1Id: " + textAt(*cloudRecord, "user1Id") + ", user2Id: " + textAt(*cloudRecord, "user2Id");
                qDebug().noquote() << "🔵 [AVATAR INIT] Current user.uid: " + uid;
                // If the person matches neither user id, the side found in the local record is
                // kept.
                if (textAt(*cloudRecord, "user2Id") == uid) other = sideOf(*cloudRecord, 1);
                else if (textAt(*cloudRecord, "user1Id") == uid) other = sideOf(*cloudRecord, 2);
                // A card that is already on screen is not replaced here; the cloud record then
                // only supplies the ids.
                if (!_otherAvatar && !other.name.isEmpty()) {
                    _otherAvatar = cardOf(other.avatarId.isEmpty() ? conversationId : other.avatarId, other.name, other.imageUrl, other.userId);
                    qDebug().noquote() << "🔵 [AVATAR INIT] Set avatar from Firestore: " + other.name;
                }
                const auto participants = cloudRecord->find("participants");
                // The list helps only if the ids are still incomplete and it has at least two
                // entries, since a single entry may be the person alone.
                if ((other.avatarId.isEmpty() || other.userId.isEmpty()) && participants != cloudRecord->end() &&
                    participants->is_array() && participants->size() > 1) {
                    qDebug().noquote() << "🔵 [AVATAR INIT] Trying participants array fallback...";
                    for (const Json &p : *participants) {
                        if (!p.is_object()) continue;
                        const QString userId = textAt(p, "userId");
                        // Entries without a user id and the person's own entry are passed over;
                        // the first remaining one is taken as the other participant.
                        if (userId.isEmpty() || userId == uid) continue;
                        const QString name = textAt(p, "avatarName").isEmpty() ? textAt(p, "name") : textAt(p, "avatarName");
                        const QString avatarId = textAt(p, "avatarId").isEmpty() ? textAt(p, "id") : textAt(p, "avatarId");
                        qDebug().noquote() << "🔵 [AVATAR INIT] Found from participants: name=" + name + ", userId=" + userId;
                        if (!_otherAvatar && !name.isEmpty()) {
                            _otherAvatar = cardOf(avatarId.isEmpty() ? conversationId : avatarId, name, textAt(p, "imageUrl"), userId);
                            qDebug().noquote() << "🔵 [AVATAR INIT] Set avatar from participants: " + name;
                        }
                        // An avatar id already known is not overwritten by an empty one, while the
                        // user id is certain to be filled at this point.
                        if (!avatarId.isEmpty()) other.avatarId = avatarId;
                        other.userId = userId;
                        break;
                    }
                }
            }
            // This step runs only while there is still no card at all. One message by somebody
            // else is enough, because each carries its sender's name and image.
            if (!_otherAvatar && _myAvatar) {
                qDebug().noquote() << "🔵 [AVATAR INIT] Trying messages fallback...";
                auto querying = AvatarConversationStore::messages(conversationId)
                                    .where(cloud::FieldPath(QStringLiteral("senderUserId")), QStringLiteral("!="), cloud::CloudValue(uid))
                                    .limit(1)
                                    .get();
                const cloud::QuerySnapshot page = co_await std::move(querying);
                if (!self || _closed) co_return;
                if (!page.docs().empty()) {
                    const cloud::CloudMap &data = page.docs().front().data();
                    const QString sender = data.value(QStringLiteral("senderUserId")).toString();
                    const QString name = data.value(QStringLiteral("senderAvatarName")).toString();
                    qDebug().noquote() << "🔵 [AVATAR INIT] Found from messages: name=" + name + ", userId=" + sender;
                    if (!name.isEmpty()) {
                        _otherAvatar = cardOf(sender.isEmpty() ? conversationId : sender, name,
                                              data.value(QStringLiteral("senderAvatarImageUrl")).toString(), sender);
                        qDebug().noquote() << "🔵 [AVATAR INIT] Set avatar from messages: " + name;
                    }
                    other.userId = sender;
                }
            }
        }
        qDebug().noquote() << "🔵 [AVATAR INIT] Final values: avatarId=" + other.avatarId + ", userId=" + other.userId +
                                  ", name=" + (_otherAvatar ? _otherAvatar->name : QString());
        // The complete card can be read only with real ids. An id containing a slash is skipped
        // because it would add segments to the document path.
        if (_otherAvatar && !other.avatarId.isEmpty() && !other.userId.isEmpty() && !other.avatarId.contains(u'/')) {
            try {
                auto reading = AppCloud::db()->doc(QStringLiteral("avatars/") + other.avatarId).get();
                const cloud::DocumentSnapshot full = co_await std::move(reading);
                if (!self || _closed) co_return;
                if (full.exists()) {
                    const AvatarCard card = AvatarCard::fromJson(cloud::toJson(full.data()), full.id());
                    // A stored avatar without a name does not replace the card, which already has
                    // one to show.
                    if (!card.name.isEmpty()) {
                        _otherAvatar = card;
                        qDebug().noquote() << "🔵 [AVATAR INIT] Enhanced with full avatar data: " + card.name;
                    }
                }
            } catch (const std::exception &e) {
                // This inner handler keeps a failed lookup from ending the whole function: the
                // basic card stays, and the heartbeat and final refresh still take place.
                qDebug().noquote() << "🔵 [AVATAR INIT] Could not fetch full avatar (using basic): " + QString::fromUtf8(e.what());
            }
        }
        if (_otherAvatar) {
            // Presence is announced only for a participant found by the steps above, not for one
            // made up from the title below.
            _startActiveConversationHeartbeat(conversationId);
        } else {
            qDebug().noquote() << "🔴 [AVATAR INIT] Could not determine other avatar from conversation";
            const QString title = textAt(record, "title");
            // As a last resort the name is taken from the title. With the title "Fox & Owl" and
            // the own avatar called Fox, the parts are trimmed to "Fox" and "Owl", and the first
            // that is not the own name is "Owl".
            if (title.contains(u'&')) {
                const QString myName = _myAvatar ? _myAvatar->name : QString();
                QString name;
                const QStringList parts = title.split(u'&');
                for (const QString &part : parts)
                    if (part.trimmed() != myName) {
                        name = part.trimmed();
                        break;
                    }
                // Covers titles where no usable part was found, such as "& Owl", whose first part
                // is empty: the last part is taken instead. If that is empty as well, the name
                // becomes "Avatar".
                if (name.isEmpty()) name = parts.isEmpty() ? QString() : parts.last().trimmed();
                if (name.isEmpty()) name = QStringLiteral("Avatar");
                // A title contains no ids, so the conversation id is used for the card and the
                // user id remains empty.
                _otherAvatar = cardOf(conversationId, name, textAt(record, "image"), QString());
                qDebug().noquote() << "🔵 [AVATAR INIT] Created avatar from title: " + name;
            }
        }
        refreshRows();
    } catch (const std::exception &e) {
        qDebug().noquote() << "🔴 [AVATAR INIT] Error initializing avatar: " + QString::fromUtf8(e.what());
    }
}

// ------------------------------------------------------------------------------- reading

void SchatScreenState::_mergeFirstPage(const std::vector<Doc> &newestFirst) {
    SchatBotController &c = controller();
    // The page arrives newest first and is walked backwards, so new messages are appended oldest
    // first.
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) {
        const Message converted = AvatarConversationStore::messageFrom(
            it->id, it->data, [this](const std::optional<QString> &a) { return _computeMessageRole(a, _myAvatar); });
        auto match = std::find_if(c.messages.begin(), c.messages.end(), [&](const Message &m) { return sameMessage(m, converted); });
        // A message already in the list is replaced by its stored version and not added again, so
        // corrections made in the cloud show up and a local copy without an id gains one.
        if (match != c.messages.end()) *match = converted;
        else c.messages << converted;
    }
    sortByTime(c.messages);
    c.chatHistory = historyOf(c.messages);
    // The known ids are rebuilt from the merged list plus the page, so the live listener, whose
    // first snapshot can deliver the same documents again, adds none of them twice.
    _processedMessageIds.clear();
    for (const Message &m : c.messages)
        if (m.id) _processedMessageIds.insert(*m.id);
    for (const Doc &d : newestFirst) _processedMessageIds.insert(d.id);
    emit c.updated();
    refreshRows();
}

// Decides whether a live document is really new. It returns true only if a message was appended;
// sorting and notifying are left to the caller, which can then handle a whole snapshot with one
// refresh.
bool SchatScreenState::_mergeAdded(const Doc &doc, const QString &uid) {
    SchatBotController &c = controller();
    // This also stops the person's own messages from coming back, because handleMessageSend()
    // records their id before sending.
    if (_processedMessageIds.contains(doc.id)) return false;
    // A second check against the list itself, for messages that got there without their id being
    // recorded. The id is noted so that the next lookup is answered by the set.
    if (std::any_of(c.messages.begin(), c.messages.end(), [&](const Message &m) { return m.id == doc.id; })) {
        _processedMessageIds.insert(doc.id);
        return false;
    }
    const cloud::CloudValue *contentValue = doc.data.find(QStringLiteral("content"));
    // A value that is not text counts as empty content, so a malformed document is still compared
    // without a failed conversion. The sender is read in the same way.
    const QString content = contentValue && contentValue->type() == cloud::CloudValue::Type::String ? contentValue->toString() : QString();
    const auto docTime = AvatarConversationStore::readTime(doc.data);
    const QString docTimeText = docTime ? docTime->toIso() : nowIso();
    const cloud::CloudValue *senderValue = doc.data.find(QStringLiteral("senderUserId"));
    const QString sender = senderValue && senderValue->type() == cloud::CloudValue::Type::String ? senderValue->toString() : QString();

    // The optimistic copy of this very message, waiting for its id.
    for (Message &m : c.messages) {
        // Only a message without an id can be waiting for one, and it must agree in sender and
        // content before the times are looked at.
        if (m.id || m.senderId.value_or(QString()) != sender || m.content != content) continue;
        const auto mine = microsOf(m.time);
        // Two times are close if their texts are equal or if they lie less than EchoWindowMicros
        // apart in either direction. The window is needed because the local copy and the stored
        // document can carry times from different clocks.
        const bool close = m.time == docTimeText || (mine && docTime && std::llabs(*mine - docTime->instant().micros()) < EchoWindowMicros);
        if (!close) break;
        // The shown message simply takes over the id. It keeps its place and text, so the result
        // is false and no new row is announced.
        m.id = doc.id;
        _processedMessageIds.insert(doc.id);
        return false;
    }
    // The echo of a message just sent from this screen.
    if (!uid.isEmpty() && sender == uid) {
        const std::int64_t now = platform::now().micros();
        // Looks for an own message with the same words whose time is less than the window behind
        // the present. The device clock is used, not the time in the document, since the question
        // is whether the person has just sent it.
        const bool echo = std::any_of(c.messages.begin(), c.messages.end(), [&](const Message &m) {
            const auto at = microsOf(m.time);
            return m.senderId == uid && m.content == content && at && now - *at < EchoWindowMicros;
        });
        if (echo) {
            _processedMessageIds.insert(doc.id);
            return false;
        }
    }
    // From here on the document counts as shown. Recording it before the append means that a
    // repeated delivery is turned away at the top.
    _processedMessageIds.insert(doc.id);
    Message converted = AvatarConversationStore::messageFrom(
        doc.id, doc.data, [this](const std::optional<QString> &a) { return _computeMessageRole(a, _myAvatar); });
    c.messages << converted;
    if (sender != uid) {
        // Who wrote, never what: message words stay out of the log.
        const cloud::CloudValue *name = doc.data.find(QStringLiteral("senderAvatarName"));
        qDebug().noquote() << "🟢 [AVATAR] New message from " + (name && name->type() == cloud::CloudValue::Type::String ? name->toString() : QStringLiteral("Unknown"));
    }
    return true;
}

void SchatScreenState::_mergeOlderPage(const std::vector<Doc> &newestFirst) {
    SchatBotController &c = controller();
    // Messages already present are skipped, not replaced as in _mergeFirstPage(): an older page
    // only adds what is missing. The append order does not matter much, since _sortAndNotify()
    // puts the page in front by time.
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) {
        if (std::any_of(c.messages.begin(), c.messages.end(), [&](const Message &m) { return m.id == it->id; })) continue;
        c.messages << AvatarConversationStore::messageFrom(
            it->id, it->data, [this](const std::optional<QString> &a) { return _computeMessageRole(a, _myAvatar); });
    }
    for (const Doc &d : newestFirst) _processedMessageIds.insert(d.id);
    _sortAndNotify();
}

namespace {
// Reduces a snapshot to ids and data, the two things the merge functions read, and keeps its
// order.
std::vector<SchatScreenState::Doc> docsOf(const cloud::QuerySnapshot &page) {
    std::vector<SchatScreenState::Doc> docs;
    for (const auto &d : page.docs()) docs.push_back({d.id(), d.data()});
    return docs;
}
} // namespace

QCoro::Task<> SchatScreenState::_loadAvatarMessagesFromFirestore(QString conversationId) {
    QPointer<SchatScreenState> self(this);
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return;
    qDebug().noquote() << "🔵 [AVATAR LOAD] Loading messages for conversation: " + conversationId + " (limit: 30)";
    try {
        // The clear time comes first: the page and the live query built from it never show
        // what the person cleared.
        auto fetching = _fetchConversationMetadata(conversationId, uid);
        // The returned record is not needed here. The call is made because it stores the clear
        // time that the next query uses.
        co_await std::move(fetching);
        if (!self || _closed) co_return;
        auto reading = AvatarConversationStore::newestMessages(conversationId, _clearedAt).get();
        const cloud::QuerySnapshot page = co_await std::move(reading);
        if (!self || _closed) co_return;
        // The page runs from newest to oldest, so its last document is the oldest one and marks
        // where _loadMoreAvatarMessages() continues.
        _oldestMessageDoc = page.empty() ? std::nullopt : std::optional(page.docs().back());
        // A full page suggests that there is more. If the conversation happens to end exactly
        // there, the next read comes back empty and clears the flag.
        _hasMoreMessages = page.size() >= PageSize;
        if (page.empty()) {
            qDebug().noquote() << "🔵 [AVATAR LOAD] No messages found in Firestore";
            // An empty page leaves the list as it is and skips the local save; only the paging
            // state has changed.
            emit changed();
            co_return;
        }
        qDebug().noquote() << QStringLiteral("🔵 [AVATAR LOAD] Found %1 messages in Firestore").arg(page.size());
        _mergeFirstPage(docsOf(page));
        qDebug().noquote() << QStringLiteral("🔵 [AVATAR LOAD] Successfully loaded %1 messages (merged total: %2)")
                                  .arg(page.size())
                                  .arg(controller().messages.size());
        qDebug().noquote() << QStringLiteral("🔵 [AVATAR LOAD] Pre-populated %1 message IDs").arg(_processedMessageIds.size());
        platform::fireAndForget(_saveAvatarConversationToLocal(), QStringLiteral("avatar chat"));
    } catch (const std::exception &e) {
        qDebug().noquote() << "🔴 [AVATAR LOAD] Error loading messages from Firestore: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> SchatScreenState::_loadMoreAvatarMessages() {
    QPointer<SchatScreenState> self(this);
    if (!_conversationId) co_return;
    // Set before the first suspension, so nearOldestEnd() and _jumpToMessage() already see it and
    // do not start a second load of the same page.
    _isLoadingMore = true;
    emit changed();
    try {
        if (!SignedInUser::uid().isEmpty()) {
            // Without a marker no page has been loaded, so there is no point to continue from and
            // paging is switched off.
            if (!_oldestMessageDoc) {
                _hasMoreMessages = false;
            } else {
                auto reading = AvatarConversationStore::olderMessages(*_conversationId, _clearedAt, *_oldestMessageDoc).get();
                const cloud::QuerySnapshot page = co_await std::move(reading);
                if (!self) co_return;
                if (page.empty()) {
                    _hasMoreMessages = false;
                } else {
                    // A short page is the last one. After a full page the flag stays set, and the
                    // marker moves on to the oldest document just received.
                    if (page.size() < PageSize) _hasMoreMessages = false;
                    _oldestMessageDoc = page.docs().back();
                    _mergeOlderPage(docsOf(page));
                }
            }
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "🔴 [AVATAR PAGINATION] Error: " + QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    // Reached after success and after an error. Because an error leaves the paging flag and the
    // marker unchanged, scrolling to the end again repeats the same read.
    _isLoadingMore = false;
    emit changed();
}

// May be called over and over while the list is being scrolled. QCoro tasks run at once up to
// their first wait, so the loading flag is set before this returns and further calls are ignored.
void SchatScreenState::nearOldestEnd() {
    if (!_isAvatarMode || _isLoadingMore || !_hasMoreMessages) return;
    platform::fireAndForget(_loadMoreAvatarMessages(), QStringLiteral("avatar chat"));
}

void SchatScreenState::_startAvatarMessagesListener(const QString &conversationId) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) return;
    // The previous subscription ends before a new one begins, so two conversations cannot feed the
    // same list.
    _messagesSubscription.cancel();
    _startConversationListener(conversationId);
    qDebug().noquote() << "🔵 [AVATAR LISTENER] Starting real-time listener for conversation: " + conversationId;
    qDebug().noquote() << QStringLiteral("🔵 [AVATAR LISTENER] Pre-populated with %1 message IDs").arg(_processedMessageIds.size());
    QPointer<SchatScreenState> self(this);
    // The query takes the clear time as it is now; a later change does not alter this
    // subscription. The uid is captured too, so messages are judged against the person who opened
    // the chat.
    _messagesSubscription = AvatarConversationStore::newestMessages(conversationId, _clearedAt).onSnapshot([self, uid](const cloud::QuerySnapshot &snapshot) {
        // A snapshot can still arrive after the screen was left or destroyed, and must then change
        // nothing.
        if (!self || self->_closed || !self->_isAvatarMode) return;
        const auto &changes = snapshot.docChanges();
        const auto added = std::count_if(changes.begin(), changes.end(),
                                         [](const cloud::DocumentChange &c) { return c.type == cloud::DocumentChange::Type::Added; });
        if (added > 0) qDebug().noquote() << QStringLiteral("🔵 [AVATAR] Processing %1 new message(s)").arg(added);
        bool changedList = false;
        for (const auto &change : changes) {
            // Only added documents are handled. A changed or removed one leaves the shown message
            // as it is until the first page is loaded again.
            if (change.type != cloud::DocumentChange::Type::Added || !change.document.exists()) continue;
            const Doc doc{change.document.id(), change.document.data()};
            if (self->_mergeAdded(doc, uid)) changedList = true;
        }
        // The first snapshot often repeats the page that is already shown. Then nothing is sorted
        // or saved, and no activity is reported.
        if (!changedList) return;
        platform::fireAndForget(AvatarPresenceWriter::presence().activity(inForeground()), QStringLiteral("avatar presence"));
        self->_sortAndNotify();
        // Emitted after the rows are rebuilt, so the newest row exists when the view reacts. The
        // value is false for messages from the live stream and true when the person has just sent
        // one.
        emit self->newestArrived(false);
        platform::fireAndForget(self->_saveAvatarConversationToLocal(), QStringLiteral("avatar chat"));
    }, [](const cloud::CloudException &e) {
        qDebug().noquote() << "🔴 [AVATAR LISTENER] Error in messages stream: " + QString::fromUtf8(e.what());
    });
}

void SchatScreenState::_stopAvatarMessagesListener() {
    _messagesSubscription.cancel();
    _processedMessageIds.clear();
    qDebug().noquote() << "🔵 [AVATAR LISTENER] Stopped real-time listener";
}

void SchatScreenState::_startConversationListener(const QString &conversationId) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) return;
    QPointer<SchatScreenState> self(this);
    _conversationSubscription = AvatarConversationStore::watchConversation(conversationId, [self, uid, conversationId](const cloud::DocumentSnapshot &doc) {
        // The watch may deliver late, so the signed-in person and the open conversation must still
        // be the ones it was started for. Otherwise names and read times of one chat would end up
        // in another.
        if (!self || self->_closed || SignedInUser::uid() != uid || self->_conversationId != conversationId || !doc.exists()) return;
        self->_applyConversation(conversationId, doc.data());
    }, [](const cloud::CloudException &e) {
        // The watch stays; the next good snapshot carries on.
        qDebug().noquote() << "🔴 [AVATAR LISTENER] Error in conversation stream: " + QString::fromUtf8(e.what());
    });
}

void SchatScreenState::_applyConversation(const QString &conversationId, const cloud::CloudMap &data) {
    const auto view = AvatarConversationView::from(conversationId, data, SignedInUser::uid(),
                                                   _myAvatar ? std::optional<QString>(_myAvatar->id) : std::nullopt);
    if (!view) return;
    bool rebuild = false;
    // One differing name is enough to update both cards, since the view supplies both. copyWith()
    // is called with the name alone.
    if ((_otherAvatar && _otherAvatar->name != view->otherAvatarName) || (_myAvatar && _myAvatar->name != view->avatarName)) {
        if (_otherAvatar) _otherAvatar = _otherAvatar->copyWith(view->otherAvatarName);
        if (_myAvatar) _myAvatar = _myAvatar->copyWith(view->avatarName);
        rebuild = true;
    }
    // A view without a read time does not erase the one already known, so ticks do not fall back
    // from read to unread.
    if (view->otherReadAt && view->otherReadAt != _otherReadAt) {
        _otherReadAt = view->otherReadAt;
        rebuild = true;
    }
    // Stored even if nothing on screen changes, because the next request for older messages uses
    // it.
    _clearedAt = view->clearedAt;
    // Rebuilding produces each row anew, so it is done only when a name or the read time has
    // changed.
    if (rebuild) refreshRows();
}

// The conversation's cloud record with the messages the screen holds. Nothing is awaited
// between reading the person's cache and writing it back, so no other save interleaves.
QCoro::Task<> SchatScreenState::_saveAvatarConversationToLocal() {
    QPointer<SchatScreenState> self(this);
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty() || !_conversationId || !AppCloud::db()) co_return;
    // Copied before the wait, so the record is saved under the conversation it was read for even
    // if the screen has moved on to another.
    const QString conversationId = *_conversationId;
    try {
        auto reading = AvatarConversationStore::conversation(conversationId).get();
        const cloud::DocumentSnapshot doc = co_await std::move(reading);
        // The person may have signed out or changed during the read. Without this check one
        // person's messages could be written into another's cache.
        if (!self || !doc.exists() || SignedInUser::uid() != uid) co_return;
        const auto view = AvatarConversationView::from(conversationId, doc.data(), uid,
                                                       _myAvatar ? std::optional<QString>(_myAvatar->id) : std::nullopt);
        if (!view) co_return;
        Json record = view->toLocalCacheEntry();
        Json messages = Json::array();
        // The messages come from the screen, not from the document, so older pages that were
        // scrolled in are saved as well.
        for (const Message &m : controller().messages) messages.push_back(m.toStoredMap());
        record["messages"] = messages;
        record["lastUpdated"] = EntryDate::utc(platform::now()).toIso().toStdString();
        record["type"] = "avatar";
        // The cache is one object holding all the person's conversations. It is read, this single
        // entry is replaced, and the whole is written back; anything that is not an object is
        // first replaced by an empty one.
        Json all = StoragePrefs::readAllConversationsLocal(uid);
        if (!all.is_object()) all = Json::object();
        all[conversationId.toStdString()] = record;
        StoragePrefs::saveAllConversationsLocal(all, uid);
    } catch (...) {
        // Saving is silent.
    }
}

// ------------------------------------------------------------------------------- sending

void SchatScreenState::send(const QString &text) {
    // Words still on their way must not refill the cleared field.
    _dictation->discard();
    // By now the field's text has been handed over, and _submit() gives it back through
    // composerRestored() if the message is refused.
    platform::fireAndForget(_submit(text), QStringLiteral("avatar chat"));
}

QVariantList SchatScreenState::stagedItems() const {
    QVariantList items;
    for (const UploadedChatAttachment &upload : _staged)
        items << QVariantMap{{QStringLiteral("url"), upload.url}, {QStringLiteral("name"), upload.name}, {QStringLiteral("kind"), upload.type}};
    return items;
}

chat_model::MessageAttachment SchatScreenState::attachmentOf(const UploadedChatAttachment &upload) {
    return chat_model::MessageAttachment{upload.url, upload.name, upload.type, upload.sizeBytes};
}

void SchatScreenState::addAttachments() {
    // Attachments exist only in avatar chats, and one upload at a time is allowed.
    if (!_isAvatarMode || _isUploading) return;
    QPointer<SchatScreenState> self(this);
    openChatAttachmentPicker([self](ChatAttachmentSource source) {
        if (self) platform::fireAndForget(self->_addAttachments(source), QStringLiteral("avatar chat attachments"));
    });
}

void SchatScreenState::removeStaged(int index) {
    // The index comes from a view that may lag behind the list, so one that no longer exists is
    // ignored.
    if (index < 0 || index >= _staged.size()) return;
    _staged.removeAt(index);
    emit changed();
}

QCoro::Task<> SchatScreenState::_addAttachments(ChatAttachmentSource source) {
    // Checked again because the picker can stay open for a while, and an upload may have begun
    // since it was opened.
    if (_isUploading) co_return;
    QPointer<SchatScreenState> self(this);
    // _pickFiles, _uploadFiles and _quotaRefused take the place of the uploader's own functions
    // when they are set; otherwise the uploader is used.
    auto picking = _pickFiles ? _pickFiles(source) : ChatAttachmentUploader::pick(source);
    const QList<PickedChatFile> files = co_await std::move(picking);
    if (!self || _closed || files.isEmpty()) co_return;
    _isUploading = true;
    emit changed();
    QList<UploadedChatAttachment> uploaded;
    try {
        auto uploading = _uploadFiles ? _uploadFiles(files) : ChatAttachmentUploader::upload(files);
        uploaded = co_await std::move(uploading);
    } catch (...) {
        // The flag has to be cleared before the error is passed on, because a screen stuck in
        // uploading would refuse further attachments.
        if (self) {
            _isUploading = false;
            emit changed();
        }
        throw;
    }
    if (!self || _closed) co_return;
    // An empty result without an exception means that nothing was uploaded. The hint about file
    // types is shown only if storage was not what refused the files.
    if (!uploaded.isEmpty()) {
        _staged << uploaded;
    } else if (!(_quotaRefused ? _quotaRefused() : ChatAttachmentUploader::storageRefused())) {
        platform::Message message;
        message.kind = QStringLiteral("snackbar");
        message.text = QStringLiteral("Nothing added — images, video and audio only.");
        message.duration = std::chrono::seconds(4);
        platform::Navigator::instance().snackbar().show(std::move(message));
    }
    _isUploading = false;
    emit changed();
}

QCoro::Task<> SchatScreenState::_submit(QString text) {
    QPointer<SchatScreenState> self(this);
    // The staged files are remembered before the strip is emptied. If sending fails they return in
    // front of what was added since: taken a and b with c staged meanwhile becomes a, b, c.
    const QList<UploadedChatAttachment> taken = _staged;
    QList<chat_model::MessageAttachment> attachments;
    for (const UploadedChatAttachment &upload : taken) attachments << attachmentOf(upload);
    // Blank text is fine as long as there is a file. With neither, nothing happens and the strip
    // stays as it is.
    if (text.trimmed().isEmpty() && attachments.isEmpty()) co_return;
    _staged.clear();
    emit changed();
    // The assistant chat shows the person's words at once; its send never answers them.
    std::optional<QString> echoId;
    if (!_isAvatarMode) {
        // The id of the bubble is kept so that exactly this one can be removed if the send is
        // refused.
        echoId = controller().addUserMessage(text).id;
        refreshRows();
    }
    auto sending = handleMessageSend(text, attachments);
    const bool sent = co_await std::move(sending);
    if (sent || !self) co_return;
    if (echoId) {
        // The words went back to the field, so their bubble goes too.
        SchatBotController &c = controller();
        // Removed by id and not by text, since the person may have written the same words earlier.
        c.messages.removeIf([&](const Message &m) { return m.id == *echoId; });
        emit c.updated();
        refreshRows();
    }
    // Not sent: the files go back on the strip ahead of anything staged meanwhile.
    _staged = taken + _staged;
    emit changed();
}

// Returns false for a refused or failed message, and _submit() then puts the files back and
// removes the assistant bubble. The typed words are returned through composerRestored(), unless
// they are blank or the screen has gone. In the assistant chat the result is true as soon as the
// handler has finished.
QCoro::Task<bool> SchatScreenState::handleMessageSend(QString text, QList<chat_model::MessageAttachment> attachments) {
    QPointer<SchatScreenState> self(this);
    SchatBotController &c = controller();
    if (!_isAvatarMode) {
        // Blank words get the handler's toast, a send still running drops this one: either way
        // the composer gets its words back.
        if (text.trimmed().isEmpty() || c.isLoading) {
            MessageHandler::instance().validateMessage(text);
            if (!text.trimmed().isEmpty()) emit composerRestored(text);
            co_return false;
        }
        auto handling = MessageHandler::instance().handleMessageSendForChat(
            text, c, [this](QString t, SchatBotController &ctl) { return _sendMessageAndUpdateData(std::move(t), ctl); },
            [self](bool typing) {
                if (!self) return;
                self->_showTypingIndicator = typing;
                emit self->changed();
            });
        co_await std::move(handling);
        co_return true;
    }
    if (text.trimmed().isEmpty() && attachments.isEmpty()) co_return false;
    // A refused send gives the typed words back.
    auto refuse = [&] {
        // Blank text is not given back, so an attachment-only message leaves the composer alone
        // when it is refused.
        if (!text.trimmed().isEmpty()) emit composerRestored(text);
        return false;
    };
    qDebug().noquote() << "[DEBUG] Avatar mode: Handling message send via AvatarChatHelpers";
    // The flag stays set from just before the optimistic message until the send has ended, so a
    // second tap in between ends here.
    if (c.isLoading) {
        qDebug().noquote() << "[DEBUG] Avatar mode: Already sending a message, ignoring duplicate tap";
        co_return refuse();
    }
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty() || !_conversationId) {
        qDebug().noquote() << "[ERROR] _sendMessageAndUpdateData: No authenticated user";
        co_return refuse();
    }
    if (attachments.isEmpty()) {
        // Looks at the last three messages only: with ten in the list these are indices 7 to 9,
        // and with two the negative start is raised to 0. Messages with files skip this check,
        // because the same caption may go with different files.
        const qsizetype from = std::max<qsizetype>(0, c.messages.size() - 3);
        for (qsizetype i = from; i < c.messages.size(); ++i)
            if (c.messages[i].content == text && c.messages[i].senderId == uid) {
                qDebug().noquote() << "[DEBUG] Avatar mode: Duplicate content detected, ignoring";
                co_return refuse();
            }
    }
    c.isLoading = true;
    // The target is copied before the reply bar is cleared. The copy feeds the quote below and
    // puts the reply back if sending fails.
    const std::optional<Message> replyTarget = _replyingTo;
    _replyingTo.reset();
    const QString messageId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The id is registered before the message leaves, because the live stream can deliver the
    // stored copy while the send is still being awaited. _mergeAdded() then recognises it and adds
    // nothing.
    _processedMessageIds.insert(messageId);
    qDebug().noquote() << QStringLiteral("[DEBUG] Avatar mode: Generated messageId=%1, added to _processedMessageIds (size: %2)")
                              .arg(messageId)
                              .arg(_processedMessageIds.size());

    // This message appears before the cloud has accepted it. It carries the same id that is given
    // to the sender, and the person's uid as its sender, so isMine() shows it on their side.
    Message optimistic;
    optimistic.content = text;
    optimistic.role = QStringLiteral("user");
    optimistic.senderId = uid;
    optimistic.senderDisplayName = _myAvatar ? _myAvatar->name : QStringLiteral("Unknown Avatar");
    optimistic.time = nowIso();
    optimistic.id = messageId;
    optimistic.attachments = attachments;
    if (replyTarget) {
        optimistic.replyToMessageId = replyTarget->id;
        optimistic.replyPreview = replyTarget->previewText();
        optimistic.replySenderName = replyTarget->senderDisplayName;
    }
    c.messages << optimistic;
    c.chatHistory = historyOf(c.messages);
    emit c.updated();
    refreshRows();
    // Comes after the refresh, so the row for the new message exists when the view scrolls to it.
    emit newestArrived(true);
    platform::fireAndForget(AvatarPresenceWriter::presence().activity(inForeground()), QStringLiteral("avatar presence"));

    Json attachmentMaps = Json::array();
    for (const auto &a : attachments) attachmentMaps.push_back(a.toMap());
    // The values for the send are copied first, because the members may change while it is
    // awaited.
    const QString conversationId = *_conversationId;
    const QString avatarId = _myAvatar ? _myAvatar->id : QString();
    const std::optional<QString> replyTo = replyTarget ? replyTarget->id : std::nullopt;
    bool failed = false;
    QString failure;
    try {
        auto sending = sender(conversationId, uid, avatarId, text, messageId, attachmentMaps, replyTo);
        co_await std::move(sending);
    } catch (const std::exception &e) {
        // The failure is only noted here. It is handled after the check that the screen still
        // exists, since the rollback touches its members.
        failed = true;
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return false;
    SchatBotController &after = controller();
    if (failed) {
        qDebug().noquote() << "[ERROR] Avatar mode: Error sending message: " + failure;
        // Undoes the optimistic step piece by piece: the bubble, the registered id, the history
        // and the reply target return to what they were before the send.
        after.messages.removeIf([&](const Message &m) { return m.id == messageId; });
        _processedMessageIds.remove(messageId);
        after.chatHistory = historyOf(after.messages);
        _replyingTo = replyTarget;
        emit after.updated();
        // The person's words go back into the composer rather than being lost.
        if (!text.trimmed().isEmpty()) emit composerRestored(text);
        platform::Message message;
        message.kind = QStringLiteral("snackbar");
        message.text = QStringLiteral("Message not sent. Check your connection and try again.");
        message.duration = std::chrono::seconds(4);
        platform::Navigator::instance().snackbar().show(std::move(message));
    } else {
        // Only a message that went through is saved to the cache, so a failed one does not
        // reappear at the next opening.
        platform::fireAndForget(_saveAvatarConversationToLocal(), QStringLiteral("avatar chat"));
    }
    // Cleared after success and failure alike, because the composer refuses messages as long as it
    // is set.
    after.isLoading = false;
    refreshRows();
    co_return !failed;
}

void SchatScreenState::removeTypingIndicator() {
    if (_closed) return;
    _showTypingIndicator = false;
    emit changed();
}

QCoro::Task<> SchatScreenState::_sendMessageAndUpdateData(QString text, SchatBotController &c) {
    QPointer<SchatScreenState> self(this);
    // The callback is stored in the controller, which can outlive the screen, so it holds a weak
    // pointer.
    c.postResponseCallbacks.append([self] {
        if (self) self->removeTypingIndicator();
    });
    qDebug().noquote() << "[DEBUG] _sendMessageAndUpdateData: called with text=\"" + text + u'"';
    try {
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty()) {
            qDebug().noquote() << "[ERROR] _sendMessageAndUpdateData: No authenticated user";
            co_return;
        }
        // In a chat opened without an id, the first message creates the conversation. The id is
        // kept, so later messages go to the same one.
        if (!_conversationId) {
            auto starting = c.startNewConversation();
            const QString id = co_await std::move(starting);
            if (!self) co_return;
            _conversationId = id;
            qDebug().noquote() << "[DEBUG] Created new conversation with UUID: " + id;
        }
        const QString id = *_conversationId;
        c.conversationId = id;
        Json all = StoragePrefs::readAllConversationsLocal(uid);
        if (!all.is_object()) all = Json::object();
        // A conversation missing from the cache counts as new: its cloud document and an empty
        // local entry are made before the message is sent. For known ones all this is skipped.
        if (!all.contains(id.toStdString())) {
            if (platform::cloud::CloudDb *db = AppCloud::db()) {
                using platform::cloud::CloudValue;
                const auto user = SignedInUser::current();
                const QString displayName = user && user->displayName ? *user->displayName : QString();
                platform::cloud::CloudMap participant{{QStringLiteral("id"), uid},
                                                      {QStringLiteral("type"), QStringLiteral("user")},
                                                      {QStringLiteral("displayName"), displayName}};
                auto writing = db->doc(QStringLiteral("users/") + uid + QStringLiteral("/Conversations/") + id)
                                   .set({{QStringLiteral("conversationId"), id},
                                         {QStringLiteral("participants"), platform::cloud::CloudArray{CloudValue(participant)}},
                                         {QStringLiteral("type"), QStringLiteral("chat")},
                                         {QStringLiteral("title"), QStringLiteral("Chat")},
                                         {QStringLiteral("created_at"), CloudValue::serverTimestamp()},
                                         {QStringLiteral("updated_at"), CloudValue::serverTimestamp()}});
                // The cloud write comes before the local entry. If it throws, neither the entry
                // nor the message follows, and because the cache still lacks the conversation, the
                // next message tries to create it again.
                co_await std::move(writing);
                if (!self) co_return;
            }
            all[id.toStdString()] = Json{{"conversationId", id.toStdString()},
                                         {"messages", Json::array()},
                                         {"lastUpdated", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString()},
                                         {"title", "Chat"},
                                         {"type", "chat"}};
            StoragePrefs::saveAllConversationsLocal(all, uid);
            qDebug().noquote() << "[LOCAL STORE] Created new conversation locally: " + id;
        }
        auto sending = c.sendMessageWithResult(text);
        co_await std::move(sending);
        qDebug().noquote() << "[DEBUG] _sendMessageAndUpdateData: Finished processing messages";
    } catch (const std::exception &e) {
        // Errors end here, so handleMessageSend() still reports the message as handled.
        qDebug().noquote() << "[ERROR] _sendMessageAndUpdateData: Error storing chat message: " + QString::fromUtf8(e.what());
    }
}

void SchatScreenState::jumpToMessage(const QString &messageId) {
    if (_isAvatarMode) platform::fireAndForget(_jumpToMessage(messageId), QStringLiteral("avatar chat"));
}

QCoro::Task<> SchatScreenState::_jumpToMessage(QString messageId) {
    QPointer<SchatScreenState> self(this);
    auto found = [&] {
        const QList<Message> &list = controller().messages;
        return std::any_of(list.begin(), list.end(), [&](const Message &m) { return m.id == messageId; });
    };
    // Loads older pages until the message turns up, the conversation ends or JumpPages pages have
    // been read. If another load is already running the loop does not start, so the two cannot
    // fetch the same page.
    for (int page = 0; !found() && page < JumpPages && _hasMoreMessages && !_isLoadingMore; ++page) {
        auto loading = _loadMoreAvatarMessages();
        co_await std::move(loading);
        if (!self || _closed) co_return;
    }
    if (!found()) {
        platform::Message message;
        message.kind = QStringLiteral("snackbar");
        message.text = QStringLiteral("That message is too far back to jump to");
        message.duration = std::chrono::seconds(2);
        platform::Navigator::instance().snackbar().show(std::move(message));
        co_return;
    }
    _highlightedMessageId = messageId;
    // A timer from an earlier jump has to be stopped, otherwise it would remove the new highlight
    // too soon.
    _highlightTimer.cancel();
    _highlightTimer = platform::Clock::current().singleShot(HighlightTime, [self] {
        if (!self) return;
        self->_highlightedMessageId.reset();
        self->refreshRows();
    });
    // The rows are rebuilt before the position is looked up, because pages loaded above and the
    // highlight both change them. Row 0 is the newest message, so the position counts from that
    // end.
    refreshRows();
    emit scrollToRow(_rows.indexOf(messageId));
}

void SchatScreenState::startReply(const QString &messageId) {
    for (const Message &m : controller().messages)
        if (m.id == messageId) {
            // The message is copied, so the reply bar stays valid when the list is sorted or
            // reloaded. An unknown id leaves a reply already begun as it is.
            _replyingTo = m;
            emit changed();
            return;
        }
}

void SchatScreenState::cancelReply() {
    // Without a reply there is nothing to change, and the view is spared a needless signal.
    if (!_replyingTo) return;
    _replyingTo.reset();
    emit changed();
}

void SchatScreenState::startChatWithResult(const QVariantMap &card) {
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/chat"), AvatarResultsWidget::startChatArguments(card)),
                            QStringLiteral("[AvatarResults] start chat"));
}

bool SchatScreenState::viewProfileOfResult(const QVariantMap &card) {
    const auto arguments = AvatarResultsWidget::profileArguments(card.value(QStringLiteral("userId")).toString(),
                                                                 card.value(QStringLiteral("avatarId")).toString());
    // Reports false if no profile arguments could be made, so the caller knows that no page was
    // opened.
    if (!arguments) return false;
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/profile"), *arguments),
                            QStringLiteral("[AvatarResults] view profile"));
    return true;
}

bool SchatScreenState::openOtherAvatarProfile() {
    // A missing avatar is passed on as empty texts, which leaves the decision about what is enough
    // for a profile to profileArguments().
    const QString name = _otherAvatar ? _otherAvatar->name : QString();
    const QString userId = _otherAvatar ? _otherAvatar->userId : QString();
    const QString avatarId = _otherAvatar ? _otherAvatar->id : QString();
    qDebug().noquote() << QStringLiteral("👆 [AVATAR NAV] Avatar image tapped in AppBar!");
    qDebug().noquote() << QStringLiteral("👤 [AVATAR NAV] Avatar: ") + name;
    qDebug().noquote() << QStringLiteral("👤 [AVATAR NAV] UserId: ") + userId;
    qDebug().noquote() << QStringLiteral("👤 [AVATAR NAV] AvatarId: ") + avatarId;
    const auto arguments = AvatarResultsWidget::profileArguments(userId, avatarId);
    if (!arguments) {
        qDebug().noquote() << QStringLiteral("❌ [AVATAR NAV] Cannot navigate - userId or avatarId is null");
        return false;
    }
    qDebug().noquote() << QStringLiteral("✅ [AVATAR NAV] Navigating to avatar profile - userId: ") + userId +
                              QStringLiteral(", avatarId: ") + avatarId;
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/profile"), *arguments),
                            QStringLiteral("[AVATAR NAV] profile"));
    return true;
}

void SchatScreenState::openAttachment(const QString &url) {
    // The address is checked here again, whatever the view did before, so only web addresses are
    // handed to the system.
    if (!canOpenAttachment(url)) return;
    QDesktopServices::openUrl(QUrl(url));
}

// May be called more than once; the destructor relies on that. The flag is set before anything is
// cancelled, so a callback arriving during the shutdown already finds the screen closed.
void SchatScreenState::leave() {
    if (_closed) return;
    _closed = true;
    QObject::disconnect(_loadingWatch);
    _messagesSubscription.cancel();
    _processedMessageIds.clear();
    _conversationSubscription.reset();
    _heartbeatTimer.cancel();
    _highlightTimer.cancel();
    // Presence is only reported for avatar chats, so only those have something to close.
    if (_isAvatarMode) _stopActiveConversationHeartbeat();
}

// ------------------------------------------------------------------------------ presence

void SchatScreenState::_startActiveConversationHeartbeat(const QString &conversationId) {
    _heartbeatTimer.cancel();
    // The id is remembered separately from _conversationId, so that a tick can notice when the
    // screen has changed to another conversation.
    _heartbeatConversationId = conversationId;
    // Presence is opened at once and does not wait for the first interval to pass.
    platform::fireAndForget(AvatarPresenceWriter::presence().open(conversationId), QStringLiteral("avatar presence"));
    QPointer<SchatScreenState> self(this);
    _heartbeatTimer = platform::Clock::current().periodic(HeartbeatInterval, [self] {
        if (self) self->_heartbeatTick();
    });
    qDebug().noquote() << "🔵 [HEARTBEAT] Started active conversation heartbeat for: " + conversationId;
}

void SchatScreenState::_heartbeatTick() {
    // Each tick checks whether it still has a reason to run: the screen is open, it is in avatar
    // mode, and it shows the conversation the heartbeat was started for.
    if (_closed || !_isAvatarMode || !_heartbeatConversationId || _conversationId != _heartbeatConversationId) {
        // Stops by itself without clearing the presence.
        _heartbeatTimer.cancel();
        return;
    }
    const platform::Page *top = platform::Navigator::instance().top();
    // A negative page id means that start() found no page on top. The screen then counts as
    // visible, because there is nothing to compare with.
    const bool routeIsCurrent = _pageId < 0 || (top && top->id == _pageId);
    platform::fireAndForget(AvatarPresenceWriter::presence().tick(*_heartbeatConversationId, inForeground(), routeIsCurrent),
                            QStringLiteral("avatar presence"));
}

void SchatScreenState::_stopActiveConversationHeartbeat() {
    _heartbeatTimer.cancel();
    // Unlike the self-stop in _heartbeatTick(), this also closes the presence. If no heartbeat was
    // ever started there is no conversation to close, and only the timer is cancelled.
    if (_heartbeatConversationId)
        platform::fireAndForget(AvatarPresenceWriter::presence().close(*_heartbeatConversationId), QStringLiteral("avatar presence"));
    qDebug().noquote() << "🔵 [HEARTBEAT] Stopped active conversation heartbeat";
}

} // namespace qh
