/*
 * Carries the window settings to X11 and Qt. The collection behaviour and the movable flag are
 * kept in the object even without a window, and the X11 helpers talk to the server through Qt's
 * own connection, doing nothing when there is none. Dragging goes through an event filter on the
 * window, which starts a system move when a left press finds no item that takes it.
 */
#include "native/x11_window_backend.h"

#include <QDebug>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace qh {

namespace {

xcb_connection_t *x11Connection() {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11) {
        // Reached on each call without X11, so the static flag keeps it to one log line.
        static bool logged = false;
        if (!std::exchange(logged, true))
            qDebug().noquote() << "[window_chrome] no X11 display: workspace and title-bar changes stay in the app";
        return nullptr;
    }
    return x11->connection();
}

xcb_atom_t internAtom(xcb_connection_t *c, const char *name) {
    // The reply is waited for, a round trip to the server, and has to be freed here as xcb
    // requires. A failed request gives XCB_ATOM_NONE, on which the callers give up.
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

xcb_window_t rootOf(xcb_connection_t *c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// EWMH: a mapped window asks the window manager; an unmapped one sets its own _NET_WM_STATE,
// which the window manager reads when it maps the window.
void setSticky(QWindow *window, bool on) {
    xcb_connection_t *c = x11Connection();
    if (!c) return;
    // winId() creates the native window if there is none yet, so the property can be set before
    // the window is first shown.
    const auto win = xcb_window_t(window->winId());
    const xcb_atom_t state = internAtom(c, "_NET_WM_STATE");
    const xcb_atom_t sticky = internAtom(c, "_NET_WM_STATE_STICKY");
    if (state == XCB_ATOM_NONE || sticky == XCB_ATOM_NONE) return;
    if (window->isVisible()) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = win;
        event.type = state;
        event.data.data32[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
        // The slot after this one stays 0, so the message changes this single state.
        event.data.data32[1] = sticky;
        event.data.data32[3] = 1;  // a normal application asks
        // Sent to the root window with the substructure masks, because that is where the window
        // manager listens for such requests.
        xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
    } else {
        // The property holds the full list of states, so those already there are read first and
        // written back with the change.
        QList<xcb_atom_t> atoms;
        if (auto *reply = xcb_get_property_reply(c, xcb_get_property(c, 0, win, state, XCB_ATOM_ATOM, 0, 64), nullptr)) {
            const auto *data = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            for (int i = 0; i < xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t)); ++i) atoms.append(data[i]);
            std::free(reply);
        }
        // Removing first keeps the atom from being listed twice.
        atoms.removeAll(sticky);
        if (on) atoms.append(sticky);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, state, XCB_ATOM_ATOM, 32, std::uint32_t(atoms.size()),
                            atoms.constData());
    }
    // xcb queues requests that wait for no reply; without the flush the change could stay in the
    // buffer.
    xcb_flush(c);
}

void setThemeVariant(QWindow *window, bool dark) {
    xcb_connection_t *c = x11Connection();
    if (!c) return;
    const xcb_atom_t variant = internAtom(c, "_GTK_THEME_VARIANT");
    const xcb_atom_t utf8 = internAtom(c, "UTF8_STRING");
    if (variant == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return;
    const QByteArray value = dark ? QByteArrayLiteral("dark") : QByteArrayLiteral("light");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), variant, utf8, 8,
                        std::uint32_t(value.size()), value.constData());
    xcb_flush(c);
}

bool takesPresses(const QQuickItem *item) {
    // MouseArea's own "enabled" leaves its accepted buttons as they were.
    if (item->acceptedMouseButtons() & Qt::LeftButton)
        return !item->inherits("QQuickMouseArea") || item->property("enabled").toBool();
    // Pointer handlers (TapHandler, DragHandler, …) are children of the item they serve.
    const auto children = item->children();
    return std::any_of(children.cbegin(), children.cend(),
                       [](const QObject *o) { return o->inherits("QQuickPointerHandler"); });
}

// Whether some visible, enabled item under scenePos within item's subtree takes presses.
bool interactiveAt(const QQuickItem *item, QPointF scenePos) {
    // A hidden or disabled item takes its whole subtree out of the search.
    if (!item->isVisible() || !item->isEnabled()) return false;
    const bool inside = item->contains(item->mapFromScene(scenePos));
    // Children may reach outside a parent that does not clip: on an item 100 wide, a press at x
    // 120 can still hit a child lying from 110 to 130, so the search goes on.
    if (item->clip() && !inside) return false;
    const auto children = item->childItems();
    for (const QQuickItem *child : children)
        if (interactiveAt(child, scenePos)) return true;
    return inside && takesPresses(item);
}

// The two colours are the button and the window; Qt works out the other roles from them.
QPalette darkPalette() { return QPalette(QColor(0x3c, 0x3c, 0x3c), QColor(0x2b, 0x2b, 0x2b)); }
QPalette lightPalette() { return QPalette(QColor(0xef, 0xef, 0xef), QColor(0xf6, 0xf6, 0xf6)); }

} // namespace

X11WindowBackend::X11WindowBackend(QObject *parent) : QObject(parent) {}

X11WindowBackend::~X11WindowBackend() {
    if (_window) _window->removeEventFilter(this);
}

void X11WindowBackend::setWindow(QWindow *window) {
    if (_window) _window->removeEventFilter(this);
    _window = window;
    if (_window && _movable) _window->installEventFilter(this);
}

void X11WindowBackend::setCollectionBehavior(quint64 behavior) {
    const bool wasSticky = _behavior & CanJoinAllSpaces;
    _behavior = behavior;
    // Only joining all workspaces has an X11 form; the other bits are kept as given.
    const bool sticky = behavior & CanJoinAllSpaces;
    // The floating value 273 (1 + 16 + 256) has the sticky bit, so going from 0 to 273 sends one
    // request, while 273 to 257 sends none.
    if (_window && sticky != wasSticky) setSticky(_window, sticky);
}

void X11WindowBackend::setMovableByBackground(bool movable) {
    _movable = movable;
    if (!_window) return;
    _window->removeEventFilter(this);
    if (movable) _window->installEventFilter(this);
}

void X11WindowBackend::invalidateShadow() {
    // The compositor draws the shadow from the window's shape; a repaint is all it needs.
    if (_window) _window->requestUpdate();
}

void X11WindowBackend::setApplicationAppearance(bool dark) {
    QGuiApplication::setPalette(dark ? darkPalette() : lightPalette());
}

void X11WindowBackend::setWindowAppearance(bool dark) {
    if (_window) setThemeVariant(_window, dark);
}

bool X11WindowBackend::isBackgroundAt(QWindow *window, QPointF pos) {
    auto *quick = qobject_cast<QQuickWindow *>(window);
    // A window without Qt Quick items is background all over.
    if (!quick) return true;
    return !interactiveAt(quick->contentItem(), pos);
}

bool X11WindowBackend::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _window && _movable && event->type() == QEvent::MouseButtonPress) {
        const auto *press = static_cast<QMouseEvent *>(event);
        // A started move consumes the press; when startSystemMove() returns false, the press goes
        // on to the window as usual.
        if (press->button() == Qt::LeftButton && isBackgroundAt(_window, press->position()))
            return _window->startSystemMove();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qh
