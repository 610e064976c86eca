#pragma once
#include <QHash>
#include <QObject>
#include <chrono>
#include <qcorotask.h>
#include "features/loops/model/board.h"
#include "features/loops/model/board_column.h"
#include "platform/async/subscription.h"
#include "platform/time/clock.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/time/timestamp.h"
#include "services/agent/runs/agent_runs_watcher.h"

namespace qh {

class Loop;
using LoopPtr = std::shared_ptr<const Loop>;

// The activity board's controller: its boards and columns, and the stored cards while a view
// shows the board. Still lacks: the snapshot and card actions, approvals, post drafts and
// computer asks, runs and answers, the live-session stops, and loading this install's
// capabilities (so nothing continues here yet).
class LoopsController : public QObject {
    Q_OBJECT
public:
    explicit LoopsController(QObject *parent = nullptr);
    ~LoopsController() override;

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

signals:
    void loopsChanged();
    void allColumnsChanged();
    void boardsChanged();
    void activeBoardIdChanged();

public:
    // The times the person has been asked since, by chat; a chat with an entry but no time waits.
    using WaitingSince = QHash<QString, std::optional<platform::Timestamp>>;

    // Folds live runs into one row per chat, in the order of each chat's first run; runs
    // without a chat keep rows of their own.
    static QList<AgentRunInfo> oneRowPerChat(const QList<AgentRunInfo> &runs, const WaitingSince &waitingSince = {});

    // This install's capabilities; none until they are loaded.
    std::optional<QStringList> capabilities;

    // This computer can take the card's next turn.
    bool continuesHere(const Loop &card) const;
    // The label of the action that lets the card's run go on.
    QString continueWord(const Loop &card) const;

private:
    void startBoardListeners();
    void stopBoardListeners();
    void setAllColumns(QList<BoardColumn> columns);
    void setBoards(QList<Board> boards);
    void setActiveBoardId(const QString &id);
    QList<LoopPtr> cardsInColumns(const QStringList &columnIds) const;

    QList<LoopPtr> _loops;
    QList<BoardColumn> _allColumns;
    QList<Board> _boards;
    QString _activeBoardId = Board::mainId;
    int _boardRetain = 0;
    bool _boardRunning = false;
    platform::TimerHandle _idleStop;
    platform::Subscription _cardsSub;
    platform::Subscription _columnsSub;
    platform::Subscription _boardsSub;
};

} // namespace qh
