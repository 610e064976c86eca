/*
 * Keeps the state of one chat, answers a send with a notice and stores the sent message in the
 * background. sendMessageWithResult() passes it to _saveMessageToStorage(), which drops repeats,
 * and on to updateChatHistory(), which opens a conversation if there is none and writes through
 * _performAsyncStorageUpdate(). Static tables let one writer at a time run for a user and
 * conversation, while messages that arrive meanwhile wait in a queue. Storage errors are logged
 * and not shown to the user.
 */
#include "features/main/view/s_page_navbar/Controller/schat_bot_controller.h"

#include <QDateTime>
#include <QDebug>
#include <QUuid>
#include <atomic>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/async/fire_and_forget.h"
#include "services/storage/storage_prefs.h"
#include "widgets/kit/custom_toast.h"

namespace qh {

// Both tables are shared by all controllers and keyed by uid + "_" + conversation id, so two
// controllers saving to the same conversation still take turns.
QHash<QString, bool> SchatBotController::_userUpdateInProgress;
QHash<QString, QList<SchatBotController::Queued>> SchatBotController::_pendingMessageQueue;

namespace {

// The conversion to a fixed offset makes the text carry it, as in "2025-03-07T14:05:09.120+02:00";
// Qt writes a plain local time without one.
QString nowLocalIso() { return QDateTime::currentDateTime().toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc()).toString(Qt::ISODateWithMs); }

QString nextMessageId() {
    // The counter keeps ids apart when two are made in the same millisecond: they end in "_1" and
    // "_2".
    static std::atomic<quint64> counter{0};
    return QStringLiteral("local_") + QString::number(QDateTime::currentMSecsSinceEpoch()) + u'_' + QString::number(++counter);
}

} // namespace

SchatBotController::SchatBotController(QObject *parent) : QObject(parent) {
    // The write goes through a function member, so it can be replaced without touching the
    // queueing in updateChatHistory().
    storageWrite = [](QString conversationId, Json messageMap, QString uid) {
        return StoragePrefs::addMessageToConversation(std::move(conversationId), std::move(messageMap), std::move(uid));
    };
}
SchatBotController::~SchatBotController() = default;

// Messages already waiting in the shared queue are still written, since each entry carries its own
// user and conversation id.
void SchatBotController::clearConversationState() {
    qDebug().noquote() << "🧹 [CLEAR STATE] Clearing all conversation state silently";
    conversationId.reset();
    messages.clear();
    chatHistory.clear();
    _savedMessageKeys.clear();
    emit updated();
    qDebug().noquote() << "🧹 [CLEAR STATE] All state cleared";
}

// Adds to the shown messages only; chatHistory and storage are filled by sendMessageWithResult().
chat_model::Message SchatBotController::addUserMessage(const QString &text) {
    chat_model::Message m;
    m.content = text;
    m.role = QStringLiteral("user");
    m.senderId = QStringLiteral("user");
    m.time = nowLocalIso();
    m.id = nextMessageId();
    messages.append(m);
    emit updated();
    return m;
}

QCoro::Task<std::optional<QString>> SchatBotController::sendMessageWithResult(QString text) {
    // Blank text leaves before any state changes. Other text is kept as typed, with its outer
    // spaces.
    if (text.trimmed().isEmpty()) co_return std::nullopt;
    chat_model::Message m;
    m.content = text;
    m.role = QStringLiteral("user");
    m.senderId = QStringLiteral("user");
    // This time also goes into the key by which _saveMessageToStorage() tells a repeat from a new
    // message, so it is set once and reused in the history entry.
    m.time = nowLocalIso();
    isLoading = true;
    Json entry = Json::object();
    entry["content"] = text.toStdString();
    entry["role"] = "user";
    entry["time"] = m.time->toStdString();
    entry["senderId"] = "user";
    chatHistory.append(entry);
    // Not awaited, so the notice below doesn't wait for a slow write.
    platform::fireAndForget(_saveMessageToStorage(m), QStringLiteral("chat storage"));
    if (!SignedInUser::uid().isEmpty()) {
        showBottomSnackbar(QStringLiteral("Please select a character or scene to chat with."), QStringLiteral("No Chat Selected"),
                           QColor::fromRgba(0x99FF9800), std::chrono::seconds(3));
    } else {
        showBottomSnackbar(QStringLiteral("Something went wrong. Please try again."), QStringLiteral("Connection Issue"),
                           QColor::fromRgba(0x99F44336), std::chrono::seconds(3));
        qDebug().noquote() << "Error in sendMessageWithResult: User not logged in";
    }
    // Runs while isLoading is still true; updated() follows once the flag is down.
    _runPostResponseCallbacks();
    isLoading = false;
    emit updated();
    co_return std::nullopt;
}

// Builds the stored form of a message. The sender id is "assistant" for the assistant, the uid for
// the user and null for another role; the display name falls back to "You" for a user without one
// and is "Assistant" for every other role.
Json SchatBotController::storedMessageMap(const chat_model::Message &message, const QString &conversationId, const QString &uid,
                                          const std::optional<QString> &userDisplayName) {
    Json map = Json::object();
    map["content"] = message.content.toStdString();
    map["role"] = message.role.toStdString();
    map["time"] = message.time ? Json(message.time->toStdString()) : Json();
    map["conversationId"] = conversationId.toStdString();
    const bool user = message.role == QLatin1String("user");
    const bool assistant = message.role == QLatin1String("assistant");
    map["sender_id"] = assistant ? Json("assistant") : user ? Json(uid.toStdString()) : Json();
    map["sender_display_name"] = user ? (userDisplayName && !userDisplayName->isEmpty() ? userDisplayName->toStdString() : std::string("You"))
                                      : std::string("Assistant");
    return map;
}

QCoro::Task<QString> SchatBotController::startNewConversation() {
    const QString uid = SignedInUser::uid();
    // Surfaces where the task is awaited; updateChatHistory() does so inside its try block and
    // logs it.
    if (uid.isEmpty()) throw std::runtime_error("User not logged in");
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Set before the first suspension, so a message saved while the cloud write is still running
    // joins this conversation and doesn't open a second.
    conversationId = id;
    Json all = StoragePrefs::readAllConversationsLocal(uid);
    // Anything but an object is replaced, because the entry below is set by a string key.
    if (!all.is_object()) all = Json::object();
    if (!all.contains(id.toStdString())) {
        const std::string now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
        all[id.toStdString()] = Json{{"conversationId", id.toStdString()}, {"messages", Json::array()}, {"lastUpdated", now},
                                     {"title", "New Chat"}, {"type", "chat"}};
        // Stored locally before the cloud is tried, so a failed cloud write is just logged and the
        // id is still returned.
        StoragePrefs::saveAllConversationsLocal(all, uid);
        try {
            if (platform::cloud::CloudDb *db = AppCloud::db()) {
                using platform::cloud::CloudValue;
                auto writing = db->doc(QStringLiteral("users/") + uid + QStringLiteral("/Conversations/") + id)
                                   .set({{QStringLiteral("conversationId"), id},
                                         {QStringLiteral("lastUpdated"), QString::fromStdString(now)},
                                         {QStringLiteral("title"), QStringLiteral("New Chat")},
                                         {QStringLiteral("type"), QStringLiteral("chat")},
                                         {QStringLiteral("created_at"), CloudValue::serverTimestamp()},
                                         {QStringLiteral("updated_at"), CloudValue::serverTimestamp()}});
                co_await std::move(writing);
            }
        } catch (const std::exception &e) {
            qDebug().noquote() << QStringLiteral("Error creating conversation in Firestore: ") + QString::fromUtf8(e.what());
        }
    }
    co_return id;
}

// Turns a failed write into false, so one failure doesn't stop updateChatHistory() from working
// through the rest of its queue.
QCoro::Task<bool> SchatBotController::_performAsyncStorageUpdate(QString conversationId, Json messageMap, QString uid) {
    try {
        auto writing = storageWrite(std::move(conversationId), std::move(messageMap), std::move(uid));
        co_await std::move(writing);
        qDebug().noquote() << "Storage update completed successfully";
        co_return true;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Async storage update failed: ") + QString::fromUtf8(e.what());
    }
    co_return false;
}

// The first caller for a key becomes its writer and drains the queue; later callers leave their
// message there and return at once. Nothing is stored when nobody is signed in.
QCoro::Task<> SchatBotController::updateChatHistory(chat_model::Message message) {
    const auto user = SignedInUser::current();
    if (!user || user->uid.isEmpty()) co_return;
    const QString uid = user->uid;
    QString key;
    try {
        QString id;
        if (conversationId && !conversationId->isEmpty()) {
            id = *conversationId;
        } else {
            auto starting = startNewConversation();
            id = co_await std::move(starting);
        }
        const Json map = storedMessageMap(message, id, uid, user->displayName);
        key = uid + u'_' + id;
        // No suspension lies between this check and setting the flag below, so two coroutines on
        // the same thread can't both become the writer.
        if (_userUpdateInProgress.value(key)) {
            // User, conversation and map are fixed here, so a later sign-out or a cleared
            // conversation doesn't change where the message goes.
            _pendingMessageQueue[key].append({uid, id, map});
            qDebug().noquote() << QStringLiteral("Update in progress for ") + key + QStringLiteral(", queuing message");
            co_return;
        }
        _userUpdateInProgress.insert(key, true);
        auto first = _performAsyncStorageUpdate(id, map, uid);
        co_await std::move(first);
        qDebug().noquote() << QStringLiteral("Chat message updated for ") + id;
        // Looked up again after each write, because more messages can be queued while this
        // coroutine is suspended.
        while (!_pendingMessageQueue.value(key).isEmpty()) {
            const Queued next = _pendingMessageQueue[key].takeFirst();
            qDebug().noquote() << QStringLiteral("Processing queued message for ") + key;
            auto writing = _performAsyncStorageUpdate(next.conversationId, next.messageMap, next.userId);
            co_await std::move(writing);
        }
        // Reached straight from the empty check with no suspension between, so no message can slip
        // in and be lost here.
        _pendingMessageQueue.remove(key);
        _userUpdateInProgress.remove(key);
    } catch (const std::exception &e) {
        // The key is still empty when the failure came earlier, such as while starting a
        // conversation; no flag was set then.
        if (!key.isEmpty()) _userUpdateInProgress.remove(key);
        qDebug().noquote() << QStringLiteral("Error updating chat history: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> SchatBotController::_saveMessageToStorage(chat_model::Message message) {
    try {
        // Built before the message is moved into updateChatHistory() below.
        const QString key = message.role + u'_' + message.time.value_or(QString());
        if (_savedMessageKeys.contains(key)) co_return;
        // Marked before the write, so a second save of the same message while it runs is dropped too.
        _savedMessageKeys.insert(key);
        auto writing = updateChatHistory(std::move(message));
        co_await std::move(writing);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Error saving message to storage: ") + QString::fromUtf8(e.what());
    }
}

void SchatBotController::_runPostResponseCallbacks() {
    qDebug().noquote() << QStringLiteral("🔄 Running ") + QString::number(postResponseCallbacks.size()) + QStringLiteral(" post-response callbacks");
    // Empties the list before running it, so each callback runs once, and one that registers
    // another adds it for the next send without disturbing this loop.
    const auto actions = std::exchange(postResponseCallbacks, {});
    for (const auto &action : actions) {
        qDebug().noquote() << "🔄 Executing callback: ";
        // Caught one by one, so a callback that throws doesn't keep the later ones from running.
        try {
            if (action) action();
        } catch (const std::exception &e) {
            qDebug().noquote() << QStringLiteral("❌ Error in callback: ") + QString::fromUtf8(e.what());
        }
    }
    qDebug().noquote() << "🔄 Callbacks cleared";
}

} // namespace qh
