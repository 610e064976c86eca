#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace qh {

// The running state and the measures of a grid of review media: which tile is open, how many
// columns fit, and the words assistive technology reads for each tile. The view lays it out.
class ReviewMediaGridState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Maps of type, url, label, poster.
    Q_PROPERTY(QVariantList items READ items WRITE setItems NOTIFY itemsChanged)
    // -1 when no tile is open.
    Q_PROPERTY(int openIndex READ openIndex WRITE setOpenIndex NOTIFY openIndexChanged)
public:
    static constexpr double Gap = 8;
    static constexpr double RowGap = 10;
    static constexpr double UnboundedWidth = 320;
    static constexpr int StripSquares = 4;

    explicit ReviewMediaGridState(QObject *parent = nullptr);

    QVariantList items() const { return _items; }
    // New items keep the open tile only when the list has the same length and the item at
    // the open index is unchanged.
    void setItems(const QVariantList &items);
    int openIndex() const { return _open; }
    void setOpenIndex(int index);

    // floor((width + 8) / 100) clamped to 1..8; an unbounded width counts as 320.
    Q_INVOKABLE static int columns(double width);
    // floor((width - (columns - 1) * 8) / columns).
    Q_INVOKABLE static double tileSide(double width);
    // The label, or "clip" / "picture" when it is empty.
    Q_INVOKABLE QString nameAt(int index) const;
    // "Play <name>" for a clip, "Show larger: <name>" for a picture.
    Q_INVOKABLE QString openLabelAt(int index) const;
    // "Show smaller: <name>"
    Q_INVOKABLE QString closeLabelAt(int index) const;
    // The strip's counter: "+n" for the items past the fourth, else "".
    Q_INVOKABLE static QString moreLabel(int count);

    static double effectiveWidth(double width);

signals:
    void itemsChanged();
    void openIndexChanged();

private:
    QVariantMap itemAt(int index) const;
    QVariantList _items;
    int _open = -1;
};

} // namespace qh
