#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <functional>
#include <memory>
#include <stdexcept>
#include <qcorotask.h>
#include "platform/json.h"
#include "platform/net/response.h"
#include "services/story/story_message.h"
#include "services/story/story_settings.h"

namespace qh::platform { class CancelSignal; }

namespace qh {

// The two kinds of story material; a scene is "scenario" on the wire and in the data.
enum class StoryKind { Character, Scenario };

// The path word of a kind: "character" or "scenario".
QString storyPathWord(StoryKind kind);

// The kind's text on the wire ("character" / "scenario") and the key of its entity id in
// old local chats and cloud thread documents ("characterId" / "scenarioId").
QString storyKindText(StoryKind kind);
QString storyEntityKey(StoryKind kind);

// A turn the server refused: "http_" + status, and the text shown to the player.
class StoryTurnError : public std::runtime_error {
public:
    StoryTurnError(QString code, QString detail)
        : std::runtime_error(code.toStdString()), _code(std::move(code)), _detail(std::move(detail)) {}
    const QString &code() const { return _code; }
    const QString &detail() const { return _detail; }

private:
    QString _code;
    QString _detail;
};

// The connection broke or its bytes were not UTF-8 (a time-out is platform::TimeoutError).
class StoryStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one turn sends. Without a line it is the opening beat or a beat the player lets unfold.
struct StoryTurnRequest {
    QString avatarId;
    std::optional<QString> chosenEnergy;
    QString conversationId;
    QString entityId;
    StoryKind kind = StoryKind::Character;
    std::optional<QString> message;
    std::optional<QString> messageId;
    std::optional<StorySettings> settings;

    // The keys in the server's order; optional ones absent, never null.
    Json body() const;
};

// A thread listed for a character or scene.
struct StoryThreadEntry {
    std::optional<platform::Timestamp> at;
    QString id;
    QString preview;
};

// A refused edit, upload or redraw: a message meant for the person, and the real people the
// server found in the text (empty unless that was the reason).
class StoryEditError : public std::runtime_error {
public:
    explicit StoryEditError(const QString &message, QStringList people = {})
        : std::runtime_error(message.toStdString()), _message(message), _people(std::move(people)) {}
    const QString &message() const { return _message; }
    const QStringList &people() const { return _people; }

private:
    QString _message;
    QStringList _people;
};

// The answer to a visibility change: accepted, refused with a message, or held back because
// the text names real people (then `people` lists them).
struct StoryVisibilityResult {
    bool ok = false;
    std::optional<QString> error;
    QStringList people;
};

// The product server's operations on one character or scene: who can play it, its fields and
// its picture. No state; every request carries the signed-in person's token.
class StoryService {
public:
    StoryService() = delete;

    static inline const QString VisibilityFailed = QStringLiteral("Could not change who can play it.");
    static inline const QString NamesRealPeople = QStringLiteral("This names real people from your life.");
    static inline const QString EditFailed = QStringLiteral("Your changes couldn't be saved. Try again.");
    static inline const QString StorageFull = QStringLiteral("Your storage is full. Upgrade or free some space to keep uploading.");
    static inline const QString UploadFailed = QStringLiteral("That picture could not be uploaded.");
    static inline const QString RedrawFailed = QStringLiteral("A new picture couldn't be started. Try again.");

    static constexpr std::chrono::seconds VisibilityTimeout{30};
    static constexpr std::chrono::seconds UploadTimeout{90};
    static constexpr std::chrono::seconds RedrawTimeout{60};

    // Never fails: a transport failure or an unreadable answer is `ok` false with VisibilityFailed.
    static QCoro::Task<StoryVisibilityResult> setVisibility(StoryKind kind, QString id, bool isPublic, bool confirmPeople = false);
    // Completes once the server took the edit; throws StoryEditError for a refusal and passes
    // transport errors on.
    static QCoro::Task<> updateEntity(StoryKind kind, QString id, bool confirmPeople, Json fields,
                                      std::optional<QString> pictureUrl = std::nullopt);
    // The stored picture's address. The storage reservation made first is released on every
    // road; a refused reservation sends nothing.
    static QCoro::Task<QString> uploadPicture(QString filePath);
    // Completes once the server started drawing a new picture.
    static QCoro::Task<> redrawPicture(StoryKind kind, QString id);

    // ---- Turns and settings ---------------------------------------------------------------
    static constexpr std::chrono::seconds TurnHeadTimeout{30};
    static constexpr std::chrono::seconds TurnIdleTimeout{75};
    static constexpr std::chrono::milliseconds TurnBusyRetry{1500};
    static constexpr int TurnRequests = 4;
    static inline const QString StillWriting = QStringLiteral("The last beat is still being written. Try again in a moment.");
    static inline const QString NotAvailable = QStringLiteral("This story isn't available to you.");
    static inline const QString Busy = QStringLiteral("The storyteller is busy. Try again in a moment.");
    static inline const QString CouldNotContinue = QStringLiteral("The story couldn't continue just now. Try again.");

    // Runs one turn: each event of the stream reaches onEvent as it arrives; reading stops
    // after "done" or "error" and the connection is dropped. A 409 is asked again (4 requests
    // 1.5 s apart). Fails with StoryTurnError for a refusal, platform::TimeoutError (30 s to
    // the head, 75 s between lines) or StoryStreamError; a fired cancel ends it quietly.
    static QCoro::Task<> turn(StoryTurnRequest request, std::function<void(const Json &)> onEvent,
                              std::shared_ptr<platform::CancelSignal> cancel = {});
    // The failure of a non-200 answer.
    static StoryTurnError turnError(int status, const QByteArray &body);
    // The event of one stream line, or null for every line that is not one.
    static Json turnEvent(const QString &line);
    // The settings the server now holds, or none.
    static QCoro::Task<std::optional<StorySettings>> saveSettings(QString conversationId, StorySettings settings);
    // The thread's settings from its cloud state document; the defaults on any failure.
    static QCoro::Task<StorySettings> loadSettings(QString conversationId);

    // ---- Thread store ----------------------------------------------------------------------
    static constexpr int CachedMessages = 150;
    static constexpr int IndexedThreads = 200;
    static constexpr int PreviewLength = 120;
    static constexpr std::chrono::seconds ThreadListTimeout{6};
    // The newest threads of one story read from the chat store and from the cloud each.
    static constexpr int ListedThreads = 50;

    // Cloud reads of the thread's Messages (oldest first); failures pass on.
    static QCoro::Task<QList<StoryMessage>> newest(QString conversationId, int limit = 30);
    static QCoro::Task<QList<StoryMessage>> newerThan(QString conversationId, platform::Timestamp time);
    static QCoro::Task<QList<StoryMessage>> olderThan(QString conversationId, platform::Timestamp time);
    // The player's line and the beat named by its "reply_id", or empty.
    static QCoro::Task<QList<StoryMessage>> answerTo(QString conversationId, QString messageId);

    struct CachedThread {
        bool hasOlder = false;
        QList<StoryMessage> messages;
    };
    static void writeCache(const QString &conversationId, const QList<StoryMessage> &messages, bool hasOlder);
    static std::optional<CachedThread> readCache(const QString &conversationId);
    static void rememberThread(const QString &conversationId, const QString &entityId, StoryKind kind, const QString &preview);
    static QCoro::Task<QList<StoryThreadEntry>> threadsFor(StoryKind kind, QString entityId);
    static QCoro::Task<std::optional<QString>> latestThreadFor(StoryKind kind, QString entityId);
    static QList<StoryMessage> legacyLocal(const QString &conversationId);
    static QString newConversationId();

    static QString _cacheKey(const QString &uid, const QString &conversationId);
    static QString _indexKey(const QString &uid);

    // The message of a refusal: "detail" as text, or the "message" of a "detail" object, or
    // the fallback.
    static QString detail(const QByteArray &body, const QString &fallback);
    // One multipart/form-data body with one file part; `boundary` is what the content type names.
    static QByteArray multipartFile(const QString &fieldName, const QString &fileName, const QByteArray &bytes,
                                    const QByteArray &boundary);
};

} // namespace qh
