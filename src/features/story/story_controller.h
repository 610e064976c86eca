/*
 * Presents one story thread to QML as read-only properties, next to coroutines for C++ callers and
 * plain invokables for the view. The getters read fields directly, and all but the constant row
 * model share one change signal, so a binding is as current as the last emission. The kind,
 * entity, starting thread and fresh flag are const, while the thread id in use and the ready flag
 * are separate fields that can change during the controller's life.
 */
#pragma once
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "features/story/story_beat_row.h"
#include "platform/models/keyed_list_model.h"
#include "services/story/story_service.h"

namespace qh::platform { class CancellationToken; }

namespace qh {

// The state of one story thread while its screen is open: the messages, the beat being
// written, the moves on offer, the last failure and the settings. One per screen; it keeps
// nothing itself (the thread store does) and every wait re-checks that it still exists.
class StoryController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the story screen")
    Q_PROPERTY(QObject *rows READ rowsObject CONSTANT)
    Q_PROPERTY(QString liveText READ liveText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool movesPending READ movesPending NOTIFY changed)
    Q_PROPERTY(QVariantList moves READ movesForView NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loadingOlder READ loadingOlder NOTIFY changed)
    Q_PROPERTY(bool hasOlder READ hasOlder NOTIFY changed)
    Q_PROPERTY(bool canAct READ canAct NOTIFY changed)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool lastLineFailed READ lastLineFailed NOTIFY changed)

public:
    // Static inline members, so this header holds the single definition that each including file
    // shares.
    static inline const QString NoAvatar = QStringLiteral("Pick an avatar first — stories are played as your avatar.");
    static inline const QString CouldNotContinue = QStringLiteral("The story could not continue.");
    static inline const QString CameBackEmpty = QStringLiteral("The story came back empty. Tap to try again.");
    static inline const QString Unreachable = QStringLiteral("Couldn't reach the story. Check your connection and try again.");
    static inline const QString Dropped = QStringLiteral("The connection dropped. Tap to try again.");
    static inline const QString StoppedMidSentence = QStringLiteral("The story stopped mid-sentence. Tap to try again.");

    // Counts are plain ints, but waits carry their unit in the type, so a number of seconds can't
    // be taken for milliseconds.
    static constexpr int RecoverLooks = 12;
    static constexpr std::chrono::seconds RecoverFirstWait{2};
    static constexpr std::chrono::seconds RecoverWait{5};
    static constexpr int InFlightRounds = 12;
    static constexpr std::chrono::seconds InFlightWait{5};

    // A missing thread is passed as nullopt; the screen converts its own empty id string to that.
    // The first four arguments have const fields, so showing another story takes a new controller.
    StoryController(std::optional<QString> initialConversationId, QString entityId, bool fresh, StoryKind kind,
                    QObject *parent = nullptr);
    ~StoryController() override;

    // Where the current avatar comes from (the signed-in person's pointer by default).
    using AvatarSource = std::function<QCoro::Task<std::optional<QString>>()>;
    // The source answers with an optional id, so having no avatar is an ordinary result that needs
    // no exception.
    void setAvatarSourceForTesting(AvatarSource source) { _avatarSource = std::move(source); }

    QCoro::Task<> open();
    Q_INVOKABLE void start();
    // Text and move are taken by value because a coroutine outlives the call: a reference to the
    // caller's string could dangle after the first suspension.
    QCoro::Task<> send(QString text, std::optional<StoryMove> move = std::nullopt);
    QCoro::Task<> retry(QString messageId);
    QCoro::Task<> letItUnfold();
    QCoro::Task<> loadOlder();
    QCoro::Task<> loadSettings();
    // The screen turns a false result into its save-failed notice.
    QCoro::Task<bool> updateSettings(StorySettings settings);
    // The screen calls this in its destructor, before QObject deletes the controller as its child,
    // so the object still exists for a while after being disposed.
    void dispose();

    // What the screen calls (started, not awaited).
    Q_INVOKABLE void sendText(const QString &text);
    Q_INVOKABLE void chooseMove(int index);
    Q_INVOKABLE void retryMessage(const QString &messageId);
    Q_INVOKABLE void unfold();
    Q_INVOKABLE void olderPage();
    Q_INVOKABLE void dismissError();
    // The notice's "Try again": the failure goes and the story unfolds.
    Q_INVOKABLE void tryAgain();

    StoryKind kind() const { return _kind; }
    const QString &entityId() const { return _entityId; }
    const QString &conversationId() const { return _conversationId; }
    bool ready() const { return _ready; }
    // Like the other getters that return references, this points into the controller; a caller
    // that suspends should copy the list first.
    const QList<StoryMessage> &messages() const { return _messages; }
    const QString &liveText() const { return _liveText; }
    bool busy() const { return _busy; }
    bool movesPending() const { return _movesPending; }
    const QList<StoryMove> &moves() const { return _moves; }
    const std::optional<QString> &error() const { return _error; }
    // QML gets a plain string, so no error reads as empty, and an error with empty text would look
    // the same.
    QString errorText() const { return _error.value_or(QString()); }
    bool loading() const { return _loading; }
    bool loadingOlder() const { return _loadingOlder; }
    bool hasOlder() const { return _hasOlder; }
    // False from construction, because _loading starts true; both flags must be down before the
    // person can act.
    bool canAct() const { return !_busy && !_loading; }
    bool isEmpty() const { return _messages.isEmpty(); }
    // The newest message is the person's own failed line (which carries its own retry).
    bool lastLineFailed() const {
        // The empty check comes first because last() needs an element. A failed line that is
        // followed by another message no longer counts.
        return !_messages.isEmpty() && _messages.last().isUser && _messages.last().status == StoryMessageStatus::Failed;
    }
    const StorySettings &settings() const { return _settings; }
    bool settingsSaved() const { return _settingsSaved; }
    QVariantList movesForView() const;
    // The model is a member, so its address stays the same for the controller's life and the
    // property can be CONSTANT. The controller keeps ownership.
    QObject *rowsObject() { return &_rows; }
    const platform::KeyedListModel<StoryBeatRow> &rows() const { return _rows; }

    // The merge of incoming messages into a list: same id first, then the first unclaimed
    // settled message of the same side and words, else appended; sorted by time (stable).
    static QList<StoryMessage> merged(const QList<StoryMessage> &local, const QList<StoryMessage> &incoming);
    static bool same(const StoryMessage &local, const StoryMessage &incoming);

signals:
    // One emission makes QML re-read every property bound to it, so fields that belong together
    // should be set before it goes out.
    void changed();

private:
    // The line is passed by value so the coroutine frame owns it across waits; the plain helpers
    // below can take references because they return before their caller goes on.
    QCoro::Task<> _runTurn(std::optional<StoryMessage> line);
    // The started flag is the caller's own variable, so a change made for one event is still there
    // for the next.
    void _onEvent(const std::optional<StoryMessage> &line, const Json &event, bool &started, std::optional<platform::Timestamp> since);
    void _fail(const std::optional<StoryMessage> &line, const QString &text);
    void _complete(const std::optional<StoryMessage> &line, const Json &event);
    QCoro::Task<bool> _recover(std::optional<StoryMessage> line);
    QCoro::Task<> _awaitInFlight(std::optional<platform::Timestamp> since);
    QCoro::Task<bool> _backfill(std::optional<platform::Timestamp> since);
    QCoro::Task<> _catchUp();
    void _merge(const QList<StoryMessage> &incoming);
    void _showMovesFromLast();
    void _markSettingsSaved();
    void _saveCache() const;
    void _remember(const QString &preview) const;
    std::optional<platform::Timestamp> _lastSettledTime() const;
    void _replace(const QString &id, const StoryMessage &with);
    void _setMessages(QList<StoryMessage> messages);
    void _publish();

    const StoryKind _kind;
    const QString _entityId;
    const std::optional<QString> _initialConversationId;
    const bool _fresh;
    AvatarSource _avatarSource;

    std::optional<QString> _avatarId;
    QString _conversationId;
    bool _ready = false;
    QList<StoryMessage> _messages;
    QString _liveText;
    bool _busy = false;
    bool _movesPending = false;
    QList<StoryMove> _moves;
    std::optional<QString> _error;
    bool _loading = true;
    bool _loadingOlder = false;
    StorySettings _settings;
    bool _hasOlder = false;
    bool _settingsSaved = false;
    bool _settingsPending = false;
    bool _disposed = false;
    // Shared ownership lets a running turn keep its token after this field is replaced. A
    // shared_ptr also works with the forward declaration above, since it stores its deleter when
    // it is created.
    std::shared_ptr<platform::CancellationToken> _turnCancel;
    platform::KeyedListModel<StoryBeatRow> _rows;
};

} // namespace qh
