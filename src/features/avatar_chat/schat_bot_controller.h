#pragma once
#include <QList>
#include <QObject>
#include <QSet>
#include <QHash>
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "core/analysis.h"
#include "core/chat/chat_model.h"
#include "platform/json.h"
#include "platform/registry/registry.h"

namespace qh {

// The avatar chat screen's registry controller: the open conversation, its messages, the busy
// flag, and the legacy chat's storage queue (one write at a time per person and conversation,
// the rest in arrival order).
class SchatBotController : public QObject, public platform::RegistryLifecycle {
    Q_OBJECT
public:
    static inline const QString DefaultFirstQuestion = QStringLiteral("How can I help you today?");

    // routeText: the opening route's argument when it was a whole text.
    explicit SchatBotController(std::optional<QString> routeText = std::nullopt, QObject *parent = nullptr);
    ~SchatBotController() override;

    // On registration: the first question (a text route argument is sent at once), then the
    // person's answers and journal and a warm current avatar, without waiting.
    void onInit() override;
    void onClose() override { _closed = true; }
    void initializeFirstQuestion();
    QCoro::Task<> _loadInitialChatData();
    QCoro::Task<QList<Json>> _fetchAndFormatPrefs(QString uid);
    // A user document's "prefs" as {question: answers} maps; items without answers are left out.
    static QList<Json> formatPrefs(const Json &userData);
    QCoro::Task<> _preloadAvatarProfile();
    // Sends the text through the legacy path unless it is blank.
    void sendMessage(const QString &text);

    QString firstQuestion;
    // Newest first.
    QList<Analysis> journalEntries;
    // One-entry maps: question → the person's answers.
    QList<Json> userPrefs;

    std::optional<QString> conversationId;
    // Oldest first.
    QList<chat_model::Message> messages;
    // One map per message: "content", "role", "time", "senderId".
    QList<Json> chatHistory;
    bool isLoading = false;

    // Forgets the open conversation: its id, its messages and which of them were stored.
    void clearConversationState();

    // The person's message, appended to `messages`.
    chat_model::Message addUserMessage(const QString &text);
    // The legacy send: stores the person's words and asks them to pick a character or scene;
    // no answer is produced, so the result is always empty. Never throws.
    QCoro::Task<std::optional<QString>> sendMessageWithResult(QString text);
    // A new legacy conversation, stored locally and in the person's "Conversations"; throws
    // std::runtime_error("User not logged in") when nobody is signed in.
    QCoro::Task<QString> startNewConversation();
    // Stores the message in the open (or a new) conversation; a write already running for the
    // same person and conversation takes it along after its own. Failures are logged.
    QCoro::Task<> updateChatHistory(chat_model::Message message);
    QCoro::Task<> _saveMessageToStorage(chat_model::Message message);
    QCoro::Task<bool> _performAsyncStorageUpdate(QString conversationId, Json messageMap, QString uid);
    // Runs and forgets the queued actions; a failing one does not stop the next.
    void _runPostResponseCallbacks();

    QList<std::function<void()>> postResponseCallbacks;
    // The current avatar's journal; by default the store's.
    using JournalRead = std::function<QCoro::Task<QList<Json>>()>;
    void setJournalReadForTesting(JournalRead read) { _journalRead = std::move(read); }
    // The storage write; tests put their own in.
    std::function<QCoro::Task<>(QString conversationId, Json messageMap, QString uid)> storageWrite;

    // The stored form of a legacy message.
    static Json storedMessageMap(const chat_model::Message &message, const QString &conversationId, const QString &uid,
                                 const std::optional<QString> &userDisplayName);

    const QSet<QString> &savedMessageKeys() const { return _savedMessageKeys; }
    void markMessageSaved(const QString &key) { _savedMessageKeys.insert(key); }

signals:
    void updated();

private:
    JournalRead _journalRead;
    struct Queued {
        QString userId;
        QString conversationId;
        Json messageMap;
    };
    // Process-wide: uid + "_" + conversation id → a write is running / the writes waiting.
    static QHash<QString, bool> _userUpdateInProgress;
    static QHash<QString, QList<Queued>> _pendingMessageQueue;

    // role + "_" + time of the messages already stored.
    QSet<QString> _savedMessageKeys;
    std::optional<QString> _routeText;
    bool _closed = false;
};

} // namespace qh
