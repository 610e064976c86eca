#pragma once
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "features/inbox/inbox_cache.h"
#include "features/inbox/inbox_card.h"
#include "features/inbox/inbox_entry.h"
#include "features/inbox/inbox_row.h"
#include "platform/async/subscription.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/time/timestamp.h"
#include "services/avatar/avatar_recommendation_service.h"
#include "services/storage/conversation_cache.h"

namespace qh {

class AvatarConversationWatch;

// The messages inbox's state: the person's avatar and story conversations built from the
// local conversation cache, kept live by two cloud listeners, with their metadata, unread
// counts, opening and deletion. Lives exactly as long as the LogView screen.
class LogViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qh::InboxListModel *model READ model CONSTANT)
    Q_PROPERTY(bool showLoading READ showLoading NOTIFY changed)
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY changed)
    Q_PROPERTY(bool showLoadMore READ showLoadMore NOTIFY changed)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY changed)
    Q_PROPERTY(bool filterBarShown READ filterBarShown NOTIFY changed)
    Q_PROPERTY(bool filterByCurrentAvatar READ filterByCurrentAvatar NOTIFY changed)
    Q_PROPERTY(QString avatarChipLabel READ avatarChipLabel NOTIFY changed)
    Q_PROPERTY(QString snack READ snack NOTIFY snackChanged)
    Q_PROPERTY(bool snackIsError READ snackIsError NOTIFY snackChanged)
    Q_PROPERTY(bool mismatchShown READ mismatchShown NOTIFY mismatchShownChanged)
    // "New message": other people's avatars to start a conversation with ({id, name, imageUrl,
    // description, userId} each), and whether they are being looked up.
    Q_PROPERTY(QVariantList people READ people NOTIFY peopleChanged)
    Q_PROPERTY(bool peopleLoading READ peopleLoading NOTIFY peopleChanged)
    Q_PROPERTY(QString peopleNote READ peopleNote NOTIFY peopleChanged)
public:
    static inline const QString DeleteFailed = QStringLiteral("Could not delete the chat. Try again.");
    static inline const QString SwitchFailed = QStringLiteral("Failed to switch avatar. Please try again.");
    static constexpr int PageStep = 10;
    static constexpr int ListenerLimit = 100;
    static constexpr int DeleteBatch = 400;
    // Rows made before the first paint, and per later turn of the event loop for the rest.
    static constexpr int FirstRows = 60;
    static constexpr int TailRows = 400;

    struct CurrentAvatar {
        QString id;
        QString name;
        QString imageUrl;
        QString userId;
    };

    explicit LogViewState(QObject *parent = nullptr);
    ~LogViewState() override;

    InboxListModel *model() const { return _model; }
    bool showLoading() const { return chatHistory.isEmpty() && (loadingNotifier || isInitialLoad); }
    bool showEmpty() const { return chatHistory.isEmpty() && !loadingNotifier && !isInitialLoad; }
    bool showLoadMore() const;
    bool isLoadingMore() const { return _isLoadingMore; }
    bool filterBarShown() const;
    bool filterByCurrentAvatar() const { return _filterByCurrentAvatar; }
    QString avatarChipLabel() const;
    QString snack() const { return _snack; }
    // The failed avatar switch shows on dark red.
    bool snackIsError() const { return _snack == SwitchFailed; }
    bool mismatchShown() const { return _mismatchShown; }

    // The screen's start: the first load and both listeners.
    Q_INVOKABLE void start();
    // Pull-to-refresh: a forced sync.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void setFilter(bool currentAvatarOnly);
    // A card's tap: the avatar chat or the story, by the card's kind.
    Q_INVOKABLE void open(const QString &conversationId);
    Q_INVOKABLE QString actionsTitle(const QString &conversationId) const;
    // "Switch & Open Chat" of the avatar-mismatch dialog: the conversation's avatar (the id the
    // dialog was given, as the record may go while it is open) becomes current, then its chat
    // opens; a failure closes the dialog and says so in the snack.
    Q_INVOKABLE void switchAndOpen(const QString &conversationId, const QString &avatarId, const QString &otherName);
    // "Cancel" or a tap outside the avatar-mismatch dialog; a switch already running goes on
    // without it and, when it fails, says nothing.
    Q_INVOKABLE void closeMismatch();
    // "Delete chat" confirmed.
    Q_INVOKABLE void deleteChat(const QString &conversationId);
    // "New message": looks up avatars of other people for the current avatar.
    Q_INVOKABLE void findPeople();
    // A person picked in the "New message" list: their avatar's chat opens.
    Q_INVOKABLE void messagePerson(int index);
    QVariantList people() const;
    bool peopleLoading() const { return _peopleLoading; }
    QString peopleNote() const;
    QCoro::Task<> _findPeople();
    static constexpr int PeopleLimit = 30;
    // Coming back to the application (it became active again while the screen is shown).
    void resumed();
    // Asks the home controller for the showcase entries again, after the next frame.
    void _initializeEntries();
    // Both cloud listeners run (the first load's chain has finished).
    bool listening() const { return _allConversationsSubscription && _avatarConversationsSubscription; }
    // Stops both listeners; later answers change nothing on screen.
    Q_INVOKABLE void dispose();

    // ---- the model (read by the screen and the tests)
    QList<InboxEntry> chatHistory;
    QHash<QString, QVariantMap> conversationMetadata;
    QHash<QString, int> unreadByConversation;
    QHash<QString, int> messageCountByConversation;
    QHash<QString, QString> previewByConversation;
    QHash<QString, platform::Timestamp> lastActivityByConversation;
    QSet<QString> knownAvatarConversationIds;
    QHash<QString, bool> characterExistsCache;
    QHash<QString, bool> scenarioExistsCache;
    QHash<QString, QString> characterImageCache;
    QHash<QString, QString> scenarioImageCache;
    std::optional<CurrentAvatar> currentUserAvatar;
    bool loadingNotifier = false;
    bool isInitialLoad = true;
    bool isLoadingChatHistory = false;
    int visibleCount = PageStep;

    // ---- loading
    QCoro::Task<> loadChatHistory(bool forceSync = false);
    QCoro::Task<> _backgroundSyncChatHistory(QString uid, bool forceSync = false);
    QCoro::Task<> _loadCachedChatHistoryImmediately(QString uid, bool updateOnly, bool skipRemoteValidation = false);
    QCoro::Task<> _initializeDataLoading();

    // ---- listeners
    void _startAllConversationsListener();
    void _handleAllConversationsSnapshot(const platform::cloud::QuerySnapshot &snapshot);
    void _startAvatarConversationsListener();
    QCoro::Task<> _handleAvatarConversationsSnapshot(platform::cloud::QuerySnapshot snapshot, QString uid);
    QCoro::Task<std::optional<platform::cloud::QuerySnapshot>> _latestConversationsSnapshot();

    // ---- metadata, counts, deletion
    QCoro::Task<> _loadConversationMetadata(QString conversationId, QString uid);
    QCoro::Task<> _preloadConversationMetadata();
    void _loadImageCaches();
    QCoro::Task<> _loadCurrentUserAvatar();
    QCoro::Task<> _loadUnreadCounts();
    QCoro::Task<> _resetUnreadCount(QString conversationId);
    QCoro::Task<> _deleteConversation(QString conversationId);
    QCoro::Task<bool> _doesCharacterExist(QString id);
    QCoro::Task<bool> _doesScenarioExist(QString id);

    // ---- screen
    // The visible entries in list order, the first `limit` of them when it is not negative.
    QList<InboxEntry> _visibleChats(qsizetype limit = -1) const;
    bool _isAvatarChatForCurrentAvatar(const QVariantMap &record) const;
    // The arguments of the avatar chat for a card of the avatar kind.
    QVariantMap _avatarChatArguments(const QString &conversationId, const InboxCard::View &card) const;
    // The same after the avatar switch of the mismatch dialog, which showed otherName.
    QVariantMap _switchedChatArguments(const QString &conversationId, const QString &otherName) const;
    static QVariantMap _avatarChatBase(const QString &conversationId);
    QCoro::Task<> _open(QString conversationId);
    // Throws std::runtime_error with the cause when the avatar cannot be made current.
    // The dialog's opening, when given, is closed before the chat opens if it is still shown.
    QCoro::Task<> _switchToAvatarAndNavigate(QString avatarId, QString conversationId, QString otherName, int opening = 0);
    // Puts the tables on screen.
    void rebuild();

signals:
    void changed();
    void snackChanged();
    void firstSnapshot();
    // The card was held as another of the person's avatars (the screen asks before switching).
    void avatarMismatch(const QString &conversationId, const QString &avatarId, const QString &avatarName, const QString &avatarImageUrl,
                        const QString &otherName);
    void mismatchShownChanged();
    void peopleChanged();

private:
    QCoro::Task<bool> _doesExist(QString collection, QString id, QHash<QString, bool> *cache);
    QCoro::Task<> _loadMoreDone();
    bool isAvatarConversation(const QString &conversationId) const;
    // The rest of a large cache is listed a chunk per turn after the first page.
    int _walkHistory(int rows);
    void _scheduleHistoryTail();
    // Lists what is left at once: for the code that needs every cached conversation.
    void _finishHistory();
    // A reload compares its rows with the list on screen a chunk per turn; the first chunk that
    // differs puts the reload's rows on screen, and the rest of its walk lists as a first load's.
    void _compareReload(int rows);
    void _scheduleReloadTail();
    void _adoptReload();
    qsizetype _visibleCountUpTo(qsizetype limit) const;
    void showSnack(const QString &text);
    void setMismatchShown(bool shown);

    InboxListModel *_model;
    bool _isLoadingMore = false;
    bool _filterByCurrentAvatar = false;
    bool _started = false;
    bool _disposed = false;
    bool _skipFirstAllConversationsSnapshot = true;
    bool _skipFirstAvatarSnapshot = true;
    std::optional<platform::Subscription> _allConversationsSubscription;
    std::unique_ptr<AvatarConversationWatch> _avatarConversationsSubscription;
    std::optional<platform::cloud::QuerySnapshot> _lastConversationsSnapshot;
    std::unique_ptr<InboxCache::Walk> _historyWalk;
    int _historyWalkRun = 0;
    // A reload whose rows so far match the list on screen, and those rows.
    std::unique_ptr<InboxCache::Walk> _reloadWalk;
    QList<InboxEntry> _reloadRows;
    // Where every story of the cache had an answer: the store's write mark then, the person,
    // the store, and how many answers were kept (fewer means they were dropped since).
    struct StoriesAnswered {
        std::int64_t mark = 0;
        QString uid, store;
        qsizetype characters = 0, scenarios = 0;
    };
    std::optional<StoriesAnswered> _storiesAnswered;
    // What a walk of the store read and wrote, so that a reload can tell nothing it would read
    // or write again has changed since: the store's stamp, and the lists the walk wrote, held
    // shared with the screen's own, so that any other change to them (a listener's order, a
    // deletion, a card's record, an existence answer) parts them.
    struct WalkedState {
        QString uid;
        ConversationCache::Stamp stamp;
        bool validated = false;
        QList<InboxEntry> rows;
        QHash<QString, QVariantMap> metadata;
        QHash<QString, bool> characters, scenarios;
    };
    // The walk under way, while nothing but it changed what it writes.
    std::optional<WalkedState> _walkState;
    // The last walk that reached the end of the store untouched.
    std::optional<WalkedState> _walkedState;
    bool _untouchedSince(const WalkedState &state) const;
    void _holdWalked(WalkedState &state);
    void _beginWalk(const QString &uid, bool validated);
    // One step of the walk under way; `step` may change the list and the metadata.
    template <typename Step> void _walkStep(Step step) {
        const bool untouched = _walkState && _untouchedSince(*_walkState);
        // Released first, so that the step's own changes copy nothing.
        if (_walkState) *_walkState = WalkedState{_walkState->uid, _walkState->stamp, _walkState->validated, {}, {}, {}, {}};
        step();
        if (untouched) _holdWalked(*_walkState);
        else _walkState.reset();
    }
    void _endWalk();
    QString _snack;
    bool _mismatchShown = false;
    // Which opening of the dialog is on screen, so a switch closes only the one it came from.
    int _mismatchOpening = 0;
    QList<RecommendedAvatar> _people;
    bool _peopleLoading = false;
    bool _peopleAsked = false;
};

} // namespace qh
