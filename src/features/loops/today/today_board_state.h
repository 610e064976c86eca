#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <utility>
#include <vector>
#include "features/loops/board/loops_controller.h"
#include "services/loops/model/board_column.h"
#include "features/loops/today/today_screen_state.h"
#include "platform/time/timestamp.h"

namespace qh {

class ActivitySnapshot;
class CardWidgetCache;

// One column of the sideways row: a custom column beside the desk's groups, or any column of
// another board.
struct BoardColumnRow {
    QString id;
    QString title;
    QString rule;
    QString color;  // "#rrggbb", empty for the secondary text colour
    int count = 0;
    QString emptyText;
    bool canAdd = false;
    bool reorderable = false;
    bool custom = false;
    bool muted = false;

    QString key() const { return id; }
    static QList<QByteArray> roleNames();
    QVariant value(int position) const;
    bool operator==(const BoardColumnRow &) const = default;
};

using BoardColumnsModel = platform::KeyedListModel<BoardColumnRow>;

// What one list of the board makes: rows up to that many card tiles (negative: all), nothing
// after; cut, when given, tells whether rows were left unmade.
struct BoardPage {
    int cards = -1;
    bool *cut = nullptr;
};

// The desk of the main board: Waiting on you, Working now, Up next and the Done rail, each a
// list of rows, and what a drag of a card over them may do. Drops are carried out through the
// controller without waiting; the rows change when the snapshot does.
class TodayBoardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(TodayScreenState *pageState READ pageState WRITE setPageState NOTIFY pageStateChanged)
    // The desk's height; the groups give 14 of it to the sideways scrollbar once the row scrolls.
    // Taken whole, so that the groups' height never feeds back into what is laid out from it.
    Q_PROPERTY(int availableHeight READ availableHeight WRITE setAvailableHeight NOTIFY pageStateChanged)
    Q_PROPERTY(int availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY pageStateChanged)
    // The three groups stand side by side when they have the room they have on a desk 1000 wide
    // with Done today folded; narrower, Working now is compact.
    Q_PROPERTY(bool wide READ wide NOTIFY layoutChanged)
    // The Done today strip folded, or its panel open: the panel gives up width, down to
    // DonePanelNarrowest, so that the two narrow groups keep MinGroupWidth each.
    Q_PROPERTY(int doneRailWidth READ doneRailWidth NOTIFY layoutChanged)
    Q_PROPERTY(int groupsHeight READ groupsHeight NOTIFY changed)
    Q_PROPERTY(QAbstractListModel *waiting READ waiting CONSTANT)
    Q_PROPERTY(QAbstractListModel *working READ working CONSTANT)
    Q_PROPERTY(QAbstractListModel *upNext READ upNext CONSTANT)
    Q_PROPERTY(QAbstractListModel *done READ done CONSTANT)
    Q_PROPERTY(int waitingCount READ waitingCount NOTIFY changed)
    Q_PROPERTY(int workingCount READ workingCount NOTIFY changed)
    Q_PROPERTY(int upNextCount READ upNextCount NOTIFY changed)
    Q_PROPERTY(int doneCount READ doneCount NOTIFY changed)
    Q_PROPERTY(bool dragging READ dragging NOTIFY changed)
    Q_PROPERTY(QString hoverZone READ hoverZone NOTIFY hoverChanged)
    Q_PROPERTY(QString handMark READ handMark NOTIFY hoverChanged)
    Q_PROPERTY(bool donePanelOpen READ donePanelOpen NOTIFY changed)
    Q_PROPERTY(QString composing READ composing NOTIFY changed)
    Q_PROPERTY(QString waitingTitle READ waitingTitle CONSTANT)
    Q_PROPERTY(QString workingTitle READ workingTitle CONSTANT)
    Q_PROPERTY(QString upNextTitle READ upNextTitle CONSTANT)
    Q_PROPERTY(QAbstractListModel *columns READ columns CONSTANT)
    Q_PROPERTY(bool mainBoard READ mainBoard NOTIFY changed)
    // The row scrolls sideways: another board, or the main one with a column of the person's.
    Q_PROPERTY(bool sideways READ sideways NOTIFY changed)
    Q_PROPERTY(QString columnOver READ columnOver NOTIFY hoverChanged)
public:
    explicit TodayBoardState(QObject *parent = nullptr);
    ~TodayBoardState() override;

    struct Flags {
        bool waitingExpanded = false;
        bool workingExpanded = false;
        bool dragging = false;
        // The one Up next section whose composer is open ("today", "later", "anytime"), or "".
        QString composing;
    };

    // Cards that may be picked up: not made from a request, no run going or asking, not archived.
    static bool draggable(const Loop &card);
    // The neighbours a card gets when dropped into `slot` of the list as shown (slot 0 above the
    // first card): {above, below}, either empty at an end.
    static std::pair<LoopPtr, LoopPtr> neighbours(const QList<LoopPtr> &shown, const QString &cardId, int slot);
    // The first column of the snapshot with the rule, else the built-in one.
    static std::optional<BoardColumn> columnFor(const QList<BoardColumn> &columns, const QString &rule);
    // How many rows a group shows before its "more" row, for the groups' height.
    static int waitingLimit(int height);
    // The card the composer makes in the column from the typed text: the column's drop at
    // now gives its due time (and its column); "now" starts an agent's card at once. None for
    // blank text.
    static std::optional<LoopsController::NewCardArgs> composedCard(const BoardColumn &column, const QString &text,
                                                                   const QString &assignee, platform::Timestamp now);
    static int workingLimit(int height, bool compact);
    // The desk's rows at now; with a cache, unchanged cards keep their built tiles. A page, when
    // given, is what a list makes (see BoardPage).
    using Page = BoardPage;
    static std::vector<TodayRow> waitingRows(const ActivitySnapshot &snap, const Flags &flags, int height, platform::Timestamp now,
                                             CardWidgetCache *cache = nullptr, Page page = {});
    static std::vector<TodayRow> workingRows(const LoopsController &c, const Flags &flags, int height, bool compact, platform::Timestamp now,
                                             CardWidgetCache *cache = nullptr, Page page = {});
    static std::vector<TodayRow> upNextRows(const ActivitySnapshot &snap, const Flags &flags, platform::Timestamp now,
                                            CardWidgetCache *cache = nullptr, Page page = {});
    static std::vector<TodayRow> doneRows(const ActivitySnapshot &snap, platform::Timestamp now, CardWidgetCache *cache = nullptr,
                                          Page page = {});
    // A column's tiles: one stack, muted in a column of what is done.
    static std::vector<TodayRow> columnCardRows(const BoardColumn &column, const QList<LoopPtr> &cards, platform::Timestamp now,
                                                CardWidgetCache *cache = nullptr, Page page = {});
    // The columns of the sideways row: on the main board its custom columns, on another board
    // every column but the archived one.
    static QList<BoardColumn> rowColumns(const ActivitySnapshot &snap, bool mainBoard);
    static BoardColumnRow columnRow(const BoardColumn &column, int count);
    // "Add a card" is offered unless the column fills itself.
    static bool canAddTo(const QString &rule);
    // Cards keep a hand order only where the person sorts them.
    static bool reorderable(const QString &rule);
    // A column header dropped on another column: only a custom column moves, never onto itself.
    static bool takesHeader(const BoardColumn &target, const BoardColumn &dragged);

    TodayScreenState *pageState() const { return _page; }
    void setPageState(TodayScreenState *page);
    int availableHeight() const { return _height; }
    void setAvailableHeight(int height);
    int availableWidth() const { return _width; }
    void setAvailableWidth(int width);
    static constexpr int DoneFoldedWidth = 44;
    static constexpr int DonePanelWidth = 300;
    static constexpr int DonePanelNarrowest = 200;
    static constexpr int MinGroupWidth = 260;
    // What the desk keeps beside its groups: its margins and the gap before the rail.
    static constexpr int DeskChrome = 48 + 18;
    bool wide() const { return _width - DeskChrome - doneRailWidth() >= 1000 - DeskChrome - DoneFoldedWidth; }
    int doneRailWidth() const;
    int groupsHeight() const { return _main && sideways() ? _height - 14 : _height; }
    QAbstractListModel *waiting() { return &_waiting; }
    QAbstractListModel *working() { return &_working; }
    QAbstractListModel *upNext() { return &_upNext; }
    QAbstractListModel *done() { return &_done; }
    int waitingCount() const { return _counts[0]; }
    int workingCount() const { return _counts[1]; }
    int upNextCount() const { return _counts[2]; }
    int doneCount() const { return _counts[3]; }
    bool dragging() const { return _flags.dragging; }
    QString hoverZone() const { return _hoverZone; }
    QString handMark() const { return _handMark; }
    bool donePanelOpen() const { return _donePanelOpen; }
    static QString waitingTitle();
    static QString workingTitle();
    static QString upNextTitle();

    Q_INVOKABLE bool canDrag(const QString &cardId) const;
    Q_INVOKABLE void setDragging(bool on);
    // Whether a drop of the card on the zone ("now", "today", "later", "anytime", "done") is taken.
    Q_INVOKABLE bool accepts(const QString &zone, const QString &cardId) const;
    Q_INVOKABLE void enter(const QString &zone);
    Q_INVOKABLE void leave(const QString &zone);
    // Over an Anytime row: the mark that shows where the card would go.
    Q_INVOKABLE void markBeside(const QString &rowCardId, bool after);
    Q_INVOKABLE void drop(const QString &zone, const QString &cardId);
    // A drop on an Anytime row: the card takes its place above or below the row, then loses its time.
    Q_INVOKABLE void dropBeside(const QString &rowCardId, bool after, const QString &cardId);
    // The flags as the groups are drawn: a group that would hide the focused card stands open
    // while it is focused, whatever its own flag says.
    static Flags openFor(Flags flags, const LoopsController &c, const QString &cardId, int height, bool compact);
    // Flips the "more" row of "waiting" or "working".
    Q_INVOKABLE void toggleGroup(const QString &group);
    Q_INVOKABLE void setDonePanelOpen(bool open);
    // A list of the desk ("waiting", "working", "upnext", "done", or a column's id) scrolled to
    // offset of maximum: within 400 px of its end it makes a page more of its rows.
    Q_INVOKABLE void scrolled(const QString &list, qreal offset, qreal maximum);
    QString composing() const { return _flags.composing; }
    // Opens the composer of a section ("" closes it); one composer at a time.
    Q_INVOKABLE void setComposing(const QString &zone);
    // Makes the card; blank text closes the composer. `composed` follows once it is written.
    Q_INVOKABLE void submitComposed(const QString &zone, const QString &text, const QString &assignee);

    // ---- the columns of the sideways row ----
    QAbstractListModel *columns() { return &_columns; }
    bool mainBoard() const { return _main; }
    bool sideways() const { return !_main || _columns.count() > 0; }
    // The tiles of one column, in display order (a stack: first, last, dividers).
    Q_INVOKABLE QAbstractListModel *cardsOf(const QString &columnId);
    // A card over a column's body: whether that column's drop takes it.
    Q_INVOKABLE bool acceptsOnColumn(const QString &columnId, const QString &cardId) const;
    Q_INVOKABLE void dropOnColumn(const QString &columnId, const QString &cardId);
    // A card dropped between two cards of a sorted column: it takes that place, then the
    // column's filing. Slot 0 is above the first card.
    Q_INVOKABLE bool acceptsInGap(const QString &cardId) const;
    Q_INVOKABLE void dropInGap(const QString &columnId, int slot, const QString &cardId);
    // A column header carried over a column.
    Q_INVOKABLE bool acceptsHeader(const QString &targetId, const QString &draggedId) const;
    Q_INVOKABLE void enterHeader(const QString &targetId);
    Q_INVOKABLE void leaveHeader(const QString &targetId);
    Q_INVOKABLE void dropHeader(const QString &targetId, const QString &draggedId);
    QString columnOver() const { return _columnOver; }

signals:
    void layoutChanged();
    void pageStateChanged();
    void changed();
    void hoverChanged();
    // The composer's card was written: the field empties for the next one.
    void composed(const QString &zone);

private:
    void rebuild();
    LoopsController *controller() const;
    LoopPtr find(const QString &cardId) const;
    std::optional<BoardColumn> column(const QString &columnId) const;
    void rebuildColumns(const ActivitySnapshot &snap, platform::Timestamp now);

    QPointer<TodayScreenState> _page;
    int _height = 600;
    int _width = 1200;
    Flags _flags;
    bool _donePanelOpen = false;
    QString _hoverZone;
    QString _handMark;
    TodayRowsModel _waiting;
    TodayRowsModel _working;
    TodayRowsModel _upNext;
    TodayRowsModel _done;
    int _counts[4] = {0, 0, 0, 0};
    // The card tiles each list makes, and the lists that left rows unmade.
    QHash<QString, int> _shown;
    QSet<QString> _cut;
    Page pageOf(const QString &list, bool *cut) const;
    std::vector<TodayRow> pagedRows(const QString &list, const QList<LoopPtr> &cards,
                                    const std::function<std::vector<TodayRow>(Page)> &build);
    BoardColumnsModel _columns;
    std::map<QString, std::unique_ptr<TodayRowsModel>> _columnCards;
    bool _main = true;
    QString _columnOver;
    // One tile cache per list of the board.
    std::unique_ptr<CardWidgetCache> _caches[5];
    QMetaObject::Connection _pageChanged;
    QMetaObject::Connection _pageFocus;
};

} // namespace qh
