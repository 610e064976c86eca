#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include <stdexcept>

#include "services/loops/model/board.h"
#include "services/loops/model/board_column.h"
#include "services/loops/model/loop.h"
#include "platform/async/subscription.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/json.h"

namespace qh {

template <typename T> class SharedStream;

// A write the person asked for was refused; the message is shown as it is.
class LoopWriteRefused : public std::runtime_error {
public:
    explicit LoopWriteRefused(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// One emission of the live card view, or one page of older cards.
struct LoopsView {
    QList<LoopPtr> cards;
    bool hasMore = false;
    bool fromCache = false;
    std::optional<platform::cloud::DocumentSnapshot> lastDoc;
};

// The one place that reads and writes the person's cards (users/{uid}/loops/{id}). Holds no
// state of its own: make one wherever needed. Every write refuses with "Not signed in" while
// signed out. Writes to one card update it: a card deleted elsewhere is not brought back, and
// the write answers false ("already gone").
class LoopsRepository {
public:
    using Time = Loop::Time;
    using CardsFn = std::function<void(const QList<LoopPtr> &)>;
    using ErrorFn = std::function<void(std::exception_ptr)>;

    static constexpr int PageSize = 300;
    static constexpr int LiveRunLimit = 200;
    static constexpr int ScheduledLimit = 500;
    static constexpr int ClosedLimit = 500;
    static constexpr int WaitingLimit = 100;
    static constexpr int BrowserSessionLimit = 20;

    std::optional<QString> uid() const;

    // ---- writes ----
    struct NewCard {
        Time due = std::nullopt;
        bool hasTime = false;
        QString note = {};
        QString text = {};
        std::optional<Json> agentTask = std::nullopt;
        std::optional<QString> assignee = std::nullopt;
        std::optional<Json> cardContext = std::nullopt;
        QString kind = QStringLiteral("reflect");
        QString origin = QStringLiteral("manual");
        QString repeatFreq = QStringLiteral("none");
        QList<int> repeatWeekdays = {};
    };
    QCoro::Task<LoopPtr> create(NewCard card);
    // Fields merged into the card with "updated_at" now; false when the card is gone.
    QCoro::Task<bool> patch(QString id, Json fields);
    // The same with dotted paths into the card ("run.status").
    QCoro::Task<bool> patchPath(QString id, Json fieldsByPath);
    QCoro::Task<bool> snooze(Loop card, std::chrono::microseconds by);
    QCoro::Task<bool> reschedule(Loop card, Time due, bool hasTime);
    QCoro::Task<bool> setState(Loop card, QString state);
    QCoro::Task<bool> markDone(Loop card) { return setState(std::move(card), QStringLiteral("done")); }
    QCoro::Task<bool> drop(Loop card) { return setState(std::move(card), QStringLiteral("dropped")); }
    QCoro::Task<bool> reopen(Loop card) { return setState(std::move(card), QStringLiteral("committed")); }
    // Tells the card's idea event that the card is done; never fails.
    QCoro::Task<> echoDone(Loop card);
    QCoro::Task<> setArchived(Loop card, bool archive);
    QCoro::Task<bool> reorder(Loop card, std::optional<Loop> above, std::optional<Loop> below);
    QCoro::Task<bool> setColumn(Loop card, std::optional<QString> columnId);
    QCoro::Task<> assignTask(Loop card, std::optional<QString> assignee, std::optional<Json> task, bool runNow = false);
    struct Draft {
        std::optional<Json> agentTask = std::nullopt;
        std::optional<QString> assignee = std::nullopt;
        Json context = Json::object();
        Time due = std::nullopt;
        bool hasTime = false;
        QString kind = {};
        QString note = {};
        QString repeatFreq = QStringLiteral("none");
        QList<int> repeatWeekdays = {};
        QString text = {};
    };
    QCoro::Task<> saveDraft(Loop opened, Draft edit);
    // Takes the card's due occurrence for this computer: true when the stored card still
    // shows the occurrence and version this computer saw, and the fire update was written.
    QCoro::Task<bool> claimForLocalFire(Loop card, Time nextOccurrence, QString executorDevice = {});

    // The first fire time of a due time: itself with a time of day, else 09:00 that day.
    static Time initialFireAt(const Time &due, bool hasTime);
    // A card's hand order: "sort_order", else "created_at" in ms / 100,000, else 0.
    static double orderOf(const Loop &card);

    // ---- reads ----
    // The shared live view: the newest cards, the cards with a live run and the scheduled
    // cards, merged. Listeners share one set of database listeners.
    platform::Subscription streamLoopsView(std::function<void(const LoopsView &)> onView, ErrorFn onError = {});
    platform::Subscription streamLoops(CardsFn onCards, ErrorFn onError = {});
    QCoro::Task<LoopsView> fetchOlder(platform::cloud::DocumentSnapshot cursor);
    QCoro::Task<QList<LoopPtr>> fetchClosedBetween(platform::Timestamp start, platform::Timestamp end);
    platform::Subscription streamWaitingRuns(CardsFn onCards, ErrorFn onError = {});
    QCoro::Task<LoopPtr> fetchLoop(QString id);
    // Replaces the live progress of a run's thread; false without a user or a thread document.
    QCoro::Task<bool> writeProgress(QString claimId, QString conversationId, Json progress);
    QCoro::Task<QStringList> openBrowserChats(QString deviceId);
    static QStringList browserChatsOf(const QList<Json> &sessions, platform::Timestamp now, const QString &deviceId);

    static SharedStream<LoopsView> &sharedLoops();

    // ---- boards and columns (users/{uid}/activity_boards, users/{uid}/board_columns) ----
    // Both follow the signed-in person. A stored record of the wrong shape is left out (its id
    // logged) rather than failing the whole list.
    platform::Subscription streamBoards(std::function<void(const QList<Board> &)> onBoards, ErrorFn onError = {});
    // Healed: the main board's built-ins are always there; signed out, only those.
    platform::Subscription streamColumns(std::function<void(const QList<BoardColumn> &)> onColumns,
                                         ErrorFn onError = {});
    // Grouped by board in order of first appearance (main added last when absent), each group
    // completed by BoardColumn::withBuiltIns.
    static QList<BoardColumn> _healed(const QList<BoardColumn> &columns);
    // Replaces one board's stored columns in one batch; nothing while signed out.
    QCoro::Task<> saveColumns(QList<BoardColumn> columns, QString boardId);
    // Nothing while signed out or for the main board.
    QCoro::Task<> saveBoard(Board board);
    // Deletes the board and its columns in one batch, then takes each card out of its column.
    QCoro::Task<> deleteBoard(Board board, QList<LoopPtr> cards);
};

} // namespace qh
