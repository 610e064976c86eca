#pragma once
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;

namespace qh {

// Escape for the window's own layers (the palette, the studio, the full player, the context
// rail, the dock): it peels one only when the key went unused by what holds the keyboard and
// by every popup over it, so a menu or a list opened last closes first and alone. A shortcut
// would take the key before any of them saw it.
class LayerEscape : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit LayerEscape(QQuickItem *parent = nullptr);
    ~LayerEscape() override;

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(QQuickWindow *window);
    QPointer<QQuickWindow> _window;
    bool _delivering = false;
};

} // namespace qh
