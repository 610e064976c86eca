#pragma once
#include "services/loops/model/board_column.h"
#include <algorithm>
#include <chrono>
#include <functional>
#include <QFont>
#include <QObject>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>
#include <optional>
#include <memory>
#include <vector>
#include "platform/models/keyed_list_model.h"
#include "platform/time/timestamp.h"
#include "features/loops/today/activity/activity_tile.h"

namespace qh {

class LoopsController;
class Loop;
class CardWidgetCache;
class RequestCardController;
struct RequestModel;
struct RequestButton;
using LoopPtr = std::shared_ptr<const Loop>;
struct Assignee;
struct AgentRunInfo;

// One entry of the Activity page's list layout: a group head, a card tile, a live chat run,
// a "more" row, or a line of text.
// How a list joins its tiles: not at all, as a stack (ends curved), as the cards of a column,
// or as section rows (no ends, a divider between).
enum class TileSlots { none, stacked, column, rows };

struct TodayRow {
    QString id;
    QString kind;  // "head", "card", "live", "more", "note", "tray"
    QString title;
    int count = 0;
    bool dot = false;
    QString cardId;
    QString status;
    QString tone;  // "user", "failed", "working", "idle", or empty without a run
    // The tile's look (see ActivityTile): its state, status mark, meta parts and trailing edge.
    QString tileState;
    QString mark;
    QStringList parts;
    QString stepText;
    QString trailing;
    QString timeMain;
    QString timeSub;
    bool timeLate = false;
    // A live chat run's row: the words of its failed stop, and its chat.
    QString note;
    QString chatId;
    QString primary;
    bool done = false;
    bool canStart = false;
    // Its place in a stack of joined tiles: slotted tiles join; a flat one sits in a framed
    // container and draws no frame of its own.
    bool slotted = false;
    bool flat = false;
    bool first = false;
    bool last = false;
    bool divider = false;
    QString group;  // the group a "more" row opens
    QString watch;  // the computer running the card, for "Watch live"; "" when archived or idle

    QString key() const { return id; }
    static QList<QByteArray> roleNames();
    QVariant value(int position) const;
    bool operator==(const TodayRow &) const = default;
};

using TodayRowsModel = platform::KeyedListModel<TodayRow>;

// A long list's card tiles a page at a time: how many tiles a page still makes (negative: all).
// A list left with cards unmade ends right after its last made tile; what would stand after it
// comes with the next page.
class TileBudget {
public:
    explicit TileBudget(int cards = -1) : _left(cards) {}
    // How many of n tiles the page still makes.
    qsizetype take(qsizetype n) {
        _made = _left < 0 ? n : std::min<qsizetype>(n, _left);
        if (_left >= 0) _left -= int(_made);
        return _made;
    }
    // After the tiles of the last take (of `asked` cards) were appended to rows.
    void mark(const std::vector<TodayRow> &rows, qsizetype asked) {
        if (_cut) return;
        if (_made > 0) _end = rows.size();
        if (_made < asked) _cut = true;
    }
    bool cut() const { return _cut; }
    // The rows the page shows.
    std::vector<TodayRow> close(std::vector<TodayRow> rows) const {
        if (_cut) rows.resize(_end);
        return rows;
    }
    // Within 400 px of a list's end its next page is made.
    static bool nearEnd(qreal offset, qreal maximum) { return offset >= maximum - 400; }

private:
    int _left = -1;
    qsizetype _made = 0;
    bool _cut = false;
    size_t _end = 0;
};

// One entry of a card's menu: what it does and what it reads.
struct CardAction {
    QString id;
    QString label;
    bool operator==(const CardAction &) const = default;
};

// The Activity page: which body it shows (loading, load failed, empty, the list), the rows of
// its list layout for the chosen segment, and every tap. Holds the board while it exists.
class TodayScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractListModel *rows READ rows CONSTANT)
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QString tab READ tab NOTIFY changed)
    Q_PROPERTY(QString boardTitle READ boardTitle NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    Q_PROPERTY(bool offline READ offline NOTIFY changed)
    Q_PROPERTY(bool queuedWork READ queuedWork NOTIFY changed)
    Q_PROPERTY(QString offlineText READ offlineText CONSTANT)
    Q_PROPERTY(bool hasOlder READ hasOlder NOTIFY changed)
    Q_PROPERTY(bool loadingOlder READ loadingOlder NOTIFY changed)
    Q_PROPERTY(QString olderNote READ olderNote NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle CONSTANT)
    Q_PROPERTY(QString emptyBody READ emptyBody CONSTANT)
    Q_PROPERTY(QString emptyAction READ emptyAction CONSTANT)
    Q_PROPERTY(QString panel READ panel NOTIFY panelChanged)
    Q_PROPERTY(bool panelExpanded READ panelExpanded NOTIFY panelChanged)
    Q_PROPERTY(QString segment READ segment NOTIFY panelChanged)
    Q_PROPERTY(bool mainBoard READ mainBoard NOTIFY changed)
    Q_PROPERTY(QString focusId READ focusId NOTIFY focusChanged)
    Q_PROPERTY(QAbstractListModel *archivedRows READ archivedRows CONSTANT)
    Q_PROPERTY(QString archivedEmpty READ archivedEmpty NOTIFY changed)
    Q_PROPERTY(QStringList loadingHeads READ loadingHeads CONSTANT)
    Q_PROPERTY(int requestRevision READ requestRevision NOTIFY requestsChanged)
    Q_PROPERTY(QStringList busyCards READ busyCards NOTIFY actingChanged)
    Q_PROPERTY(QVariantMap cardErrors READ cardErrors NOTIFY actingChanged)
public:
    explicit TodayScreenState(QObject *parent = nullptr);
    ~TodayScreenState() override;

    // The groups whose "more" row was opened.
    struct Open {
        bool waiting = false;
        bool working = false;
        bool upNext = false;
    };
    // The list layout's rows for the controller's tab at now.
    // With a limit, the rows up to that many card tiles; cut tells whether rows were left unmade.
    static std::vector<TodayRow> listRows(const LoopsController &c, const Open &open, platform::Timestamp now,
                                          CardWidgetCache *cache = nullptr, int cardLimit = -1, bool *cut = nullptr);
    // The "Assign to" rows: {id, name, icon, current} for everyone of the directory, the card's
    // current assignee (Me without one) marked.
    static QVariantList assignRows(const QList<Assignee> &everyone, const Loop &card);
    // A card's tile texts at now.
    static TodayRow cardRow(const Loop &card, platform::Timestamp now, TileTimeBlock block = TileTimeBlock::full);
    // The same with the online computers already read.
    static TodayRow cardRow(const Loop &card, platform::Timestamp now, TileTimeBlock block, const QList<RunDevice> &online);
    // A live chat run's row: its chat's title, its status line, Stop unless it is stopping, and
    // the stop-failed words after a failed press.
    static TodayRow liveRow(const LoopsController &c, const AgentRunInfo &run);
    // The cards' rows, appended in order; slotted rows are joined into one stack (first, last,
    // dividers between). shape sets what else each row carries; with a cache, tag names the
    // shape, and an unchanged card keeps its built row.
    // made, when not negative, makes only the first that many rows, joined as in the whole list.
    static void appendCardRows(std::vector<TodayRow> &rows, const QList<LoopPtr> &cards, platform::Timestamp now,
                               TileSlots joined, const std::function<void(TodayRow &)> &shape,
                               TileTimeBlock block = TileTimeBlock::full, CardWidgetCache *cache = nullptr,
                               const QString &tag = {}, qsizetype made = -1);
    // How many card tiles a long list makes at first, and how many more each time it is scrolled
    // within 400 px of its end.
    static constexpr int PageCards = 60;
    // What a card's menu offers, in menu order; nothing for a computer's ask.
    static QList<CardAction> actionsOf(const Loop &card);
    // The meta line's text for a row of width pixels in font (see ActivityTile::fitting).
    Q_INVOKABLE static QString fitMeta(const QStringList &parts, const QString &stepText, qreal width, const QFont &font);
    // "Show 2 more"; empty for 0 or less.
    static QString showMoreLabel(int n);
    // How long a note over the page stays: 3 s for a browser or link that would not open, 2 s
    // for everything else.
    Q_INVOKABLE static int toastMillis(const QString &text);

    QAbstractListModel *rows() { return &_rows; }
    QString body() const;
    QString tab() const;
    QString boardTitle() const;
    QString loadError() const;
    bool offline() const;
    // Agent work waits in the queue for a computer.
    bool queuedWork() const;
    static QString offlineText();
    bool hasOlder() const;
    bool loadingOlder() const;
    QString olderNote() const;
    // The group heads the loading placeholders stand under: waiting, working, up next.
    static QStringList loadingHeads();
    static QString emptyTitle();
    static QString emptyBody();
    static QString emptyAction();

    LoopsController *controller() const;

    // The desk's side panel: "none", "schedule" or "map", and whether it fills the desk body.
    QString panel() const { return _panel; }
    bool panelExpanded() const { return _panelExpanded; }
    // The desk segment shown selected: "schedule" while the schedule panel is open, else
    // "open" or "done" after the tab; empty for the archived tab.
    QString segment() const;
    bool mainBoard() const;
    // Opens the panel, or closes it when it is the open one (which also ends the expanded state).
    Q_INVOKABLE void togglePanel(const QString &panel);
    Q_INVOKABLE void closePanel();
    Q_INVOKABLE void toggleExpanded();
    // A tap on a desk segment: "open" and "done" close the schedule panel (never the map) and
    // pick the tab; "schedule" toggles its panel.
    Q_INVOKABLE void selectSegment(const QString &segment);
    // "Add column": a custom column at the end of the active board; a blank name adds nothing.
    Q_INVOKABLE void addColumn(const QString &title);
    // ---- boards ----
    // {id, title, active, main} per board, in the board order.
    Q_INVOKABLE QVariantList boardRows() const;
    Q_INVOKABLE void switchBoard(const QString &boardId);
    // A live row's Stop and chat buttons.
    Q_INVOKABLE void stopLive(const QString &rowId);
    Q_INVOKABLE void openLiveChat(const QString &rowId);
    // A blank name adds or renames nothing; the built-in board keeps its name.
    Q_INVOKABLE void addBoard(const QString &title);
    Q_INVOKABLE void renameBoard(const QString &title);
    // At once, without asking: its cards go back to their home places.
    Q_INVOKABLE void deleteBoard(const QString &boardId);
    // The desk's "More" menu: {value, label} entries in order.
    Q_INVOKABLE QVariantList deskMenu() const;
    // The phone top bar's "More": the places panel and the archived tab.
    Q_INVOKABLE QVariantList phoneMenu() const;
    // A custom column's menu: "Rename" and "Delete (cards go back)" (danger); none for the
    // built-in columns.
    static QVariantList columnMenuFor(const BoardColumn &column);
    // The same for a column's head row ("col:" + id).
    Q_INVOKABLE QVariantList columnMenu(const QString &rowId) const;
    Q_INVOKABLE QString columnTitle(const QString &rowId) const;
    Q_INVOKABLE void renameColumn(const QString &rowId, const QString &title);
    Q_INVOKABLE void deleteColumn(const QString &rowId);

    Q_INVOKABLE void setTab(const QString &tab);
    // Flips the "more" row of "waiting", "working" or "upnext".
    Q_INVOKABLE void toggleOpen(const QString &group);
    Q_INVOKABLE void retry();
    Q_INVOKABLE void loadOlder();
    // The list (and the archive dialog's) scrolled to offset of maximum: within 400 px of its end
    // it makes a page more of its rows.
    Q_INVOKABLE void scrolled(qreal offset, qreal maximum);
    Q_INVOKABLE void archiveScrolled(qreal offset, qreal maximum);
    // "Start task": the run is queued and runNow's words are shown as a toast.
    Q_INVOKABLE void startTask(const QString &cardId);
    Q_INVOKABLE void toggleDone(const QString &cardId);
    Q_INVOKABLE QVariantList assignees(const QString &cardId) const;
    // The pick of "Assign to" ("__me__" is the person); the controller's words as a toast.
    Q_INVOKABLE void assign(const QString &cardId, const QString &pick);
    // A tap on a card: its request, its chat, its run sheet, or else the editor (never for a
    // card made from a request).
    Q_INVOKABLE void openCard(const QString &cardId);
    // The card's menu: {id, label} entries, and why it cannot be archived (empty when it can, or
    // when that does not apply).
    Q_INVOKABLE QVariantList actions(const QString &cardId) const;
    Q_INVOKABLE QString archiveBlock(const QString &cardId) const;
    // The card's face ({case, image, name, icon, glyph, letter}), read against the directory.
    Q_INVOKABLE QVariantMap cardFace(const QString &cardId) const;
    // The roles of the tile the pointer carries: the card's own tile with the full time block and
    // no slot, whatever its list shows; empty for an unknown card.
    Q_INVOKABLE QVariantMap carriedTile(const QString &cardId) const;
    // Runs one menu entry; one at a time per card.
    Q_INVOKABLE void perform(const QString &cardId, const QString &actionId);
    // The end of a card's action (public for the coroutine that runs it).
    void actionEnded(const QString &cardId);
    // The cards whose action is running (their tiles show a bar and take no taps), and the
    // failure words of each card's last action, kept until its next action starts.
    QStringList busyCards() const { return QStringList(_acting.cbegin(), _acting.cend()); }
    QVariantMap cardErrors() const { return _errors; }

    // ---- request rows: a card whose request waits on the person draws as its request ----
    // The row's meta: how long it waited, then the card's title when the request's headline
    // does not already say it (a request's own card: who asks).
    static QString requestMeta(const Loop &card, const RequestModel &request, platform::Timestamp now);
    // One pressed button of a row: the card's own run takes retry, resume, stop, open-work and
    // its asked options or question; everything else goes the request's own way. True when the
    // answer was taken; the controller's words are toasted.
    static QCoro::Task<bool> answerRequest(QPointer<LoopsController> c, LoopPtr card, RequestModel request,
                                           RequestButton button, std::optional<QString> words,
                                           std::function<void(QString)> toast);
    // The row card of the card's request, or null when it asks nothing (kept while it asks).
    Q_INVOKABLE QObject *requestCard(const QString &cardId);
    Q_INVOKABLE QString requestMetaOf(const QString &cardId) const;
    // A computer's ask opens in a dialog of its own: the request card in full size. The page
    // asks for it when requestDialogRequested names the card; null when it asks nothing.
    Q_INVOKABLE QObject *requestDialogCard(const QString &cardId);
    int requestRevision() const { return _requestRevision; }

    // ---- focus on one card (a notification or link names it on the controller) ----
    static constexpr std::chrono::milliseconds focusRetry{500};
    static constexpr int focusTriesBeforeFallback = 24;
    static constexpr std::chrono::milliseconds focusHighlight{3500};
    static QString goneText();
    // The card shown highlighted, or empty.
    QString focusId() const { return _focusId; }
    const Open &open() const { return _open; }
    // The card's tile in the list layout's rows, or -1.
    Q_INVOKABLE int rowIndexOf(const QString &cardId) const;

    // ---- the archive dialog of the wider layouts ----
    // One tile per archived card of the board, in the controller's order.
    QAbstractListModel *archivedRows() { return &_archivedRows; }
    // "No archived cards in this view." while there are none, else empty.
    QString archivedEmpty() const;

signals:
    void changed();
    void panelChanged();
    // Words for a short note over the page.
    void toast(const QString &text);
    // An action on the card failed; its tile shows the text.
    void cardError(const QString &cardId, const QString &text);
    // The page opens the card editor, or the agent run sheet, on the card.
    void editRequested(const QString &cardId);
    void runSheetRequested(const QString &cardId);
    // Opening a computer ask's row: the page shows its request in a dialog; closed once an
    // answer was taken.
    void requestDialogRequested(const QString &cardId);
    void requestDialogDone();
    // The menu's "Hand to my companion": the page shows "Assign to" for the card.
    void assignRequested(const QString &cardId);
    void focusChanged();
    void actingChanged();
    void requestsChanged();
    // The view scrolls the focused tile into view (the list layout only can jump to it unbuilt).
    void bringIntoView(const QString &cardId);

private:
    struct Focus;
    void armFocus();
    void disarmFocus();
    void rebuild();
    std::shared_ptr<const Loop> find(const QString &cardId) const;

    QPointer<LoopsController> _c;
    std::shared_ptr<LoopsController> _held;
    TodayRowsModel _rows;
    TodayRowsModel _archivedRows;
    std::unique_ptr<CardWidgetCache> _cardCache;
    std::unique_ptr<CardWidgetCache> _archiveCache;
    Open _open;
    QString _focusId;
    // Shared so that the state's other files need not know it.
    std::shared_ptr<Focus> _focus;
    int _minuteListener = 0;
    QSet<QString> _acting;
    QVariantMap _errors;
    QHash<QString, RequestCardController *> _requestCards;
    QPointer<RequestCardController> _dialogCard;
    int _requestRevision = 0;
    void refreshRequestCards();
    static QCoro::Task<bool> answerFromRow(QPointer<TodayScreenState> self, QString cardId, RequestButton button,
                                           std::optional<QString> words);
    // A new action on the card clears the words of its last one.
    void clearError(const QString &cardId);
    // The card tiles the list and the archive make; whether rows were left unmade.
    int _shownCards = PageCards;
    int _shownArchived = PageCards;
    bool _listCut = false;
    bool _archiveCut = false;
    QString _panel = QStringLiteral("none");
    bool _panelExpanded = false;
};

} // namespace qh
