/*
 * Keeps the controller's message list in step with Firestore by loading the newest page, fetching
 * older pages on demand, and listening for new messages and for changes to the conversation
 * document. These sources can deliver the same message twice, so the merge functions share
 * _processedMessageIds, and live merging also recognizes copies the screen holds without an id.
 * _clearedAt is passed to the message queries and so is refreshed before the first page, while
 * _oldestMessageDoc is the cursor for going further back. After the first page and after live
 * additions the list is saved to the local cache in the background.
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
#include "services/storage/conversation_cache.h"
#include "services/storage/storage_prefs.h"

namespace qh {

namespace cloud = platform::cloud;
using chat_model::Message;

// ------------------------------------------------------------------------------- reading

namespace {

// A message's time in microseconds, none when unreadable.
std::optional<std::int64_t> microsOf(const std::optional<QString> &time) {
    const auto parsed = schat_detail::parsedTime(time);
    if (!parsed) return std::nullopt;
    return parsed->instant().micros();
}

// Ids decide when both messages have one. Otherwise time, content and sender must all agree, which
// lets a stored copy without an id meet its cloud version. Times are compared as text, so two
// spellings of one instant do not match here.
bool sameMessage(const Message &a, const Message &b) {
    if (a.id && b.id) return *a.id == *b.id;
    return a.time == b.time && a.content == b.content && a.senderId == b.senderId;
}

} // namespace

// Merges rather than replaces: messages on screen that are not in this page stay. _myAvatar should
// be set beforehand, because the role of each converted message is computed from it.
void SchatScreenState::_mergeFirstPage(const std::vector<Doc> &newestFirst) {
    SchatBotController &c = controller();
    // The page arrives newest first; walking it backwards appends messages in reading order.
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) {
        const Message converted = AvatarConversationStore::messageFrom(
            it->id, it->data, [this](const std::optional<QString> &a) { return _computeMessageRole(a, _myAvatar); });
        auto match = std::find_if(c.messages.begin(), c.messages.end(), [&](const Message &m) { return sameMessage(m, converted); });
        // The cloud version wins over the local one, so a copy that had no id is replaced by the
        // converted document.
        if (match != c.messages.end()) *match = converted;
        else c.messages << converted;
    }
    // Sorting comes before the history is built, since historyOf works from the list as it stands.
    schat_detail::sortByTime(c.messages);
    c.chatHistory = schat_detail::historyOf(c.messages);
    // Rebuilt from the merged list, so ids left from an earlier load do not suppress messages that
    // are no longer held.
    _processedMessageIds.clear();
    for (const Message &m : c.messages)
        if (m.id) _processedMessageIds.insert(*m.id);
    for (const Doc &d : newestFirst) _processedMessageIds.insert(d.id);
    emit c.updated();
    refreshRows();
}

// Returns true only when a message was appended, which tells the caller to sort, notify and save.
// The tests run from cheap to loose: id already processed, id already in the list, a copy still
// without an id, and a recent message of the person's own.
bool SchatScreenState::_mergeAdded(const Doc &doc, const QString &uid) {
    SchatBotController &c = controller();
    if (_processedMessageIds.contains(doc.id)) return false;
    // The list can hold an id the set does not know. Marking it here lets the first test answer
    // next time. A message without an id cannot match, because an empty optional does not equal a
    // value.
    if (std::any_of(c.messages.begin(), c.messages.end(), [&](const Message &m) { return m.id == doc.id; })) {
        _processedMessageIds.insert(doc.id);
        return false;
    }
    const cloud::CloudValue *contentValue = doc.data.find(QStringLiteral("content"));
    // The type is checked before reading, so content that is missing or not a string counts as
    // empty text.
    const QString content = contentValue && contentValue->type() == cloud::CloudValue::Type::String ? contentValue->toString() : QString();
    const auto docTime = AvatarConversationStore::readTime(doc.data);
    // A document whose time cannot be read is given the current time for the text comparison; the
    // comparison in microseconds is then skipped.
    const QString docTimeText = docTime ? docTime->toIso() : schat_detail::nowIso();
    const cloud::CloudValue *senderValue = doc.data.find(QStringLiteral("senderUserId"));
    const QString sender = senderValue && senderValue->type() == cloud::CloudValue::Type::String ? senderValue->toString() : QString();

    // The optimistic copy of this very message, waiting for its id.
    for (Message &m : c.messages) {
        // A candidate has no id yet and the same sender and content. A missing sender is compared
        // as an empty string, as it is for the document.
        if (m.id || m.senderId.value_or(QString()) != sender || m.content != content) continue;
        const auto mine = microsOf(m.time);
        // Equal time text is accepted even if it cannot be parsed. Otherwise the two instants must
        // lie less than EchoWindowMicros apart, in either direction, since the local time and the
        // stored time can differ slightly.
        const bool close = m.time == docTimeText || (mine && docTime && std::llabs(*mine - docTime->instant().micros()) < EchoWindowMicros);
        if (!close) break;
        // Just the id is filled in. The message keeps its place, time and content, so no second
        // row appears and false is returned.
        m.id = doc.id;
        _processedMessageIds.insert(doc.id);
        return false;
    }
    // The echo of a message just sent from this screen.
    if (!uid.isEmpty() && sender == uid) {
        const std::int64_t now = platform::now().micros();
        // Measures from the current time, not from the document's, and also considers messages
        // that already have an id.
        const bool echo = std::any_of(c.messages.begin(), c.messages.end(), [&](const Message &m) {
            const auto at = microsOf(m.time);
            return m.senderId == uid && m.content == content && at && now - *at < EchoWindowMicros;
        });
        if (echo) {
            _processedMessageIds.insert(doc.id);
            return false;
        }
    }
    // Marked as processed before the message is added, so a repeated delivery of the same document
    // stops at the first test.
    _processedMessageIds.insert(doc.id);
    Message converted = AvatarConversationStore::messageFrom(
        doc.id, doc.data, [this](const std::optional<QString> &a) { return _computeMessageRole(a, _myAvatar); });
    // Appended at the end regardless of its time; the caller sorts once after handling the whole
    // snapshot.
    c.messages << converted;
    if (sender != uid) {
        // Who wrote, never what: message words stay out of the log.
        const cloud::CloudValue *name = doc.data.find(QStringLiteral("senderAvatarName"));
        qDebug().noquote() << "🟢 [AVATAR] New message from " + (name && name->type() == cloud::CloudValue::Type::String ? name->toString() : QStringLiteral("Unknown"));
    }
    return true;
}

// Adds what the list lacks and leaves messages already present untouched, unlike the first page,
// which overwrites them. Matching is by id alone. Sorting and notifying happen once, after the
// whole page.
void SchatScreenState::_mergeOlderPage(const std::vector<Doc> &newestFirst) {
    SchatBotController &c = controller();
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) {
        if (std::any_of(c.messages.begin(), c.messages.end(), [&](const Message &m) { return m.id == it->id; })) continue;
        c.messages << AvatarConversationStore::messageFrom(
            it->id, it->data, [this](const std::optional<QString> &a) { return _computeMessageRole(a, _myAvatar); });
    }
    for (const Doc &d : newestFirst) _processedMessageIds.insert(d.id);
    _sortAndNotify();
}

namespace {
// Copies id and data out of the snapshot and keeps its order, so a page that came newest first is
// still newest first for the merge functions.
std::vector<SchatScreenState::Doc> docsOf(const cloud::QuerySnapshot &page) {
    std::vector<SchatScreenState::Doc> docs;
    for (const auto &d : page.docs()) docs.push_back({d.id(), d.data()});
    return docs;
}
} // namespace

// Loads the first page and prepares what paging and listening need: the clear time, the cursor,
// the flag for more messages and the processed ids. A failure is logged and does not reach the
// caller, so the restore goes on to the read receipt and the listener.
QCoro::Task<> SchatScreenState::_loadAvatarMessagesFromFirestore(QString conversationId) {
    QPointer<SchatScreenState> self(this);
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return;
    qDebug().noquote() << "🔵 [AVATAR LOAD] Loading messages for conversation: " + conversationId + " (limit: 30)";
    try {
        // The clear time comes first: the page and the live query built from it never show
        // what the person cleared.
        auto fetching = _fetchConversationMetadata(conversationId, uid);
        // The returned record is not used here; the call is made because it stores _clearedAt.
        co_await std::move(fetching);
        if (!self || _closed) co_return;
        auto reading = AvatarConversationStore::newestMessages(conversationId, _clearedAt).get();
        const cloud::QuerySnapshot page = co_await std::move(reading);
        if (!self || _closed) co_return;
        // With newest first, the last document is the oldest one and becomes the starting point
        // for older pages.
        _oldestMessageDoc = page.empty() ? std::nullopt : std::optional(page.docs().back());
        // A full page suggests there may be more. If exactly PageSize messages exist, the flag is
        // still true, and the next request finds an empty page and clears it.
        _hasMoreMessages = page.size() >= PageSize;
        // Leaves messages already in the controller as they are, and neither merges nor saves.
        if (page.empty()) {
            qDebug().noquote() << "🔵 [AVATAR LOAD] No messages found in Firestore";
            emit changed();
            co_return;
        }
        qDebug().noquote() << QStringLiteral("🔵 [AVATAR LOAD] Found %1 messages in Firestore").arg(page.size());
        _mergeFirstPage(docsOf(page));
        qDebug().noquote() << QStringLiteral("🔵 [AVATAR LOAD] Successfully loaded %1 messages (merged total: %2)")
                                  .arg(page.size())
                                  .arg(controller().messages.size());
        qDebug().noquote() << QStringLiteral("🔵 [AVATAR LOAD] Pre-populated %1 message IDs").arg(_processedMessageIds.size());
        // Started after the merge so the saved copy includes this page, and not awaited, so a slow
        // save does not hold up the steps that follow.
        platform::fireAndForget(_saveAvatarConversationToLocal(), QStringLiteral("avatar chat"));
    } catch (const std::exception &e) {
        qDebug().noquote() << "🔴 [AVATAR LOAD] Error loading messages from Firestore: " + QString::fromUtf8(e.what());
    }
}

// Fetches one page further back. Both outcomes, success and error, reach the end, where the
// loading flag is released.
QCoro::Task<> SchatScreenState::_loadMoreAvatarMessages() {
    QPointer<SchatScreenState> self(this);
    if (!_conversationId) co_return;
    // Set before the first wait. A QCoro task runs at once up to its first suspension, so by the
    // time nearOldestEnd() returns, further calls already see the flag and do not start a second
    // load.
    _isLoadingMore = true;
    emit changed();
    try {
        if (!SignedInUser::uid().isEmpty()) {
            // Without a cursor there is no point to continue from, so paging is switched off until
            // a first page sets one.
            if (!_oldestMessageDoc) {
                _hasMoreMessages = false;
            } else {
                auto reading = AvatarConversationStore::olderMessages(*_conversationId, _clearedAt, *_oldestMessageDoc).get();
                const cloud::QuerySnapshot page = co_await std::move(reading);
                if (!self) co_return;
                if (page.empty()) {
                    _hasMoreMessages = false;
                } else {
                    // A page of PageSize - 1 messages must be the last one, which saves a request
                    // that would come back empty.
                    if (page.size() < PageSize) _hasMoreMessages = false;
                    // Moved to the new oldest document, otherwise the next request would return
                    // the same page again.
                    _oldestMessageDoc = page.docs().back();
                    _mergeOlderPage(docsOf(page));
                }
            }
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "🔴 [AVATAR PAGINATION] Error: " + QString::fromUtf8(e.what());
    }
    // Needed in addition to the test above: when the read throws, control passes through the
    // handler and skips that one, and the screen may be gone by then.
    if (!self) co_return;
    // Released after errors too. _hasMoreMessages is unchanged in that case, so the next call to
    // nearOldestEnd() can try again.
    _isLoadingMore = false;
    emit changed();
}

// Can be called repeatedly; a call during a running load, or once the oldest page has been
// reached, does nothing.
void SchatScreenState::nearOldestEnd() {
    if (!_isAvatarMode || _isLoadingMore || !_hasMoreMessages) return;
    platform::fireAndForget(_loadMoreAvatarMessages(), QStringLiteral("avatar chat"));
}

// Starts both live watches, one on the conversation document and one on its newest messages. It
// should run after the first page, whose ids and clear time it relies on.
void SchatScreenState::_startAvatarMessagesListener(const QString &conversationId) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) return;
    // Ends an earlier subscription first, so two callbacks do not feed the same list.
    _messagesSubscription.cancel();
    _startConversationListener(conversationId);
    qDebug().noquote() << "🔵 [AVATAR LISTENER] Starting real-time listener for conversation: " + conversationId;
    qDebug().noquote() << QStringLiteral("🔵 [AVATAR LISTENER] Pre-populated with %1 message IDs").arg(_processedMessageIds.size());
    QPointer<SchatScreenState> self(this);
    // The query uses the clear time as it stands at this moment. Its first snapshot reports
    // messages already loaded as added, and the processed ids keep those from appearing twice.
    _messagesSubscription = AvatarConversationStore::newestMessages(conversationId, _clearedAt).onSnapshot([self, uid, conversationId](const cloud::QuerySnapshot &snapshot) {
        if (!self || self->_closed || !self->_isAvatarMode) return;
        const auto &changes = snapshot.docChanges();
        const auto added = std::count_if(changes.begin(), changes.end(),
                                         [](const cloud::DocumentChange &c) { return c.type == cloud::DocumentChange::Type::Added; });
        if (added > 0) qDebug().noquote() << QStringLiteral("🔵 [AVATAR] Processing %1 new message(s)").arg(added);
        bool changedList = false;
        bool replied = false;
        for (const auto &change : changes) {
            // Modified and removed documents leave the list alone. In a limited query a new
            // message pushes the oldest one out of the window, which is reported as a removal
            // although that message still belongs on the screen.
            if (change.type != cloud::DocumentChange::Type::Added || !change.document.exists()) continue;
            const Doc doc{change.document.id(), change.document.data()};
            if (!self->_mergeAdded(doc, uid)) continue;
            changedList = true;
            const cloud::CloudValue *sender = doc.data.find(QStringLiteral("senderUserId"));
            // A sender that is missing or not a string counts as somebody else, so such a message
            // is treated as a reply.
            if (!sender || sender->type() != cloud::CloudValue::Type::String || sender->toString() != uid) replied = true;
        }
        // A snapshot with nothing but known messages ends here, without a sort, a signal or a
        // save.
        if (!changedList) return;
        // A reply shown on the open screen is read: the inbox of every computer of the person says so.
        if (replied && schat_detail::inForeground())
            platform::fireAndForget(AvatarChatHelpers::markConversationAsRead(conversationId), QStringLiteral("avatar chat read"));
        platform::fireAndForget(AvatarPresenceWriter::presence().activity(schat_detail::inForeground()), QStringLiteral("avatar presence"));
        self->_sortAndNotify();
        emit self->newestArrived(false);
        platform::fireAndForget(self->_saveAvatarConversationToLocal(), QStringLiteral("avatar chat"));
    }, [](const cloud::CloudException &e) {
        qDebug().noquote() << "🔴 [AVATAR LISTENER] Error in messages stream: " + QString::fromUtf8(e.what());
    });
}

// Clearing the ids does not bring back duplicates if listening starts again while the list is
// kept, because _mergeAdded also looks for the id in the list itself.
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
        // A late snapshot is dropped if the screen has closed, another account has signed in, or
        // the screen now shows a different conversation. Otherwise its names and times would be
        // applied to the wrong one.
        if (!self || self->_closed || SignedInUser::uid() != uid || self->_conversationId != conversationId || !doc.exists()) return;
        self->_applyConversation(conversationId, doc.data());
    }, [](const cloud::CloudException &e) {
        // The watch stays; the next good snapshot carries on.
        qDebug().noquote() << "🔴 [AVATAR LISTENER] Error in conversation stream: " + QString::fromUtf8(e.what());
    });
}

// Takes over names, the other side's read time and the clear time, and refreshes the rows only if
// a name or the read time changed.
void SchatScreenState::_applyConversation(const QString &conversationId, const cloud::CloudMap &data) {
    const auto view = AvatarConversationView::from(conversationId, data, SignedInUser::uid(),
                                                   _myAvatar ? std::optional<QString>(_myAvatar->id) : std::nullopt);
    if (!view) return;
    bool rebuild = false;
    if ((_otherAvatar && _otherAvatar->name != view->otherAvatarName) || (_myAvatar && _myAvatar->name != view->avatarName)) {
        if (_otherAvatar) _otherAvatar = _otherAvatar->copyWith(view->otherAvatarName);
        if (_myAvatar) _myAvatar = _myAvatar->copyWith(view->avatarName);
        rebuild = true;
    }
    // A view without a read time keeps the one already known instead of resetting it.
    if (view->otherReadAt && view->otherReadAt != _otherReadAt) {
        _otherReadAt = view->otherReadAt;
        rebuild = true;
    }
    // Stored even when no refresh follows. The next older page uses the new value, while the
    // running message query keeps the one it was built with.
    _clearedAt = view->clearedAt;
    if (rebuild) refreshRows();
}

// The conversation's cloud record with the messages the screen holds. Nothing is awaited
// between reading the person's cache and writing it back, so no other save interleaves.
QCoro::Task<> SchatScreenState::_saveAvatarConversationToLocal() {
    QPointer<SchatScreenState> self(this);
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty() || !_conversationId || !AppCloud::db()) co_return;
    // Copied before the wait, so the document read and the cache entry written carry the same id
    // even if the member changes meanwhile.
    const QString conversationId = *_conversationId;
    try {
        auto reading = AvatarConversationStore::conversation(conversationId).get();
        const cloud::DocumentSnapshot doc = co_await std::move(reading);
        // The user is compared again after the wait because the entry is filed under uid, and a
        // different account may have signed in by then.
        if (!self || !doc.exists() || SignedInUser::uid() != uid) co_return;
        const auto view = AvatarConversationView::from(conversationId, doc.data(), uid,
                                                       _myAvatar ? std::optional<QString>(_myAvatar->id) : std::nullopt);
        if (!view) co_return;
        Json record = view->toLocalCacheEntry();
        Json messages = Json::array();
        // Taken after the cloud read, so messages that arrived during the wait are saved as well.
        for (const Message &m : controller().messages) messages.push_back(m.toStoredMap());
        record["messages"] = messages;
        record["lastUpdated"] = EntryDate::utc(platform::now()).toIso().toStdString();
        // _loadConversation tests this value: it sends the cached record down the avatar path even
        // when the screen was not opened in avatar mode.
        record["type"] = "avatar";
        ConversationCache::instance().put(uid, conversationId, record);
    } catch (...) {
        // Saving is silent.
    }
}

} // namespace qh
