#pragma once
#include <QDateTime>
#include <QHash>
#include <QTimeZone>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include "core/analysis.h"
#include "platform/async/subscription.h"
#include "platform/models/keyed_list_model.h"
#include "shared/journal/journal_move_actions.h"
#include <qcorotask.h>

namespace qh {

class HomeController;
class JournalEntryIndex;

// One row of the desktop journal list.
struct JournalListRow {
    QString id;
    QString title;
    bool processing = false;
    bool isError = false;
    QString snippet;
    QString time;
    // The day label above the row; empty when the row shares the previous row's day.
    QString dayLabel;
    bool selected = false;
    // {color, tip} of the strongest three chakras.
    QVariantList dots;
    bool hidden = false;
    // The snippet is veiled: the journal is locked and the entry is not being analysed.
    bool obscured = false;

    QString key() const { return id; }
    static QList<QByteArray> roleNames() {
        return {"entryId", "title", "processing", "isError", "snippet", "time", "dayLabel", "selected", "dots", "hidden", "obscured"};
    }
    QVariant value(int position) const;
    bool operator==(const JournalListRow &) const = default;
};

// The desktop journal page: the entries the home controller holds, narrowed by the search,
// grouped by day, with one entry shown on the right. The newest visible entry is shown until
// the person picks one, and again whenever the picked one leaves the list.
class DesktopJournalPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QObject *rows READ rows CONSTANT)
    Q_PROPERTY(int rowCount READ rowCount NOTIFY changed)
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY changed)
    Q_PROPERTY(bool hasMoreEntries READ hasMoreEntries NOTIFY changed)
    Q_PROPERTY(QString footerText READ footerText NOTIFY changed)
    Q_PROPERTY(QVariantMap shown READ shown NOTIFY changed)
    Q_PROPERTY(QVariantList busyMoves READ busyMoves NOTIFY changed)
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    // What the right side shows: "locked", "entry" or "empty", with the empty state's texts.
    Q_PROPERTY(QString pane READ pane NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptySubtitle READ emptySubtitle NOTIFY changed)
    Q_PROPERTY(bool lockEnabled READ lockEnabled NOTIFY changed)
public:
    explicit DesktopJournalPageState(QObject *parent = nullptr);
    ~DesktopJournalPageState() override;

    static constexpr int HistoryLength = 6;
    // Rows made at first and added each time the list nears its end.
    static constexpr int FirstRows = 60;

    bool ready() const { return bool(_homeObject); }
    QString query() const { return _query; }
    void setQuery(const QString &query);
    QString subtitle() const { return _subtitle; }
    QString pane() const;
    QString emptyTitle() const { return emptyTextsFor(_total, !_query.trimmed().isEmpty()).first; }
    QString emptySubtitle() const { return emptyTextsFor(_total, !_query.trimmed().isEmpty()).second; }
    // The right side's empty state: no entries at all, or none matching the search.
    static std::pair<QString, QString> emptyTextsFor(int total, bool searching);
    // "That's everything — 1 entry".
    static QString footerTextFor(int count);
    QObject *rows() { return &_rows; }
    const platform::KeyedListModel<JournalListRow> &rowModel() const { return _rows; }
    int rowCount() const { return _rows.count(); }
    bool searching() const { return !_query.trimmed().isEmpty(); }
    bool isLoadingMore() const;
    bool hasMoreEntries() const;
    QString footerText() const;
    QVariantMap shown() const { return _shown; }
    QString selectedId() const { return _selectedId; }
    QVariantList busyMoves() const;
    bool locked() const;
    bool lockEnabled() const;

    // Shows the entry once the journal may be read (after the check when locked).
    Q_INVOKABLE void select(const QString &entryId);
    Q_INVOKABLE void unlock();
    Q_INVOKABLE void lockNow();
    // Hides the entry, or reveals a hidden one (after the check).
    Q_INVOKABLE void toggleHidden(const QString &entryId);
    Q_INVOKABLE void undoHide(const QString &entryId);
    Q_INVOKABLE void loadMore();
    // The list's scroll: within 400 pixels of its end, the next page loads.
    Q_INVOKABLE void scrolled(qreal offset, qreal maximum);
    Q_INVOKABLE void retry(const QString &entryId);
    // The shown entry's story idea at that index (its "storyIdeas") opens the creation sheet.
    Q_INVOKABLE void makeStory(int index);
    // The chat about the shown entry's analysis, on a page of its own.
    Q_INVOKABLE void openAnalysisChat();
    // That page's arguments: the entry and its analysis as the first two turns, the title and
    // what the agent chat is told about the entry.
    static QVariantMap analysisChatArguments(const Analysis &entry);
    // The analysis's character and scene suggestions: {kind, label, name, description} each,
    // and the text the creation sheet opens with.
    static QVariantList storyIdeas(const Analysis &entry);
    // Marks the shown entry's move done, or open again when it was done; undone when refused.
    Q_INVOKABLE void toggleMove(const QString &moveId);
    // Puts the shown entry's move on the person's list for the picked time (the fields of
    // MoveWhenPick::toBody); undone with a toast when refused.
    Q_INVOKABLE void addMoveToList(const QString &moveId, const QVariantMap &pick);

    // --- The page's rules, each on its own ---
    static QString dayLabel(const std::optional<EntryDate> &date, const QDateTime &now);
    static QString dayLabel(const QDate &day, const QDate &today);
    static bool sameDay(const std::optional<EntryDate> &a, const std::optional<EntryDate> &b);
    static QString searchText(const Analysis &entry);
    static QString subtitleFor(int total, int visible, bool searching);
    static QString fullDate(const std::optional<EntryDate> &date);
    // Emotions, keywords and tags, blank and repeated ones left out, at most 8.
    static QStringList chipsOf(const Analysis &entry);
    static bool isProcessing(const Analysis &entry);
    // The refusal's own words ("detail", trimmed) or the standard sentence.
    static QString serverReason(const QByteArray &body);
    // The icon of a move's kind on its card.
    static QString moveIcon(const QString &kind);
    // The chakras as the energy views read them (missing values stay missing).
    static QVariantList chakraMaps(const QList<Chakra> &chakras);
    // Earlier entries with chakras, newest first, at most six: the index's date order from the
    // entry back, hidden ones (when given) left out.
    static QList<std::shared_ptr<Analysis>> historyIn(const Analysis &entry, const JournalEntryIndex &index, const QSet<QString> *hidden);

signals:
    void changed();
    // A short message for the page's toast; with an undoId, the toast offers "Undo" for it.
    // kind: "" (info), "error" or "success".
    void toast(const QString &message, const QString &undoId = {}, const QString &kind = {});

private:
    // What a row needs of an entry, worked out once per change of the entries.
    struct Derived {
        QString title;
        QString snippet;
        QString time;
        QDate day;
        QVariantList dots;
        bool processing = false;
    };
    const Derived &derived(const Analysis &entry);
    void attach();
    void rebuild();
    QVariantMap shownMap(const std::shared_ptr<Analysis> &entry);
    QVariantMap usualMeansMap() const;
    QVariantMap usualCountsMap() const;
    QCoro::Task<> selectWhenReadable(QString entryId);
    QCoro::Task<> flipHidden(QString entryId);

    // The home controller, held weakly (QObject: the header stays light).
    HomeController *home() const;
    QPointer<QObject> _homeObject;
    QMetaObject::Connection _homeUpdates;
    // A sign-out drops the journal's controller and a sign-in brings a new one: the page
    // follows, rather than showing the old person's list or none until a restart.
    std::optional<platform::Subscription> _signIns;
    QString _query;
    QString _selectedId;
    QString _subtitle;
    int _total = 0;
    // An empty journal was opened once: there is nothing to guard, and the first entry written
    // here must not vanish behind the lock.
    bool _emptyOpened = false;
    QVariantMap _shown;
    std::shared_ptr<Analysis> _shownEntry;
    mutable JournalMoveActions _moves{QStringLiteral("desktop")};
    platform::KeyedListModel<JournalListRow> _rows;
    QHash<const Analysis *, Derived> _derived;
    // Rows made of the list, and how many the list holds.
    int _window = FirstRows;
    int _listed = 0;
    // Day labels of the list, for the day they were made on ("TODAY" changes at midnight).
    QHash<QDate, QString> _dayLabels;
    QDate _dayLabelsToday;
    QTimeZone _zone;
};

} // namespace qh
