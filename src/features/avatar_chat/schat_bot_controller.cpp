/*
 * Keeps the state of the assistant chat and stores its messages one at a time per conversation.
 * onInit sets the first question and starts two independent loads, the journal with the
 * preferences and the avatar profile. A sent text goes through sendMessageWithResult into
 * _saveMessageToStorage, which drops repeats, and on to updateChatHistory, which finds or starts
 * the conversation and writes through storageWrite. The progress flags and the queue are static,
 * so controllers writing to the same conversation share one line of writes.
 */
#include "features/avatar_chat/schat_bot_controller.h"

#include <QDateTime>
#include <QDebug>
#include <QPointer>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/document_reference.h"
#include "base/api/home_controller_port.h"
#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/document_snapshot.h"
#include "services/storage/storage_prefs.h"
#include "services/storage/conversation_cache.h"
#include "kit/controls/custom_toast.h"

namespace qh {

QHash<QString, bool> SchatBotController::_userUpdateInProgress;
QHash<QString, QList<SchatBotController::Queued>> SchatBotController::_pendingMessageQueue;

namespace {

// A plain local time prints without its zone. Converting it to a fixed offset keeps the moment and
// makes the text end in, say, "+02:00".
QString nowLocalIso() { return QDateTime::currentDateTime().toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc()).toString(Qt::ISODateWithMs); }

QString nextMessageId() {
    static std::atomic<quint64> counter{0};
    // The counter keeps ids made within one millisecond apart; the first id of the process ends in
    // "_1".
    return QStringLiteral("local_") + QString::number(QDateTime::currentMSecsSinceEpoch()) + u'_' + QString::number(++counter);
}

} // namespace

SchatBotController::SchatBotController(std::optional<QString> routeText, QObject *parent)
    : QObject(parent), _routeText(std::move(routeText)) {
    // The default write goes to the preference store. As a member function object it can be
    // replaced before the first message is saved.
    storageWrite = [](QString conversationId, Json messageMap, QString uid) {
        return StoragePrefs::addMessageToConversation(std::move(conversationId), std::move(messageMap), std::move(uid));
    };
}
SchatBotController::~SchatBotController() = default;

void SchatBotController::onInit() {
    initializeFirstQuestion();
    // Neither load is awaited, so onInit returns while they may still run and their order of
    // finishing is open.
    platform::fireAndForget(_loadInitialChatData(), QStringLiteral("chat controller data"));
    platform::fireAndForget(_preloadAvatarProfile(), QStringLiteral("chat controller avatar"));
}

void SchatBotController::initializeFirstQuestion() {
    try {
        if (_routeText) {
            // A text from the route is both shown as the first question and sent. The default
            // question below is only shown.
            firstQuestion = *_routeText;
            sendMessage(*_routeText);
            return;
        }
    } catch (...) {
        qDebug().noquote() << "Error initializing first question: " + platform::errorText(std::current_exception());
    }
    firstQuestion = DefaultFirstQuestion;
}

void SchatBotController::sendMessage(const QString &text) {
    if (text.trimmed().isEmpty()) return;
    // The lambda captures nothing and takes its values as parameters, because parameters are
    // copied into the coroutine's frame. Captures would live in the closure, which is gone once
    // this statement ends, while the coroutine may still be suspended.
    platform::fireAndForget(
        [](QPointer<SchatBotController> self, QString words) -> QCoro::Task<> {
            if (!self) co_return;
            auto sending = self->sendMessageWithResult(std::move(words));
            co_await std::move(sending);
        }(this, text),
        QStringLiteral("chat controller send"));
}

QCoro::Task<> SchatBotController::_loadInitialChatData() {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return;
    QPointer<SchatBotController> self(this);
    isLoading = true;
    emit updated();
    QList<Json> prefs;
    QList<Analysis> entries;
    bool failed = false;
    try {
        // This helper handles its own failures and gives an empty list, so a failed read of the
        // preferences does not stop the journal from loading.
        auto fetching = _fetchAndFormatPrefs(uid);
        prefs = co_await std::move(fetching);
        if (!self) co_return;
        auto reading = _journalRead ? _journalRead() : StoragePrefs::readJournalByAvatar();
        const QList<Json> stored = co_await std::move(reading);
        for (const Json &entry : stored) {
            try {
                entries << Analysis::fromJson(entry);
            } catch (const std::exception &) {
                // Not a journal entry: left out.
            }
        }
        // Newest first, undated entries last in their stored order.
        std::stable_sort(entries.begin(), entries.end(), [](const Analysis &a, const Analysis &b) {
            if (!a.date || !b.date) return a.date.has_value() && !b.date.has_value();
            return b.date->instant() < a.date->instant();
        });
    } catch (...) {
        failed = true;
    }
    if (!self) co_return;
    // A controller taken out of the registry meanwhile keeps nothing of the load.
    if (!_closed) {
        // After a failure both lists are emptied, even if the preferences had arrived, so the two
        // never come from a half-finished load.
        userPrefs = failed ? QList<Json>{} : prefs;
        journalEntries = failed ? QList<Analysis>{} : entries;
    }
    isLoading = false;
    emit updated();
}

// Gives one {question: answers} map for each complete item: "selected" texts "a" and "b" under
// question "Q" become {"Q": "a, b"}. Incomplete items are left out, so a position in the result
// does not tell the questionnaire position.
QList<Json> SchatBotController::formatPrefs(const Json &userData) {
    QList<Json> out;
    const auto prefs = userData.is_object() ? userData.find("prefs") : userData.end();
    if (!userData.is_object() || prefs == userData.end()) {
        qDebug().noquote() << "User prefs not found or empty.";
        return out;
    }
    try {
        // The throw goes to the handler below, which logs it, and the caller gets an empty list.
        if (!prefs->is_array()) throw std::runtime_error("prefs is not a list");
        for (const Json &item : *prefs) {
            if (!item.is_object()) continue;
            QStringList answers;
            std::string questionKey;
            QString question;
            for (auto it = item.begin(); it != item.end(); ++it) {
                const std::string &key = it.key();
                if (key.starts_with("selected") && it->is_string() && !it->get<std::string>().empty())
                    answers << QString::fromStdString(it->get<std::string>());
                // Only the first "question…" key with a text value is used; its key is remembered
                // to mark that one was found, even if the text is empty.
                if (questionKey.empty() && key.starts_with("question") && it->is_string()) {
                    questionKey = key;
                    question = QString::fromStdString(it->get<std::string>());
                }
            }
            if (answers.isEmpty() || questionKey.empty() || question.isEmpty()) continue;
            out << Json{{question.toStdString(), answers.join(QStringLiteral(", ")).toStdString()}};
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error in _fetchAndFormatPrefs: " + QString::fromUtf8(e.what());
    }
    return out;
}

// The uid is taken by value so that it stays valid across the await.
QCoro::Task<QList<Json>> SchatBotController::_fetchAndFormatPrefs(QString uid) {
    try {
        platform::cloud::CloudDb *db = AppCloud::db();
        if (!db) throw std::runtime_error("no cloud database");
        auto reading = db->doc(QStringLiteral("users/") + uid).get();
        const platform::cloud::DocumentSnapshot user = co_await std::move(reading);
        if (!user.exists()) {
            qDebug().noquote() << "User prefs not found or empty.";
            co_return QList<Json>{};
        }
        co_return formatPrefs(platform::cloud::toJson(user.data()));
    } catch (...) {
        qDebug().noquote() << "Error in _fetchAndFormatPrefs: " + platform::errorText(std::current_exception());
    }
    co_return QList<Json>{};
}

QCoro::Task<> SchatBotController::_preloadAvatarProfile() {
    try {
        // The home controller lives above this screen; it is reached through its port, and
        // with none registered there is no cache to warm.
        std::shared_ptr<HomeControllerPort> home = platform::Registry::instance().tryFind<HomeControllerPort>();
        if (!home) {
            qDebug().noquote() << "[SchatBotController] No home controller to preload the avatar profile";
            co_return;
        }
        // The shared pointer in this frame keeps the home controller alive during the await. The
        // avatar itself is used only to choose the log line.
        auto loading = home->getCurrentAvatar(true);
        const std::optional<Json> avatar = co_await std::move(loading);
        qDebug().noquote() << (avatar ? QStringLiteral("[SchatBotController] Avatar profile preloaded")
                                      : QStringLiteral("[SchatBotController] No current avatar to preload"));
    } catch (...) {
        qDebug().noquote() << "[SchatBotController] Error preloading avatar profile: " + platform::errorText(std::current_exception());
    }
}

void SchatBotController::clearConversationState() {
    qDebug().noquote() << "🧹 [CLEAR STATE] Clearing all conversation state silently";
    // Without an id the next saved message starts a new conversation. Writes already queued are
    // not touched, as they carry their own conversation id.
    conversationId.reset();
    messages.clear();
    chatHistory.clear();
    // Forgetting the keys lets a message with the same role and time be saved again.
    _savedMessageKeys.clear();
    emit updated();
    qDebug().noquote() << "🧹 [CLEAR STATE] All state cleared";
}

// Only shows the message: it joins the messages list, but neither chatHistory nor the store gets
// it from here.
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

// Records the text and tells the person why no reply comes. Each path returns no value, so a
// caller must not wait for an answer text.
QCoro::Task<std::optional<QString>> SchatBotController::sendMessageWithResult(QString text) {
    if (text.trimmed().isEmpty()) co_return std::nullopt;
    chat_model::Message m;
    m.content = text;
    m.role = QStringLiteral("user");
    m.senderId = QStringLiteral("user");
    m.time = nowLocalIso();
    isLoading = true;
    Json entry = Json::object();
    entry["content"] = text.toStdString();
    entry["role"] = "user";
    entry["time"] = m.time->toStdString();
    entry["senderId"] = "user";
    chatHistory.append(entry);
    // Not awaited, so the notice and the callbacks below do not depend on the write having
    // finished. The message is passed by value and outlives this call.
    platform::fireAndForget(_saveMessageToStorage(m), QStringLiteral("chat storage"));
    if (!SignedInUser::uid().isEmpty()) {
        showBottomSnackbar(QStringLiteral("Please select a character or scene to chat with."), QStringLiteral("No Chat Selected"),
                           QColor::fromRgba(0x99FF9800), std::chrono::seconds(3));
    } else {
        showBottomSnackbar(QStringLiteral("Something went wrong. Please try again."), QStringLiteral("Connection Issue"),
                           QColor::fromRgba(0x99F44336), std::chrono::seconds(3));
        qDebug().noquote() << "Error in sendMessageWithResult: User not logged in";
    }
    // The callbacks run while isLoading is still true; it is reset and announced only after they
    // have all returned.
    _runPostResponseCallbacks();
    isLoading = false;
    emit updated();
    co_return std::nullopt;
}

Json SchatBotController::storedMessageMap(const chat_model::Message &message, const QString &conversationId, const QString &uid,
                                          const std::optional<QString> &userDisplayName) {
    Json map = Json::object();
    map["content"] = message.content.toStdString();
    map["role"] = message.role.toStdString();
    map["time"] = message.time ? Json(message.time->toStdString()) : Json();
    map["conversationId"] = conversationId.toStdString();
    const bool user = message.role == QLatin1String("user");
    const bool assistant = message.role == QLatin1String("assistant");
    // A user message carries the uid, an assistant message the word "assistant", and any other
    // role null.
    map["sender_id"] = assistant ? Json("assistant") : user ? Json(uid.toStdString()) : Json();
    // For a user "u1" with no display name, or an empty one, the name stored is "You". Every role
    // other than user is stored as "Assistant".
    map["sender_display_name"] = user ? (userDisplayName && !userDisplayName->isEmpty() ? userDisplayName->toStdString() : std::string("You"))
                                      : std::string("Assistant");
    return map;
}

QCoro::Task<QString> SchatBotController::startNewConversation() {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) throw std::runtime_error("User not logged in");
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Set before the cloud write is awaited, so a message saved meanwhile joins this conversation
    // and does not start a second one.
    conversationId = id;
    ConversationCache &cache = ConversationCache::instance();
    if (!cache.read(uid, id)) {
        const std::string now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
        // The local copy is put in place before the cloud is tried, so the conversation exists on
        // the device even if that write fails. Both get the same lastUpdated text.
        cache.put(uid, id,
                  Json{{"conversationId", id.toStdString()}, {"messages", Json::array()}, {"lastUpdated", now}, {"title", "New Chat"},
                       {"type", "chat"}});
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
            // A cloud failure is only logged; the id is still valid and is returned below.
            qDebug().noquote() << QStringLiteral("Error creating conversation in Firestore: ") + QString::fromUtf8(e.what());
        }
    }
    co_return id;
}

// Turns a failed write into false. Standard exceptions do not leave it, so one failed message does
// not stop updateChatHistory from writing those queued behind it.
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

// The first call for a conversation becomes its writer and also writes what others queue
// meanwhile. If B and C arrive while A is being written, A's call stores B and then C.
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
        // Between this test and setting the flag below there is no await, so two calls on one
        // thread cannot both become the writer.
        if (_userUpdateInProgress.value(key)) {
            _pendingMessageQueue[key].append({uid, id, map});
            qDebug().noquote() << QStringLiteral("Update in progress for ") + key + QStringLiteral(", queuing message");
            // For a queued message the task ends here, so its completion means accepted, not
            // stored.
            co_return;
        }
        _userUpdateInProgress.insert(key, true);
        auto first = _performAsyncStorageUpdate(id, map, uid);
        co_await std::move(first);
        qDebug().noquote() << QStringLiteral("Chat message updated for ") + id;
        // The queue is looked up anew on each turn, because messages may join it while a write is
        // awaited. Taking from the front keeps their order.
        while (!_pendingMessageQueue.value(key).isEmpty()) {
            const Queued next = _pendingMessageQueue[key].takeFirst();
            qDebug().noquote() << QStringLiteral("Processing queued message for ") + key;
            auto writing = _performAsyncStorageUpdate(next.conversationId, next.messageMap, next.userId);
            co_await std::move(writing);
        }
        // No await lies between finding the queue empty and clearing the flag, so no message can
        // slip in unnoticed.
        _pendingMessageQueue.remove(key);
        _userUpdateInProgress.remove(key);
    } catch (const std::exception &e) {
        // Without this the conversation would stay marked as busy and later messages would only
        // queue. An empty key means the failure came before the conversation was known, with no
        // flag to clear.
        if (!key.isEmpty()) _userUpdateInProgress.remove(key);
        qDebug().noquote() << QStringLiteral("Error updating chat history: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> SchatBotController::_saveMessageToStorage(chat_model::Message message) {
    try {
        // Role and time text together identify a message; its content and id play no part.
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
    // The list is emptied before the callbacks run, so one that registers another adds it to the
    // next round and cannot disturb this loop.
    const auto actions = std::exchange(postResponseCallbacks, {});
    for (const auto &action : actions) {
        qDebug().noquote() << "🔄 Executing callback: ";
        // Caught per callback, so a failing one does not keep the rest from running.
        try {
            if (action) action();
        } catch (const std::exception &e) {
            qDebug().noquote() << QStringLiteral("❌ Error in callback: ") + QString::fromUtf8(e.what());
        }
    }
    qDebug().noquote() << "🔄 Callbacks cleared";
}

} // namespace qh
