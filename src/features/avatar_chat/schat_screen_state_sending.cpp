/*
 * Carries a chat message from the composer to the controller or the cloud, and also handles staged
 * files, replies, jumps to older messages, profile links and closing the screen. send() starts
 * _submit(), which takes the staged files and awaits handleMessageSend(); a false result puts
 * those files back. That method then splits by _isAvatarMode: the assistant chat goes through
 * MessageHandler and _sendMessageAndUpdateData(), while the avatar chat shows the message first
 * and rolls it back if the send throws. Coroutines can outlive the screen, so they recheck a
 * QPointer after an await, and some also check _closed, which leave() sets.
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
#include "services/storage/storage_prefs.h"
#include "services/storage/conversation_cache.h"
#include "platform/registry/snack.h"

namespace qh {

namespace cloud = platform::cloud;
using chat_model::Message;

// ------------------------------------------------------------------------------- sending

void SchatScreenState::send(const QString &text) {
    // Words still on their way must not refill the cleared field.
    _dictation->discard();
    platform::fireAndForget(_submit(text), QStringLiteral("avatar chat"));
}

// Position in this list equals position in _staged, so an index taken from here is the one
// removeStaged() expects. The upload's type is published under the key "kind".
QVariantList SchatScreenState::stagedItems() const {
    QVariantList items;
    for (const UploadedChatAttachment &upload : _staged)
        items << QVariantMap{{QStringLiteral("url"), upload.url}, {QStringLiteral("name"), upload.name}, {QStringLiteral("kind"), upload.type}};
    return items;
}

// The braces fill the attachment by position, so the order url, name, type, size has to match the
// order of its fields.
chat_model::MessageAttachment SchatScreenState::attachmentOf(const UploadedChatAttachment &upload) {
    return chat_model::MessageAttachment{upload.url, upload.name, upload.type, upload.sizeBytes};
}

// The picker answers later through a callback, by which time this object may have been deleted.
// The callback therefore holds a QPointer and does nothing once that is null.
void SchatScreenState::addAttachments() {
    if (!_isAvatarMode || _isUploading) return;
    QPointer<SchatScreenState> self(this);
    openChatAttachmentPicker([self](ChatAttachmentSource source) {
        if (self) platform::fireAndForget(self->_addAttachments(source), QStringLiteral("avatar chat attachments"));
    });
}

// An index outside the list is ignored without a signal; with two staged files only 0 and 1 remove
// anything.
void SchatScreenState::removeStaged(int index) {
    if (index < 0 || index >= _staged.size()) return;
    _staged.removeAt(index);
    emit changed();
}

// Picks files, uploads them and adds the results to _staged. _isUploading is tested again here
// because another upload may have begun while the picker was open. It is raised only after files
// were chosen, so a cancelled pick leaves the flag alone.
QCoro::Task<> SchatScreenState::_addAttachments(ChatAttachmentSource source) {
    if (_isUploading) co_return;
    QPointer<SchatScreenState> self(this);
    // _pickFiles, when set, takes the place of the standard picker; _uploadFiles and _quotaRefused
    // below replace the uploader's own functions in the same way.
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
        // The flag has to drop before the exception travels on, otherwise addAttachments() would
        // turn down every later attempt. The rethrow leaves the error to whoever runs this task.
        if (self) {
            _isUploading = false;
            emit changed();
        }
        throw;
    }
    if (!self || _closed) co_return;
    // An empty result without an exception means nothing was accepted. The hint about file kinds
    // is shown only when storage was not the reason, since its wording would mislead there.
    if (!uploaded.isEmpty()) {
        _staged << uploaded;
    } else if (!(_quotaRefused ? _quotaRefused() : ChatAttachmentUploader::storageRefused())) {
        platform::showSnack(QStringLiteral("Nothing added — images, video and audio only."), std::chrono::seconds(4));
    }
    _isUploading = false;
    emit changed();
}

// The text is taken by value because a coroutine keeps its own copy of value parameters while
// suspended; the reference given to send() may be gone by then.
QCoro::Task<> SchatScreenState::_submit(QString text) {
    QPointer<SchatScreenState> self(this);
    // This copy is what gets restored after a failed send. If a and b were taken and c was staged
    // during the wait, the strip ends up as a, b, c.
    const QList<UploadedChatAttachment> taken = _staged;
    QList<chat_model::MessageAttachment> attachments;
    for (const UploadedChatAttachment &upload : taken) attachments << attachmentOf(upload);
    // This test comes before the staged list is cleared, so an empty submit changes nothing. Files
    // without words still count as a message.
    if (text.trimmed().isEmpty() && attachments.isEmpty()) co_return;
    _staged.clear();
    emit changed();
    // The assistant chat shows the person's words at once; its send never answers them.
    std::optional<QString> echoId;
    // The bubble's id is kept so that exactly this message can be withdrawn later, even if others
    // with the same words are in the list.
    if (!_isAvatarMode) {
        echoId = controller().addUserMessage(text).id;
        refreshRows();
    }
    auto sending = handleMessageSend(text, attachments);
    const bool sent = co_await std::move(sending);
    if (sent || !self) co_return;
    if (echoId) {
        // The words went back to the field, so their bubble goes too.
        SchatBotController &c = controller();
        c.messages.removeIf([&](const Message &m) { return m.id == *echoId; });
        emit c.updated();
        refreshRows();
    }
    // Not sent: the files go back on the strip ahead of anything staged meanwhile.
    _staged = taken + _staged;
    emit changed();
}

// Returns false when the message was not sent, which tells _submit() to restore the files and
// remove any echo. The words are handed back separately, from in here, through composerRestored.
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
                // The handler may report typing after the await has outlived this object, so the
                // report is dropped once self is null.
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
        if (!text.trimmed().isEmpty()) emit composerRestored(text);
        return false;
    };
    qDebug().noquote() << "[DEBUG] Avatar mode: Handling message send via AvatarChatHelpers";
    // isLoading is set further down before the first co_await and cleared after the send settles.
    // A second tap in between ends here and gets its words back.
    if (c.isLoading) {
        qDebug().noquote() << "[DEBUG] Avatar mode: Already sending a message, ignoring duplicate tap";
        co_return refuse();
    }
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty() || !_conversationId) {
        qDebug().noquote() << "[ERROR] _sendMessageAndUpdateData: No authenticated user";
        co_return refuse();
    }
    // Only the last three messages are compared, and only those from this user. With 10 messages
    // the loop covers indexes 7 to 9; with 2, the start would be -1 and is raised to 0. Messages
    // with files skip the test, so the same caption can go out with different files.
    if (attachments.isEmpty()) {
        const qsizetype from = std::max<qsizetype>(0, c.messages.size() - 3);
        for (qsizetype i = from; i < c.messages.size(); ++i)
            if (c.messages[i].content == text && c.messages[i].senderId == uid) {
                qDebug().noquote() << "[DEBUG] Avatar mode: Duplicate content detected, ignoring";
                co_return refuse();
            }
    }
    c.isLoading = true;
    // The reply target is copied before it is cleared: the composer is free at once, while the
    // copy feeds the quote below and is put back if the send fails.
    const std::optional<Message> replyTarget = _replyingTo;
    _replyingTo.reset();
    const QString messageId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    _processedMessageIds.insert(messageId);
    qDebug().noquote() << QStringLiteral("[DEBUG] Avatar mode: Generated messageId=%1, added to _processedMessageIds (size: %2)")
                              .arg(messageId)
                              .arg(_processedMessageIds.size());

    // The message enters the list before the network call, under the id that is also passed to the
    // sender. That shared id lets the failure branch find and remove it.
    Message optimistic;
    optimistic.content = text;
    optimistic.role = QStringLiteral("user");
    optimistic.senderId = uid;
    optimistic.senderDisplayName = _myAvatar ? _myAvatar->name : QStringLiteral("Unknown Avatar");
    optimistic.time = schat_detail::nowIso();
    optimistic.id = messageId;
    optimistic.attachments = attachments;
    if (replyTarget) {
        optimistic.replyToMessageId = replyTarget->id;
        optimistic.replyPreview = replyTarget->previewText();
        optimistic.replySenderName = replyTarget->senderDisplayName;
    }
    c.messages << optimistic;
    // chatHistory is derived from messages, so it is rebuilt after each change to the list here,
    // both on adding and on rollback.
    c.chatHistory = schat_detail::historyOf(c.messages);
    emit c.updated();
    refreshRows();
    emit newestArrived(true);
    platform::fireAndForget(AvatarPresenceWriter::presence().activity(schat_detail::inForeground()), QStringLiteral("avatar presence"));

    Json attachmentMaps = Json::array();
    for (const auto &a : attachments) attachmentMaps.push_back(a.toMap());
    // The ids are copied into locals so that the running send keeps its own values, whatever
    // happens to the members during the wait.
    const QString conversationId = *_conversationId;
    const QString avatarId = _myAvatar ? _myAvatar->id : QString();
    // The target's id is itself optional; a quoted message without one is sent as an ordinary
    // message.
    const std::optional<QString> replyTo = replyTarget ? replyTarget->id : std::nullopt;
    bool failed = false;
    QString failure;
    try {
        auto sending = sender(conversationId, uid, avatarId, text, messageId, attachmentMaps, replyTo);
        co_await std::move(sending);
    } catch (const std::exception &e) {
        failed = true;
        failure = QString::fromUtf8(e.what());
    }
    // Nothing may touch members past this point if the object is gone. _submit() makes the same
    // check, so the false result does not lead it to restore anything.
    if (!self) co_return false;
    SchatBotController &after = controller();
    if (failed) {
        qDebug().noquote() << "[ERROR] Avatar mode: Error sending message: " + failure;
        // Rollback removes by id instead of dropping the last entry, because other messages may
        // have arrived during the wait.
        after.messages.removeIf([&](const Message &m) { return m.id == messageId; });
        _processedMessageIds.remove(messageId);
        after.chatHistory = schat_detail::historyOf(after.messages);
        _replyingTo = replyTarget;
        emit after.updated();
        // The person's words go back into the composer rather than being lost.
        if (!text.trimmed().isEmpty()) emit composerRestored(text);
        platform::showSnack(QStringLiteral("Message not sent. Check your connection and try again."), std::chrono::seconds(4));
    } else {
        platform::fireAndForget(_saveAvatarConversationToLocal(), QStringLiteral("avatar chat"));
    }
    // Reached after success and failure alike, which opens the chat for the next send.
    after.isLoading = false;
    refreshRows();
    co_return !failed;
}

void SchatScreenState::removeTypingIndicator() {
    if (_closed) return;
    _showTypingIndicator = false;
    emit changed();
}

// Makes sure a conversation exists, first as an id, then as a stored record, and only then hands
// the text to the controller. Standard exceptions are logged here and do not reach the caller.
QCoro::Task<> SchatScreenState::_sendMessageAndUpdateData(QString text, SchatBotController &c) {
    QPointer<SchatScreenState> self(this);
    // The controller keeps this callback beyond the current call, so it holds the guarded pointer
    // and not a bare this.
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
        if (!_conversationId) {
            auto starting = c.startNewConversation();
            const QString id = co_await std::move(starting);
            if (!self) co_return;
            _conversationId = id;
            qDebug().noquote() << "[DEBUG] Created new conversation with UUID: " + id;
        }
        const QString id = *_conversationId;
        c.conversationId = id;
        ConversationCache &cache = ConversationCache::instance();
        // A missing cache entry is taken to mean a new conversation. The cloud document is written
        // first and the cache entry after it: if the write throws, no entry is stored and the next
        // send tries again. Without a database only the local entry is made.
        if (!cache.read(uid, id)) {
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
                co_await std::move(writing);
                if (!self) co_return;
            }
            cache.put(uid, id,
                      Json{{"conversationId", id.toStdString()},
                           {"messages", Json::array()},
                           {"lastUpdated", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString()},
                           {"title", "Chat"},
                           {"type", "chat"}});
            qDebug().noquote() << "[LOCAL STORE] Created new conversation locally: " + id;
        }
        auto sending = c.sendMessageWithResult(text);
        co_await std::move(sending);
        qDebug().noquote() << "[DEBUG] _sendMessageAndUpdateData: Finished processing messages";
    } catch (const std::exception &e) {
        qDebug().noquote() << "[ERROR] _sendMessageAndUpdateData: Error storing chat message: " + QString::fromUtf8(e.what());
    }
}

void SchatScreenState::jumpToMessage(const QString &messageId) {
    if (_isAvatarMode) platform::fireAndForget(_jumpToMessage(messageId), QStringLiteral("avatar chat"));
}

// Loads older pages until the message turns up, then highlights it and scrolls there. It gives up
// after JumpPages pages, when no more messages exist, or when another load is already running.
QCoro::Task<> SchatScreenState::_jumpToMessage(QString messageId) {
    QPointer<SchatScreenState> self(this);
    auto found = [&] {
        const QList<Message> &list = controller().messages;
        return std::any_of(list.begin(), list.end(), [&](const Message &m) { return m.id == messageId; });
    };
    // If the second page brings the message, pages 0 and 1 are loaded and the loop stops with page
    // at 2. A message already in the list loads nothing.
    for (int page = 0; !found() && page < JumpPages && _hasMoreMessages && !_isLoadingMore; ++page) {
        auto loading = _loadMoreAvatarMessages();
        co_await std::move(loading);
        // This check must come before the loop condition runs again, because found() reads the
        // controller through this object.
        if (!self || _closed) co_return;
    }
    if (!found()) {
        platform::showSnack(QStringLiteral("That message is too far back to jump to"), std::chrono::seconds(2));
        co_return;
    }
    _highlightedMessageId = messageId;
    // Without the cancel, the timer of an earlier jump could clear the new highlight too soon.
    _highlightTimer.cancel();
    _highlightTimer = platform::Clock::current().singleShot(HighlightTime, [self] {
        if (!self) return;
        self->_highlightedMessageId.reset();
        self->refreshRows();
    });
    refreshRows();
    // The index is looked up after the refresh, since newly loaded pages can shift the rows.
    emit scrollToRow(_rows.indexOf(messageId));
}

// Keeps a copy of the message, so the quote does not depend on the list staying as it is. An
// unknown id leaves the current reply target in place and emits nothing.
void SchatScreenState::startReply(const QString &messageId) {
    for (const Message &m : controller().messages)
        if (m.id == messageId) {
            _replyingTo = m;
            emit changed();
            return;
        }
}

void SchatScreenState::cancelReply() {
    if (!_replyingTo) return;
    _replyingTo.reset();
    emit changed();
}

void SchatScreenState::startChatWithResult(const QVariantMap &card) {
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/chat"), AvatarResultsWidget::startChatArguments(card)),
                            QStringLiteral("[AvatarResults] start chat"));
}

// Returns false, without navigating, when the card's two ids yield no profile arguments. A missing
// key reads as an empty string.
bool SchatScreenState::viewProfileOfResult(const QVariantMap &card) {
    const auto arguments = AvatarResultsWidget::profileArguments(card.value(QStringLiteral("userId")).toString(),
                                                                 card.value(QStringLiteral("avatarId")).toString());
    if (!arguments) return false;
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/profile"), *arguments),
                            QStringLiteral("[AvatarResults] view profile"));
    return true;
}

// With no other avatar loaded, the name and both ids are empty strings, and profileArguments()
// decides whether there is anything to open.
bool SchatScreenState::openOtherAvatarProfile() {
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

// Addresses that canOpenAttachment() turns down are ignored silently; the others go to the
// desktop's handler for that kind of URL.
void SchatScreenState::openAttachment(const QString &url) {
    if (!canOpenAttachment(url)) return;
    QDesktopServices::openUrl(QUrl(url));
}

// Stops the timers and subscriptions once; later calls return at the first test. The object may
// live on afterwards, which is why resumed coroutines check _closed besides their QPointer.
void SchatScreenState::leave() {
    if (_closed) return;
    // Set before the teardown, so that anything triggered by the steps below already sees the
    // screen as closed.
    _closed = true;
    QObject::disconnect(_loadingWatch);
    _messagesSubscription.cancel();
    _processedMessageIds.clear();
    _conversationSubscription.reset();
    _heartbeatTimer.cancel();
    _highlightTimer.cancel();
    if (_isAvatarMode) _stopActiveConversationHeartbeat();
}

} // namespace qh
