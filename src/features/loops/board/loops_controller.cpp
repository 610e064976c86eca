/*
 * Holds the activity board's boards, columns and stored cards and keeps them in step with the
 * repository. Edits of columns and boards are written to the store, and the lists follow when the
 * streams opened by startBoardListeners deliver them; the setters signal only a real change. Views
 * pair retainBoard with releaseBoard, which open the streams and close them after an idle delay.
 * Code that touches the controller after a wait checks a QPointer first, since it may have been
 * destroyed meanwhile. Two static helpers fold live agent runs into chat marks and into one row
 * per chat.
 */
#include "features/loops/board/loops_controller.h"
#include "platform/async/error_text.h"

#include <QDebug>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <chrono>
#include "services/loops/model/loop.h"
#include "services/device/channel/device_presence.h"
#include "services/loops/loops_repository.h"
#include "services/agent/tools/install_capabilities.h"
#include "platform/async/fire_and_forget.h"
#include "services/agent/runs/contract_tables.h"
#include "services/chat/thread_documents.h"

namespace qh {

namespace {

// A title that is only a tool's identifier ("web_search") says nothing to the person.
bool loopsIsToolName(const QString &title) {
    // The \A and \z anchors bind the whole text, where $ would also accept a trailing newline. A
    // single lower-case word such as "research" matches too, while "Web search" does not.
    static const QRegularExpression re(QStringLiteral("\\A[a-z][a-z0-9_]*\\z"));
    return re.match(title).hasMatch();
}

// How long before a run's start a wait may have begun and still count for it. For a run started at
// second 100 the limit is second 70: a wait since 75 counts, one since 60 does not.
constexpr std::int64_t LoopsWaitLeadMicros = 30'000'000;

} // namespace

QHash<QString, ChatActivity> LoopsController::withLiveChats(const QHash<QString, ChatActivity> &marks,
                                                           const QList<AgentRunInfo> &live) {
    if (live.isEmpty()) return marks;
    static const QRegularExpression appChat(QStringLiteral("\\Achat_\\d+\\z"));
    QHash<QString, ChatActivity> out = marks;
    for (const AgentRunInfo &run : live) {
        const QString key = AgentRunsWatcher::chatKey(run.conversationId);
        if (key.isEmpty()) continue;
        QStringList aliases{key};
        // The chat "chat_123" is marked under "c_legacy_chat_123" as well, so a lookup by either
        // spelling finds it.
        if (appChat.match(key).hasMatch()) aliases << QStringLiteral("c_legacy_") + key;
        // The trimmed raw id may equal the key; the contains check below then skips the repeat.
        aliases << run.conversationId.trimmed();
        for (const QString &alias : aliases)
            if (!out.contains(alias)) out.insert(alias, ChatActivity::working);
    }
    return out;
}

// Works in two passes: runs are first grouped by chat, then each group becomes one row. A
// representative run supplies the row's base fields, while waiting, title and stopping are judged
// over the whole group.
QList<AgentRunInfo> LoopsController::oneRowPerChat(const QList<AgentRunInfo> &runs, const WaitingSince &waitingSince) {
    const QString inTurn = ActivityContract::inTurn(QStringLiteral("approval"));
    // Keyed again by chatKey so that the entries meet the groups below whichever spelling of the
    // chat id they came with.
    WaitingSince waiting;
    for (auto it = waitingSince.constBegin(); it != waitingSince.constEnd(); ++it)
        waiting.insert(AgentRunsWatcher::chatKey(it.key()), it.value());

    // A slot is either a lone run or the group of a chat, in the order first seen.
    struct Slot {
        QString chat;
        QList<AgentRunInfo> runs;
    };
    QList<Slot> groups;
    // Holds indexes rather than pointers, because appending to groups may move its elements.
    QHash<QString, qsizetype> slotOfChat;
    for (const AgentRunInfo &run : runs) {
        const QString chat = AgentRunsWatcher::chatKey(run.conversationId);
        if (chat.isEmpty()) {
            // Runs without a chat are never merged with each other; the empty chat marks such a
            // slot for the second pass.
            groups.append({QString(), {run}});
            continue;
        }
        const auto found = slotOfChat.constFind(chat);
        if (found == slotOfChat.constEnd()) {
            slotOfChat.insert(chat, groups.size());
            groups.append({chat, {run}});
        } else {
            groups[*found].runs.append(run);
        }
    }

    QList<AgentRunInfo> rows;
    for (const Slot &slot : groups) {
        if (slot.chat.isEmpty()) {
            rows.append(slot.runs.first());
            continue;
        }
        const QList<AgentRunInfo> &group = slot.runs;
        // Chosen in order of preference: the first run on our server that is no mirror, then any
        // run on our server, then the first of the group. The pointer stays valid because the
        // groups no longer change.
        const AgentRunInfo *rep = nullptr;
        for (const AgentRunInfo &r : group)
            if (!rep && r.onOurServer() && !r.mirrorsServer()) rep = &r;
        for (const AgentRunInfo &r : group)
            if (!rep && r.onOurServer()) rep = &r;
        if (!rep) rep = &group.first();

        bool isWaiting = false;
        for (const AgentRunInfo &r : group)
            if (r.phase == QLatin1String("waiting_for_user") || (!inTurn.isEmpty() && r.title.trimmed() == inTurn))
                isWaiting = true;
        if (!isWaiting) {
            // Asked only when no run shows the wait itself. An entry without a time, or a
            // representative without a start, counts as waiting because there is nothing to
            // compare.
            const auto entry = waiting.constFind(slot.chat);
            if (entry != waiting.constEnd())
                isWaiting = !entry->has_value() || !rep->startedAt
                            || (*entry)->micros() > rep->startedAt->micros() - LoopsWaitLeadMicros;
        }

        // The approval wording comes first for a waiting chat, then the first title that is not a
        // tool's name. The representative's own title is the last resort, even if it is a tool's
        // name.
        QString title;
        if (isWaiting && !inTurn.isEmpty()) title = inTurn;
        for (const AgentRunInfo &r : group) {
            if (!title.isEmpty()) break;
            const QString t = r.title.trimmed();
            if (!t.isEmpty() && !loopsIsToolName(t)) title = t;
        }
        if (title.isEmpty()) title = rep->title;

        // One stopping run makes the whole row read as stopping, and the first stop time found in
        // the group is shown.
        bool stopping = false;
        std::optional<platform::Timestamp> stopAt;
        for (const AgentRunInfo &r : group) {
            stopping = stopping || r.stopping();
            if (!stopAt && r.stopRequestedAt) stopAt = r.stopRequestedAt;
        }
        if (!stopAt) stopAt = rep->stopRequestedAt;

        // Only these four fields are replaced; everything else in the row stays as the
        // representative has it.
        AgentRunInfo::Changes changes;
        changes.conversationId = ThreadDocuments::conversationIdFor(rep->conversationId.trimmed());
        changes.title = title;
        changes.phase = stopping ? QStringLiteral("stopping") : rep->phase;
        changes.stopRequestedAt = stopAt;
        rows.append(rep->copyWith(changes));
    }
    return rows;
}

// ---- boards and columns ----

LoopsController::LoopsController(QObject *parent)
    : QObject(parent), _allColumns(BoardColumn::defaults()), _boards{Board::main()} {
    // Card changes and view changes go to separate slots, so switching board or columns does not
    // take the path for changed cards.
    connect(this, &LoopsController::loopsChanged, this, &LoopsController::cardsChanged);
    connect(this, &LoopsController::allColumnsChanged, this, &LoopsController::viewChanged);
    connect(this, &LoopsController::activeBoardIdChanged, this, &LoopsController::viewChanged);
    // Which queued runs wait for a computer follows the roster of online computers.
    connect(&DevicePresence::instance(), &DevicePresence::devicesChanged, this, &LoopsController::viewChanged);
}

void LoopsController::onInit() {
    setAllColumns(BoardColumn::defaults());
    // From here on the optional holds an empty list rather than nothing, until the load replaces
    // it.
    capabilities = QStringList{};
    platform::fireAndForget(loadCapabilities(QPointer<LoopsController>(this)), QStringLiteral("LoopsController: capabilities"));
}

// Static and handed a QPointer, so the coroutine does not depend on this surviving the wait.
QCoro::Task<> LoopsController::loadCapabilities(QPointer<LoopsController> self) {
    if (!self) co_return;
    auto install = std::make_shared<InstallCapabilities>();
    const QStringList can = co_await install->thisInstallCan();
    // A closed controller may still exist, so the pointer check alone would let a late result in
    // after shut-down.
    if (self && !self->_closed) self->capabilities = can;
}

void LoopsController::onClose() {
    _closed = true;
    _idleStop.cancel();
    for (platform::TimerHandle &t : _stopTimers) t.cancel();
    _stopTimers.clear();
    stopBoardListeners();
    _boardRunning = false;
}

// Covers a controller destroyed without onClose. The idle timer is not cancelled here; its
// callback checks its QPointer instead.
LoopsController::~LoopsController() {
    for (platform::TimerHandle &t : _stopTimers) t.cancel();
    _offlineTimer.cancel();
}

Board LoopsController::activeBoard() const {
    for (const Board &b : _boards)
        if (b.id == _activeBoardId) return b;
    // Reached while the active id is not in the list, as just after addBoard and before the store
    // delivers the new board.
    return Board::main();
}

QList<BoardColumn> LoopsController::columns() const {
    QList<BoardColumn> out;
    for (const BoardColumn &c : _allColumns)
        if (c.boardId == _activeBoardId) out << c;
    return BoardColumn::sorted(out);
}

// The result shares ownership of the cards, so it stays usable across waits even if _loops is
// replaced.
QList<LoopPtr> LoopsController::cardsInColumns(const QStringList &columnIds) const {
    const QSet<QString> ids(columnIds.begin(), columnIds.end());
    QList<LoopPtr> out;
    for (const LoopPtr &card : _loops)
        if (card && card->columnId && ids.contains(*card->columnId)) out << card;
    return out;
}

QCoro::Task<> LoopsController::addColumn(QString title) {
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty()) co_return;
    QList<BoardColumn> list = columns();
    BoardColumn column;
    column.id = QStringLiteral("col_%1").arg(platform::now().micros());
    column.title = trimmed;
    column.rule = QStringLiteral("custom");
    // With orders 0 to n-1 in use, the count n places the new column last.
    column.order = int(list.size());
    column.boardId = _activeBoardId;
    list << column;
    // Copied into the coroutine before the wait, as the active board can change while the save is
    // under way.
    const QString board = _activeBoardId;
    LoopsRepository repo;
    co_await repo.saveColumns(list, board);
}

// The target index applies after the column has been taken out: moving 0 to 2 in A, B, C, D gives
// B, C, A, D. A bad source index is refused, while the target is clamped to the ends.
QCoro::Task<> LoopsController::moveColumn(int from, int to) {
    QList<BoardColumn> list = columns();
    if (from == to || from < 0 || from >= list.size()) co_return;
    const BoardColumn moved = list.takeAt(from);
    list.insert(std::clamp<qsizetype>(to, 0, list.size()), moved);
    const QString board = _activeBoardId;
    LoopsRepository repo;
    co_await repo.saveColumns(list, board);
}

// The column takes the target's index, so it lands after the target when moving right and before
// it when moving left: D dropped on B in A, B, C, D gives A, D, B, C.
QCoro::Task<> LoopsController::moveColumnTo(QString columnId, QString targetId) {
    const QList<BoardColumn> list = columns();
    int from = -1;
    int to = -1;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].id == columnId) from = int(i);
        if (list[i].id == targetId) to = int(i);
    }
    if (from < 0 || to < 0 || from == to) co_return;
    co_await moveColumn(from, to);
}

QCoro::Task<> LoopsController::renameColumn(BoardColumn column, QString title) {
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty()) co_return;
    QList<BoardColumn> list = columns();
    // Matched by id against the current list, so other fields of a possibly outdated argument are
    // not written back.
    for (BoardColumn &c : list)
        if (c.id == column.id) c.title = trimmed;
    const QString board = _activeBoardId;
    LoopsRepository repo;
    co_await repo.saveColumns(list, board);
}

QCoro::Task<> LoopsController::deleteColumn(BoardColumn column) {
    if (column.rule != QLatin1String("custom")) co_return;
    QList<BoardColumn> list = columns();
    list.removeIf([&column](const BoardColumn &c) { return c.id == column.id; });
    // Gathered before the first wait, since deliveries from the store can change _loops while the
    // save runs.
    const QList<LoopPtr> cards = cardsInColumns({column.id});
    const QString board = _activeBoardId;
    LoopsRepository repo;
    co_await repo.saveColumns(list, board);
    Json outOfColumn = Json::object();
    // An explicit null names the field in the patch; an empty patch would say nothing about the
    // column.
    outOfColumn["column_id"] = nullptr;
    for (const LoopPtr &card : cards) {
        const QString id = card->id;
        co_await repo.patch(id, outOfColumn);
    }
}

QCoro::Task<> LoopsController::addBoard(QString title) {
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty()) co_return;
    Board board;
    board.id = QStringLiteral("bd_%1").arg(platform::now().micros());
    board.title = trimmed;
    board.order = int(_boards.size());
    QPointer<LoopsController> self(this);
    LoopsRepository repo;
    co_await repo.saveBoard(board);
    const QList<BoardColumn> starters = BoardColumn::startersFor(board.id);
    co_await repo.saveColumns(starters, board.id);
    // By now the board and its starter columns are stored; only the switch to it needs the
    // controller.
    if (!self) co_return;
    // Made active at once; the board list follows when the store delivers it.
    _activeBoardId = board.id;
    emit activeBoardIdChanged();
}

QCoro::Task<> LoopsController::renameBoard(Board board, QString title) {
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty() || board.isMain()) co_return;
    const Board renamed = board.copyWith(trimmed);
    LoopsRepository repo;
    co_await repo.saveBoard(renamed);
}

// The id is not checked against the known boards. The next delivery of boards falls back to the
// main one if it is unknown.
QString LoopsController::switchBoard(const QString &boardId) {
    setActiveBoardId(boardId);
    return _activeBoardId;
}

QCoro::Task<> LoopsController::deleteBoard(Board board) {
    if (board.isMain()) co_return;
    QStringList columnIds;
    // Taken from all columns rather than columns(), because the board being deleted need not be
    // the active one.
    for (const BoardColumn &c : _allColumns)
        if (c.boardId == board.id) columnIds << c.id;
    const QList<LoopPtr> cards = cardsInColumns(columnIds);
    QPointer<LoopsController> self(this);
    LoopsRepository repo;
    co_await repo.deleteBoard(board, cards);
    // Checked after the wait, so a person who has switched to another board meanwhile stays there.
    if (self && self->_activeBoardId == board.id) self->setActiveBoardId(Board::mainId);
}

void LoopsController::retainBoard() {
    ++_boardRetain;
    // A view that returns within the idle delay keeps the running streams instead of opening them
    // again.
    _idleStop.cancel();
    if (!_boardRunning) {
        _boardRunning = true;
        startBoardListeners();
    }
}

void LoopsController::releaseBoard() {
    // Floored at zero, so one release too many cannot cancel out a later retain.
    _boardRetain = std::max(0, _boardRetain - 1);
    // A stop already pending keeps its time. If the last view leaves at second 0 and another comes
    // at 20 and leaves at 40, the listeners stop at 70.
    if (_boardRetain > 0 || !_boardRunning || _idleStop.isActive()) return;
    QPointer<LoopsController> self(this);
    _idleStop = platform::Clock::current().singleShot(boardIdleStop, [self] {
        if (!self) return;
        self->_idleStop = {};
        // The count is looked at again when the timer fires, so a board back in use is not
        // stopped.
        if (self->_boardRetain == 0 && self->_boardRunning) {
            self->_boardRunning = false;
            self->stopBoardListeners();
        }
    });
}

void LoopsController::startBoardListeners() {
    AgentRunsWatcher::instance().start();
    LoopsRepository repo;
    QPointer<LoopsController> self(this);
    _listenLoops();
    _bindApprovals();
    _listenPostDrafts();
    _listenComputerAsks();
    // Gives the views the default columns until the first delivery, in place of those left from an
    // earlier start.
    setAllColumns(BoardColumn::defaults());
    _columnsSub = repo.streamColumns(
        [self](const QList<BoardColumn> &columns) {
            if (self) self->setAllColumns(columns);
        },
        [](std::exception_ptr e) {
            qDebug().noquote() << "LoopsController: column stream error:" << platform::errorText(e);
        });
    _boardsSub = repo.streamBoards(
        [self](const QList<Board> &boards) {
            if (!self) return;
            // The list is set before the active id is checked, so slots of activeBoardIdChanged
            // already see the new boards.
            self->setBoards(Board::withMain(boards));
            bool known = false;
            for (const Board &b : self->_boards) known = known || b.id == self->_activeBoardId;
            // Happens when the active board is missing from the delivery, for example after it was
            // deleted.
            if (!known) self->setActiveBoardId(Board::mainId);
        },
        [](std::exception_ptr e) {
            qDebug().noquote() << "LoopsController: board stream error:" << platform::errorText(e);
        });
}

// Ends the feeds but keeps the last delivered lists, and leaves the agent runs watcher running.
void LoopsController::stopBoardListeners() {
    _offlineTimer.cancel();
    _cardsSub.cancel();
    _draftsAuthSub.cancel();
    _draftsSub.cancel();
    _asksSub.cancel();
    _columnsSub.cancel();
    _boardsSub.cancel();
}

void LoopsController::setAllColumns(QList<BoardColumn> columns) {
    // A delivery equal to the current list emits nothing, which spares the views a needless
    // refresh.
    if (columns == _allColumns) return;
    _allColumns = std::move(columns);
    emit allColumnsChanged();
}

void LoopsController::setBoards(QList<Board> boards) {
    if (boards == _boards) return;
    _boards = std::move(boards);
    emit boardsChanged();
}

void LoopsController::setActiveBoardId(const QString &id) {
    if (id == _activeBoardId) return;
    // Assigned before the signal, so slots that read the active board get the new one.
    _activeBoardId = id;
    emit activeBoardIdChanged();
}

} // namespace qh
