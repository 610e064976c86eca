#pragma once
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcorotask.h>

#include "core/analysis.h"
#include "platform/models/keyed_list_model.h"

namespace qh {

class HomeController;

// One row of the phone-layout entry list.
struct JournalCardRow {
    QString id;
    // "none" (no title: nothing shown), "error" or "normal".
    QString kind;
    bool pending = false;
    QString title;
    QString time;
    bool edited = false;
    QString text;
    QString picture;
    bool hidden = false;
    // Colours of at most three energy dots.
    QVariantList dots;
    // The first row's normal card carries the entry-card tour step.
    bool tourStep = false;

    QString key() const { return id; }
    static QList<QByteArray> roleNames() {
        return {"entryId", "kind", "pending", "title", "time", "edited", "text", "picture", "hidden", "dots", "tourStep"};
    }
    QVariant value(int position) const;
    bool operator==(const JournalCardRow &) const = default;
};

// The list area under the "Entries" header of the phone-layout journal: the entries the home
// controller holds as cards, newest first, the lock chip, and what a card's taps do.
class JournalEntryListState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *rows READ rows CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    Q_PROPERTY(bool lockEnabled READ lockEnabled NOTIFY changed)
    Q_PROPERTY(QString lockChipLabel READ lockChipLabel NOTIFY changed)
    Q_PROPERTY(QString lockChipIcon READ lockChipIcon NOTIFY changed)
    // The brightness the dots of unknown dimensions follow.
    Q_PROPERTY(bool light READ light WRITE setLight NOTIFY changed)
public:
    explicit JournalEntryListState(QObject *parent = nullptr);
    ~JournalEntryListState() override;

    // Paging starts when a scroll ends closer than this to the end of the content.
    static constexpr double PagingReach = 500;
    static inline const QString EmptyText = QStringLiteral("Start sharing your thoughts above");
    static inline const QString LoadingMoreText = QStringLiteral("Loading more entries...");
    static inline const QString PendingTitle = QStringLiteral("Analysing your thoughts…");
    static inline const QString EntryCardTip = QStringLiteral("Tap on the entry to see energy analysis.");

    QObject *rows() { return &_rows; }
    const platform::KeyedListModel<JournalCardRow> &rowModel() const { return _rows; }
    bool loading() const;
    bool empty() const { return _rows.count() == 0; }
    bool hasMore() const;
    bool refreshing() const { return _refreshing; }
    bool locked() const;
    bool lockEnabled() const;
    QString lockChipLabel() const { return locked() ? QStringLiteral("Unlock") : QStringLiteral("Lock"); }
    QString lockChipIcon() const { return locked() ? QStringLiteral("lock") : QStringLiteral("lock_open"); }
    bool light() const { return _light; }
    void setLight(bool light);

    // A tap on a normal card (tour: opened by the entry-card tour step).
    Q_INVOKABLE void openEntry(const QString &entryId, bool tour = false);
    // True when the entry page was opened.
    QCoro::Task<bool> _openEntry(QString entryId, bool tour);
    Q_INVOKABLE void toggleHidden(const QString &entryId);
    QCoro::Task<> _toggleHidden(QString entryId);
    Q_INVOKABLE void undoHide(const QString &entryId);
    Q_INVOKABLE void retry(const QString &entryId);
    // Pull-to-refresh: `refreshing` stays set until the reload and its sync are done.
    Q_INVOKABLE void refresh();
    // A scroll gesture ended with `remaining` pixels of content below the visible part.
    Q_INVOKABLE void scrollEnded(double remaining);
    Q_INVOKABLE void lockChipTapped();
    // The first entry's title is still the submit path's placeholder.
    Q_INVOKABLE bool firstEntryAnalysing() const;

    // --- The list's rules, each on its own ---
    static QString cardKind(const Analysis &entry, const QStringList &failedIds);
    // The colour of a dimension's dot by its exact name.
    static QColor dotColor(const std::optional<QString> &name, bool light);
    // The three strongest dimensions' colours, strongest first (stored order among equals).
    static QVariantList dots(const Analysis &entry, bool light);
    static QString cardTitle(const Analysis &entry);

signals:
    void changed();
    // kind: "" (info), "error" or "success"; with an undoId the toast offers "Undo".
    void toast(const QString &message, const QString &undoId = {}, const QString &kind = {});

private:
    // The registered home controller, found again when it was replaced.
    HomeController *home() const;
    void attach() const;
    void rebuild();
    QCoro::Task<> runRefresh();

    mutable QPointer<QObject> _homeObject;
    mutable QMetaObject::Connection _homeUpdates;
    mutable QMetaObject::Connection _homeToasts;
    platform::KeyedListModel<JournalCardRow> _rows;
    bool _light = true;
    bool _refreshing = false;
};

} // namespace qh
