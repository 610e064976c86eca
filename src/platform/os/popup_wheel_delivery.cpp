#include "platform/os/popup_wheel_delivery.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWheelEvent>
#include <algorithm>
#include <memory>

namespace qh::platform {

namespace {

// The overlay Qt makes for a window's popups, kept by Qt under this property of the window.
QQuickItem *overlayOf(QQuickWindow *window) {
    return qvariant_cast<QQuickItem *>(window->property("_q_QQuickOverlay"));
}

// A popup's own item is a child of the overlay whose QObject parent is the popup.
QObject *popupOf(QQuickItem *item) {
    QObject *owner = item->parent();
    return owner && owner->inherits("QQuickPopup") ? owner : nullptr;
}

// The popup item under the point, topmost first in painting order, when no modal popup is
// painted above it; nullptr when the pointer is over none, or a modal one covers it.
QQuickItem *reachablePopupAt(QQuickItem *overlay, QPointF scenePoint) {
    QList<QQuickItem *> children = overlay->childItems();
    // Painting order: z first, then the order of the children.
    std::stable_sort(children.begin(), children.end(), [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        QQuickItem *item = *it;
        QObject *popup = item->isVisible() ? popupOf(item) : nullptr;
        if (!popup) continue;
        if (item->contains(item->mapFromScene(scenePoint))) return item;
        if (popup->property("modal").toBool()) return nullptr;
    }
    return nullptr;
}

class Delivery final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Wheel || _delivering) return false;
        auto *window = qobject_cast<QQuickWindow *>(watched);
        QQuickItem *overlay = window ? overlayOf(window) : nullptr;
        if (!overlay || !overlay->isVisible()) return false;
        auto *wheel = static_cast<QWheelEvent *>(event);
        if (!reachablePopupAt(overlay, wheel->position())) return false;
        // Delivered past the overlay's own filter, which would eat it; the overlay watches the
        // window again at once.
        QPointer<QQuickItem> guard(overlay);
        window->removeEventFilter(overlay);
        const std::unique_ptr<QWheelEvent> copy(wheel->clone());
        _delivering = true;
        QCoreApplication::sendEvent(window, copy.get());
        _delivering = false;
        wheel->setAccepted(copy->isAccepted());
        if (guard) window->installEventFilter(guard);
        return true;
    }

private:
    bool _delivering = false;
};

} // namespace

void PopupWheelDelivery::install() {
    static Delivery *delivery = nullptr;
    if (delivery || !QCoreApplication::instance()) return;
    // On the application, so it sees the wheel before the overlay's filter on the window does.
    delivery = new Delivery(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(delivery);
}

} // namespace qh::platform
