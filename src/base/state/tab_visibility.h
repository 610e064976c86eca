#pragma once
#include <QQuickItem>

namespace qh {

// A marker placed above a tab's screen holding whether that tab is the visible one. The
// desktop places none, so every screen counts as visible.
class TabVisibility : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
public:
    using QQuickItem::QQuickItem;

    bool active() const { return _active; }
    void setActive(bool active);

    // The nearest marker above item (or item itself); true when there is none.
    static bool isActive(const QQuickItem *item);

signals:
    void activeChanged();

private:
    bool _active = true;
};

} // namespace qh
