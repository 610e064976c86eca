#pragma once
#include <QFont>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include "services/loops/model/board_filter.h"

namespace qh {

class ActivitySnapshot;
class AssigneeDirectory;
class LoopsController;
class TodayScreenState;

// One who chip: whose cards it narrows the board to, and how many open cards that shows.
struct WhoChoice {
    QString id;  // "__all__", "__me__", an agent id, or "av:" and an avatar id
    QString label;
    int count = 0;
    bool selected = false;
    bool operator==(const WhoChoice &) const = default;
};

// The filter row of the Activity page: Everyone, Me, the agents and the avatars as chips with
// their counts, written straight to the board's filter (never kept here). Chips that do not fit
// on the row go into a "More" menu.
class BoardFilterBarState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qh::TodayScreenState *pageState READ pageState WRITE setPageState NOTIFY pageStateChanged)
    // {id, label, count, selected} per chip, in row order.
    Q_PROPERTY(QVariantList choices READ choiceMaps NOTIFY changed)
public:
    explicit BoardFilterBarState(QObject *parent = nullptr);
    ~BoardFilterBarState() override;

    static QList<WhoChoice> choicesFor(const AssigneeDirectory &directory, const ActivitySnapshot &snapshot,
                                       const BoardFilter &filter);
    // The filter a chip sets when chosen while current is set.
    static BoardFilter chosen(const QString &id, const BoardFilter &current);
    // How many chips stand on the row of maxWidth, room kept for "More" before all but the
    // last; every chip when they all fit.
    static int fitting(const QList<qreal> &chipWidths, qreal moreWidth, qreal maxWidth);

    TodayScreenState *pageState() const { return _page; }
    void setPageState(TodayScreenState *page);
    void setController(LoopsController *controller);
    void setDirectory(std::shared_ptr<AssigneeDirectory> directory);
    QList<WhoChoice> choices() const;
    QVariantList choiceMaps() const;

    Q_INVOKABLE void choose(const QString &id);
    // The row laid out in width: {shown: the chips on the row, more: whether the "More" chip
    // stands after them, moreLabel, moreSelected}.
    Q_INVOKABLE QVariantMap layout(qreal width, const QFont &labelFont, const QFont &countFont) const;

signals:
    void pageStateChanged();
    void changed();

private:
    QPointer<TodayScreenState> _page;
    QPointer<LoopsController> _controller;
    QMetaObject::Connection _boardLink;
    std::shared_ptr<AssigneeDirectory> _directory;
};

} // namespace qh
