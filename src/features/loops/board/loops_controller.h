#pragma once
#include <QHash>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <qcorotask.h>
#include "services/loops/model/board.h"
#include "services/loops/model/activity_snapshot.h"
#include "services/loops/model/approval_cards.h"
#include "services/loops/model/board_column.h"
#include "services/loops/model/board_filter.h"
#include "services/requests/action_required_item.h"
#include "services/requests/request_model.h"
#include <stdexcept>
#include "platform/async/subscription.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include "platform/time/timestamp.h"
#include "services/agent/runs/agent_runs_watcher.h"
#include "services/loops/loops_repository.h"
#include "features/loops/board/live_run_stop.h"
#include <QSet>

namespace qh {

class Loop;
using LoopPtr = std::shared_ptr<const Loop>;

// A card action the card's state does not allow; the card shows the message.
class CardStateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString message() const { return QString::fromStdString(what()); }
};

// The activity board's controller: its boards and columns, the stored cards while a view
// shows the board, the snapshot the views read, and the card actions. Approvals come from the
// agent chat's listeners; post drafts and computer asks are not fed from their streams yet, so
// the board shows none of them.
class LoopsController : public QObject, public platform::RegistryLifecycle {
    Q_OBJECT
public:
    explicit LoopsController(QObject *parent = nullptr);
    ~LoopsController() override;

    // Registry start-up: the main board's columns, and this install's capabilities once known.
    void onInit() override;
    // Registry shut-down: every timer and feed ends.
    void onClose() override;

    // ---- boards and columns ----
    static constexpr std::chrono::seconds boardIdleStop{30};

    const QList<LoopPtr> &loops() const { return _loops; }
    const QList<BoardColumn> &allColumns() const { return _allColumns; }
    const QList<Board> &boards() const { return _boards; }
    QString activeBoardId() const { return _activeBoardId; }
    // The board with the active id, else the main board.
    Board activeBoard() const;
    // The active board's columns by order.
    QList<BoardColumn> columns() const;

    // Each completes once stored; the lists change when the store delivers them.
    QCoro::Task<> addColumn(QString title);
    QCoro::Task<> moveColumn(int from, int to);
    QCoro::Task<> moveColumnTo(QString columnId, QString targetId);
    QCoro::Task<> renameColumn(BoardColumn column, QString title);
    // Only custom columns; their cards leave the column.
    QCoro::Task<> deleteColumn(BoardColumn column);
    // The new board, with its starter columns, becomes the active one.
    QCoro::Task<> addBoard(QString title);
    QCoro::Task<> renameBoard(Board board, QString title);
    QString switchBoard(const QString &boardId);
    QCoro::Task<> deleteBoard(Board board);

    // A view showing the board starts and stops using it; the listeners stop 30 s after the last.
    void retainBoard();
    void releaseBoard();
    bool boardListenersRunning() const { return _boardRunning; }

    // ---- the snapshot ----
    // Rebuilt only when something it reads changed, or the minute did; cards are merged again
    // only after a change of the card sources.
    std::shared_ptr<const ActivitySnapshot> snapshot() const;
    QList<LoopPtr> cards() const;
    QList<LoopPtr> visible() const;
    QList<LoopPtr> archived() const;
    QList<LoopPtr> done() const;
    QList<LoopPtr> proposals() const;
    QHash<QString, QList<LoopPtr>> board() const;
    QStringList agentsWithWork() const;
    bool isEmpty() const;
    bool suggestionsLead(const QList<LoopPtr> &list) const;
    // Some stored open card's run is queued or waits for a computer.
    bool hasQueuedWork() const;

    const BoardFilter &filter() const { return _filter; }
    void setFilter(BoardFilter filter);
    // The page's segment: "all" (Open), "done" or "archived"; it outlives the page.
    QString tab() const { return _tab; }
    void setTab(const QString &tab);
    const QList<ApprovalEvent> &approvals() const { return _approvals; }
    // The pending action-required items, in the chat's order.
    const QList<ActionRequiredItem> &approvalItems() const { return _approvalItems; }
    void setApprovals(QList<ActionRequiredItem> items);
    // The chat's live pending list, when a chat holds one (none before it has loaded); the chat
    // sets this and feeds every change through setApprovals.
    using LiveApprovals = std::function<std::optional<QList<ActionRequiredItem>>()>;
    static LiveApprovals &liveApprovals();
    const Json &postDrafts() const { return _postDrafts; }
    // Draft id -> post draft map.
    void setPostDrafts(Json drafts);
    // How far back the loaded card pages reach; none while the live page holds everything.
    // Older pages are not loaded here yet, so it is none until they are.
    // How far back the loaded card pages reach: the page cursor's "updated_at" while older
    // pages are still to be had; none otherwise.
    std::optional<platform::Timestamp> historyFloor() const;
    void _setHistoryFloor(std::optional<platform::Timestamp> floor) { _historyFloor = floor; }
    // Test seam: the stored cards as if the live page had delivered them.
    void _setLoops(QList<LoopPtr> cards);

    // ---- pages of stored cards ----
    static constexpr std::chrono::seconds offlineAfter{3};
    // No page has arrived since the start or the last retry.
    bool loading() const { return _loading; }
    QString loadError() const { return _loadError; }
    // The cards shown have come from the local cache for 3 s or more.
    bool offline() const { return _offline; }
    bool hasOlder() const { return _hasOlder; }
    bool loadingOlder() const { return _loadingOlder; }
    QString olderNote() const { return _olderNote; }
    // Takes in a page of the live card view and publishes it.
    void receiveView(const LoopsView &view);
    void retryLoad();
    // Fetches the next older page after the live window's last card.
    QCoro::Task<> loadOlder();
    // Test seam: how an older page is fetched (the repository by default).
    std::function<QCoro::Task<LoopsView>(platform::cloud::DocumentSnapshot)> fetchOlderPageForTesting;

    // ---- computer asks ----
    struct SplitAsks {
        // Card id -> the ask its run raised (a later ask for a card replaces an earlier one).
        QHash<QString, RequestModel> byCard;
        // Asks of no card: untimed first by id descending, then newest first.
        QList<RequestModel> loose;
    };
    // The pending asks of the person's computers (raw ask records) that are still open at now.
    static SplitAsks splitAsks(const QList<Json> &records, const QDateTime &now);
    // One synthesized card ("ar_device_" + id) per ask that has not lapsed at now.
    static QList<LoopPtr> askCards(const QList<RequestModel> &asks, const QDateTime &now);
    // The asks the board shows: a card's ask marks its run ("computer_ask"), a loose one is a card.
    void setComputerAsks(SplitAsks asks);
    // Marks the card's run with the ask it raised, so the card reads as waiting on the person's
    // answer to it rather than as still working.
    static void markAsked(Loop &card, const RequestModel &ask);
    const SplitAsks &computerAsks() const { return _asks; }

    // ---- card actions (a synthesized card is never written; each completes once stored) ----
    static bool _writable(const Loop &card);
    // The assignee directory's readings when one is registered.
    static QString _directoryStamp();
    static BoardFilter::CanonicalOf canonicalOf();
    static BoardFilter::IsAvatarOf isAvatarOf();
    QCoro::Task<> snooze(LoopPtr card);
    QCoro::Task<> drop(LoopPtr card);
    QCoro::Task<> completeSuggestion(LoopPtr card);
    QCoro::Task<> commit(LoopPtr card);
    // A card with a run that is not done is left alone.
    QCoro::Task<> toggleDone(LoopPtr card);
    QCoro::Task<> restore(LoopPtr card);
    // Throws CardStateError with the reason when the card may not be archived yet.
    QCoro::Task<> file(LoopPtr card);
    QCoro::Task<> reorder(LoopPtr card, LoopPtr before, LoopPtr after);
    QCoro::Task<> setColumn(LoopPtr card, std::optional<QString> columnId);
    QCoro::Task<> reschedule(LoopPtr card, platform::Timestamp at, bool hasTime);
    QCoro::Task<> unschedule(LoopPtr card);
    // Carries out a drop of the card on the column at now: refused, complete, file, or leave
    // a custom column then clear or give the due time.
    QCoro::Task<> dropOn(LoopPtr card, BoardColumn column, platform::Timestamp now);

    // Where the page should scroll to and open.
    struct ApprovalTarget {
        std::optional<QString> event;
        std::optional<QString> review;
        std::optional<QString> loop;
        bool operator==(const ApprovalTarget &) const = default;
    };
    const std::optional<ApprovalTarget> &focusTarget() const { return _focusTarget; }
    void focusApproval(const QString &eventId, const QString &loopId = {}, const QString &reviewId = {});
    void clearFocus() {
        if (!_focusTarget) return;
        _focusTarget.reset();
        emit focusTargetChanged();
    }

    // ---- lookups (never fail: anything unknown gives none) ----
    std::optional<QString> eventIdFor(const ApprovalTarget &target) const;
    // The card the target points at: by its approval event, else by card id.
    LoopPtr cardFor(const ApprovalTarget &target) const;
    // The pending item with the id; the id map is rebuilt once per change of the cards.
    std::optional<ActionRequiredItem> eventFor(const QString &eventId) const;
    // The request the card's tile shows, or none.
    std::optional<RequestModel> requestFor(const Loop &card) const;

signals:
    void stopPressesChanged();
    void tabChanged();
    void pagingChanged();
    void snapshotInputsChanged();
    void loopsChanged();
    void allColumnsChanged();
    void boardsChanged();
    void activeBoardIdChanged();
    void focusTargetChanged();

public:
    // The times the person has been asked since, by chat; a chat with an entry but no time waits.
    using WaitingSince = QHash<QString, std::optional<platform::Timestamp>>;

    // Folds live runs into one row per chat, in the order of each chat's first run; runs
    // without a chat keep rows of their own.
    static QList<AgentRunInfo> oneRowPerChat(const QList<AgentRunInfo> &runs, const WaitingSince &waitingSince = {});

    // The marks with every chat of a live run marked working, unless marked already; all
    // spellings of an app chat's id get the mark.
    static QHash<QString, ChatActivity> withLiveChats(const QHash<QString, ChatActivity> &marks,
                                                      const QList<AgentRunInfo> &live);

    // This install's capabilities; none until they are loaded.
    std::optional<QStringList> capabilities;

    // This computer can take the card's next turn.
    bool continuesHere(const Loop &card) const;
    // The label of the action that lets the card's run go on.
    QString continueWord(const Loop &card) const;
    static bool continuesHereWith(const Loop &card, const std::optional<QStringList> &capabilities);

    // ---- runs and answers (each answers the person in words, or with none on success) ----
    enum class AnswerKind { resumed, stopped, refused, failed };
    struct AnswerOutcome {
        AnswerKind kind = AnswerKind::failed;
        QString message;
        bool canRetry = false;
        bool operator==(const AnswerOutcome &) const = default;
    };
    // Queues the card's agent run now; throws CardStateError when the card cannot take work.
    QCoro::Task<QString> runNow(LoopPtr card);
    QCoro::Task<QString> stopRun(LoopPtr card);
    QCoro::Task<std::optional<QString>> continueWork(LoopPtr card, bool anyDesktop = false, bool here = false,
                                                     QString note = {});
    QCoro::Task<std::optional<QString>> answerApproval(LoopPtr card, int index);
    QCoro::Task<AnswerOutcome> answerWithOutcome(LoopPtr card, QString text);
    // The message is one of a successful stop or decline, not an error.
    static bool stopWorked(const QString &message);
    // The run the server queued again, as this computer takes it without waiting for a sweep.
    static Json continuedRun(const Json &run, bool anyDesktop, const QString &device);

    // None when the answer let the run carry on, else the words to show.
    QCoro::Task<std::optional<QString>> answer(LoopPtr card, QString text);

    // ---- live runs and stop presses ----
    // One stop press of the person; runIds (shared by its copies) tells one press from another.
    struct LiveStopPress {
        std::shared_ptr<const QSet<QString>> runIds;
        platform::Timestamp pressedAt;
        std::optional<LiveStopOutcome> outcome;
        bool hidden = false;
        LiveStopPress done(LiveStopOutcome o) const {
            LiveStopPress p = *this;
            p.outcome = o;
            return p;
        }
        LiveStopPress hide() const {
            LiveStopPress p = *this;
            p.hidden = true;
            return p;
        }
    };
    static constexpr std::chrono::seconds stopHideAfter{3};
    static constexpr std::chrono::seconds stopForgetAfter{60};
    static constexpr std::chrono::seconds stopFailedForgetAfter{10};
    // The runs with the presses applied: hidden presses leave their runs out, pending and
    // successful ones show them as stopping.
    static QList<AgentRunInfo> withStops(const QList<AgentRunInfo> &runs, const QList<LiveStopPress> &presses);
    // The live runs no card shows, one row per chat. `turnEnded` (chat key -> when the chat's own
    // turn ended here) drops the runs that started before that end, as the chat's banner does.
    static QList<AgentRunInfo> liveSessionsOf(const QList<AgentRunInfo> &runs, const QList<LoopPtr> &cards,
                                              const QList<ApprovalEvent> &approvals, platform::Timestamp now,
                                              const QHash<QString, platform::Timestamp> &turnEnded = {});
    QList<AgentRunInfo> liveSessions() const;
    // Stops the run and the other runs of its chat; a second press while one is under way sends nothing.
    QCoro::Task<LiveStopOutcome> stopLive(AgentRunInfo run);
    const QHash<QString, LiveStopPress> &stopPresses() const { return _stopPresses; }
    // The title of the chat's card, or the empty text.
    QString chatTitleFor(const QString &conversationId) const;
    // Test seam: the live runs as the watcher lists them (the watcher's by default).
    std::function<QList<AgentRunInfo>()> liveRunsForTesting;

    // ---- assignment ----
    // The agent task of the card: its title and note as the prompt; none when both are blank.
    QCoro::Task<std::optional<Json>> _buildAgentTask(Loop card);
    QCoro::Task<QString> _withJournalContext(Loop card, QString text);
    // The prompt that quotes the journal entry the task came from.
    static QString journalPrompt(const QString &text, const QString &date, const QString &content);
    QCoro::Task<bool> _isAgentAssignee(std::optional<QString> id);
    struct NewCardArgs {
        std::optional<QString> assignee;
        std::optional<platform::Timestamp> due;
        bool hasTime = false;
        QString text;
        std::optional<Json> cardContext;
        std::optional<QString> columnId;
        QString kind = QStringLiteral("reflect");
        QString note;
        QString repeatFreq = QStringLiteral("none");
        QList<int> repeatWeekdays;
        bool startNowIfAgent = false;
    };
    // A new card (nothing for blank text); an agent's card gets its task, and is due now when
    // it should start at once. The new card, or null when nothing was written.
    QCoro::Task<LoopPtr> create(NewCardArgs args);
    struct EditArgs {
        std::optional<QString> assignee;
        Json context = Json::object();
        std::optional<platform::Timestamp> due;
        bool hasTime = false;
        QString kind = QStringLiteral("reflect");
        QString note;
        QString repeatFreq = QStringLiteral("none");
        QList<int> repeatWeekdays;
        QString text;
    };
    // Saves the editor's fields; an agent's task is built again from the edited words.
    QCoro::Task<> edit(LoopPtr card, EditArgs args);
    // Hands the card to someone; a message for the person, or none.
    QCoro::Task<std::optional<QString>> assign(LoopPtr card, std::optional<QString> assignee);
    // "in 5 minutes", "at 14:30", "tomorrow at 09:00" or "on Mon at 09:00", from now.
    static QString _whenPhrase(platform::Timestamp at, platform::Timestamp now);
    // Test seam: how a queued run is handed to this computer's runner (the runner by default).
    std::function<void(Loop)> startRunForTesting;

private:
    void handToRunner(const Loop &card);
    // Reads the card back and hands it to the runner when its run is queued.
    QCoro::Task<> handQueuedToRunner(QString cardId);
    static QCoro::Task<> loadCapabilities(QPointer<LoopsController> self);
    void startBoardListeners();
    void stopBoardListeners();
    void setAllColumns(QList<BoardColumn> columns);
    void setBoards(QList<Board> boards);
    void setActiveBoardId(const QString &id);
    QList<LoopPtr> cardsInColumns(const QStringList &columnIds) const;
    QList<LoopPtr> _mergeCards() const;
    void cardsChanged();
    void viewChanged();

    void armStopTimer(const QString &runId, std::shared_ptr<const QSet<QString>> ids, platform::Micros after, bool forget);
    QList<AgentRunInfo> currentLiveRuns() const;

    void _listenLoops();
    void _listenPostDrafts();
    void _listenComputerAsks();
    void _bindApprovals();
    static QCoro::Task<> _loadApprovals(QPointer<LoopsController> self);
    platform::Subscription _draftsAuthSub;
    platform::Subscription _draftsSub;
    platform::Subscription _asksSub;
    void _publishLoops();
    void _noteSource(bool fromCache);

    bool _loading = true;
    QString _loadError;
    bool _offline = false;
    bool _hasOlder = false;
    bool _loadingOlder = false;
    QString _olderNote;
    QList<LoopPtr> _livePage;
    QHash<QString, LoopPtr> _older;
    std::optional<platform::cloud::DocumentSnapshot> _olderCursor;
    bool _olderLoaded = false;
    bool _olderExhausted = false;
    std::optional<QString> _olderUid;
    platform::TimerHandle _offlineTimer;
    QHash<QString, LiveStopPress> _stopPresses;
    QList<platform::TimerHandle> _stopTimers;
    BoardFilter _filter;
    QString _tab = QStringLiteral("all");
    QList<ApprovalEvent> _approvals;
    QList<ActionRequiredItem> _approvalItems;
    int _approvalsSet = 0;
    mutable QHash<QString, ActionRequiredItem> _eventMap;
    mutable int _eventMapVersion = -1;
    Json _postDrafts = Json::object();
    SplitAsks _asks;
    std::optional<ApprovalTarget> _focusTarget;
    std::optional<platform::Timestamp> _historyFloor;
    int _cardsVersion = 0;
    int _viewVersion = 0;
    mutable std::shared_ptr<const ActivitySnapshot> _snapshot;
    mutable int _snapCardsVersion = -1;
    mutable int _snapViewVersion = -1;
    mutable qint64 _snapMinute = -1;
    mutable QString _snapDirectory;
    mutable QString _snapDevices;
    mutable QList<LoopPtr> _merged;
    mutable QHash<QString, LoopPtr> _mergedById;

    QList<LoopPtr> _loops;
    QList<BoardColumn> _allColumns;
    QList<Board> _boards;
    QString _activeBoardId = Board::mainId;
    int _boardRetain = 0;
    bool _boardRunning = false;
    bool _closed = false;
    platform::TimerHandle _idleStop;
    platform::Subscription _cardsSub;
    platform::Subscription _columnsSub;
    platform::Subscription _boardsSub;
};

} // namespace qh
