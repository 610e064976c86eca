/*
 * Sends faked pointer, button and key events to an X display through XTEST and reads screen and
 * window geometry over the same connection. The constructor opens the display and asks the server
 * for the extension; the injecting methods return at once unless both worked, while the geometry
 * queries need just the connection. Events queue in Xlib's buffer, so a batch of them ends with
 * flush(), though the spare-key path syncs by itself. Characters without a directly usable key go
 * through Impl, which lends them an empty keycode and clears it again after the tap.
 */
#include "services/screen_share/xtest_input_backend.h"

#include "platform/os/shared_library.h"

#include <QPoint>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <QDebug>
#include <cmath>
#include <mutex>

namespace qh {

namespace {
// XTEST is opened with the first backend: only a share's remote input fakes events, so a start
// need not load it.
struct XTestApi {
    // The pointer types are taken from the XTest header's declarations, so a changed signature
    // there shows up when this is compiled.
    decltype(&::XTestQueryExtension) queryExtension = nullptr;
    decltype(&::XTestFakeKeyEvent) fakeKey = nullptr;
    decltype(&::XTestFakeButtonEvent) fakeButton = nullptr;
    decltype(&::XTestFakeMotionEvent) fakeMotion = nullptr;
    bool ok = false;
};

const XTestApi &xtestApi() {
    static const XTestApi api = [] {
        // Static, so the library object outlives the lambda: the function pointers copied into the
        // result lead into it.
        static platform::SharedLibrary lib({"libXtst.so.6", "libXtst.so"});
        XTestApi a;
        // The chain stops at the first symbol that does not resolve, so the later pointers stay
        // null. Check ok before calling through any of them.
        a.ok = lib.resolve(a.queryExtension, "XTestQueryExtension") && lib.resolve(a.fakeKey, "XTestFakeKeyEvent") &&
               lib.resolve(a.fakeButton, "XTestFakeButtonEvent") && lib.resolve(a.fakeMotion, "XTestFakeMotionEvent");
        if (!a.ok) qWarning().noquote() << QStringLiteral("[screenshare] no input injection: %1").arg(lib.error());
        return a;
    }();
    return api;
}
} // namespace

struct XTestInputBackend::Impl {
    Display *display = nullptr;
    bool xtest = false;
    // The spare keycode lent to characters without a key, when there is one.
    int spare = 0;

    // Searches from the highest keycode down for one that has no keysym on any level. Returns 0
    // when there is none or the map cannot be read; X keycodes start at 8, so 0 cannot be a real
    // one.
    int findSpare() {
        int min = 0, max = 0;
        XDisplayKeycodes(display, &min, &max);
        int perCode = 0;
        KeySym *map = XGetKeyboardMapping(display, KeyCode(min), max - min + 1, &perCode);
        if (!map) return 0;
        int found = 0;
        for (int code = max; code >= min && !found; --code) {
            bool empty = true;
            // The map is flat, with perCode entries for each key from min on: with min 8 and
            // perCode 7, keycode 10 owns entries 14 to 20.
            for (int i = 0; i < perCode; ++i)
                if (map[(code - min) * perCode + i] != NoSymbol) empty = false;
            if (empty) found = code;
        }
        XFree(map);
        return found;
    }

    // Keeps the keycode it finds for later characters. When none is free the character is dropped,
    // and the next one searches again.
    void typeWithSpare(KeySym sym) {
        if (!spare) spare = findSpare();
        if (!spare) return;
        // The same keysym on both levels, so a held Shift does not change the character.
        KeySym syms[2] = {sym, sym};
        XChangeKeyboardMapping(display, spare, 2, syms, 1);
        // Waits until the server has taken the new mapping before the key is pressed.
        XSync(display, False);
        xtestApi().fakeKey(display, KeyCode(spare), True, CurrentTime);
        xtestApi().fakeKey(display, KeyCode(spare), False, CurrentTime);
        XSync(display, False);
        KeySym none[2] = {NoSymbol, NoSymbol};
        // Emptied again so that the keycode is not left producing the last character typed.
        XChangeKeyboardMapping(display, spare, 2, none, 1);
        XSync(display, False);
    }
};

namespace {
// Xlib ignores the returned value; that the handler returns at all lets the process go on. It must
// not send X requests itself.
int reportXError(Display *, XErrorEvent *e) {
    qWarning().noquote() << QStringLiteral("[screenshare] X error %1 (request %2) on resource 0x%3, ignored")
                                .arg(int(e->error_code))
                                .arg(int(e->request_code))
                                .arg(qulonglong(e->resourceid), 0, 16);
    return 0;
}
} // namespace

void quietXErrors() {
    // Xlib's own handler ends the process, and a shared window may close at any moment.
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(reportXError); });
}

XTestInputBackend::XTestInputBackend() : _d(std::make_unique<Impl>()) {
    // Installed before the connection exists, so that it covers the first request too.
    quietXErrors();
    _d->display = XOpenDisplay(nullptr);
    // A null display leaves an object that can still be called: the methods test for it and do
    // nothing or return an empty result.
    if (!_d->display) return;
    int event = 0, error = 0, major = 0, minor = 0;
    // The order matters: without the library queryExtension is null, and the first test keeps it
    // from being called.
    _d->xtest = xtestApi().ok && xtestApi().queryExtension(_d->display, &event, &error, &major, &minor);
}

XTestInputBackend::~XTestInputBackend() {
    if (_d->display) XCloseDisplay(_d->display);
}

bool XTestInputBackend::connected() const { return _d->display != nullptr; }
bool XTestInputBackend::trusted() const { return _d->display && _d->xtest; }

std::optional<QRectF> XTestInputBackend::mainDisplayBounds() {
    if (!_d->display) return std::nullopt;
    const int screen = DefaultScreen(_d->display);
    const int w = DisplayWidth(_d->display, screen), h = DisplayHeight(_d->display, screen);
    if (w <= 0 || h <= 0) return std::nullopt;
    return QRectF(0, 0, w, h);
}

std::optional<QRectF> XTestInputBackend::windowBounds(qint64 window) {
    if (!_d->display || window <= 0) return std::nullopt;
    XWindowAttributes attrs;
    // A minimised window, or one inside an unmapped parent, is not viewable and has no bounds
    // here.
    if (!XGetWindowAttributes(_d->display, ::Window(window), &attrs) || attrs.map_state != IsViewable) return std::nullopt;
    int x = 0, y = 0;
    ::Window child = 0;
    // The position in attrs is relative to the parent, often the window manager's frame, so the
    // window's own corner is translated to root coordinates.
    if (!XTranslateCoordinates(_d->display, ::Window(window), DefaultRootWindow(_d->display), 0, 0, &x, &y, &child))
        return std::nullopt;
    if (attrs.width <= 0 || attrs.height <= 0) return std::nullopt;
    return QRectF(x, y, attrs.width, attrs.height);
}

QList<InputBackend::Window> XTestInputBackend::windows() {
    QList<Window> list;
    if (!_d->display) return list;
    Display *d = _d->display;
    const ::Window root = DefaultRootWindow(d);
    // The window manager's list of client windows; without one there is nothing to offer.
    const auto property = [d](::Window w, const char *name, Atom type, unsigned long &count) -> unsigned char * {
        Atom actual = None;
        int format = 0;
        unsigned long after = 0;
        unsigned char *data = nullptr;
        count = 0;
        // The length is counted in 32-bit units, so at most 256 KiB is read. On success the caller
        // owns the data and frees it with XFree.
        if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 16, False, type, &actual, &format, &count, &after, &data)
                != Success
            || !data) {
            count = 0;
            return nullptr;
        }
        return data;
    };
    unsigned long count = 0;
    unsigned char *clients = property(root, "_NET_CLIENT_LIST", XA_WINDOW, count);
    if (!clients) return list;
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    // Xlib hands over 32-bit property items as an array of long, also where a long has 64 bits, so
    // the ids must be read with that type.
    const auto *ids = reinterpret_cast<const unsigned long *>(clients);
    for (unsigned long i = 0; i < count; ++i) {
        const ::Window w = ids[i];
        if (!windowBounds(qint64(w))) continue;
        unsigned long length = 0;
        QString name;
        if (unsigned char *text = property(w, "_NET_WM_NAME", utf8, length)) {
            name = QString::fromUtf8(reinterpret_cast<const char *>(text), qsizetype(length));
            XFree(text);
        } else if (char *old = nullptr; XFetchName(d, w, &old) && old) {
            name = QString::fromLocal8Bit(old);
            XFree(old);
        }
        name = name.trimmed();
        if (!name.isEmpty()) list << Window{qint64(w), name};
    }
    XFree(clients);
    return list;
}

void XTestInputBackend::moveTo(QPointF point) {
    if (!trusted()) return;
    // Screen -1 stands for the screen the pointer is on. Coordinates go to the nearest pixel, so
    // 10.6 becomes 11.
    xtestApi().fakeMotion(_d->display, -1, int(std::lround(point.x())), int(std::lround(point.y())), CurrentTime);
}

void XTestInputBackend::button(int xButton, bool down) {
    if (!trusted()) return;
    xtestApi().fakeButton(_d->display, unsigned(xButton), down ? True : False, CurrentTime);
}

void XTestInputBackend::key(quint32 keysym, bool down) {
    if (!trusted()) return;
    const KeyCode code = XKeysymToKeycode(_d->display, KeySym(keysym));
    if (code) {
        xtestApi().fakeKey(_d->display, code, down ? True : False, CurrentTime);
    } else if (down) {
        // The press already sends the whole tap, so the later release finds no keycode and does
        // nothing.
        _d->typeWithSpare(KeySym(keysym));
    }
}

// "A" (0x41) keeps its value as keysym, while the euro sign (0x20AC) becomes 0x10020AC.
void XTestInputBackend::unicode(char32_t codepoint) {
    if (!trusted()) return;
    // Latin-1 characters are their own keysyms; the rest live at 0x1000000 + the code point.
    const KeySym sym = (codepoint >= 0x20 && codepoint < 0x7f) || (codepoint >= 0xa0 && codepoint <= 0xff)
                           ? KeySym(codepoint)
                           : KeySym(0x1000000 + codepoint);
    const KeyCode code = XKeysymToKeycode(_d->display, sym);
    // A key that needs Shift (or another level) for this character is typed through the spare
    // keycode too, so the modifiers the viewer holds do not change what appears.
    if (code && XkbKeycodeToKeysym(_d->display, code, 0, 0) == sym) {
        // Reached when the plain key gives the character. On a US layout "a" comes here, but "A"
        // shares its keycode on the shifted level and goes to the spare.
        xtestApi().fakeKey(_d->display, code, True, CurrentTime);
        xtestApi().fakeKey(_d->display, code, False, CurrentTime);
        return;
    }
    _d->typeWithSpare(sym);
}

void XTestInputBackend::flush() {
    if (_d->display) XFlush(_d->display);
}

std::optional<QPoint> XTestInputBackend::pointer() const {
    if (!_d->display) return std::nullopt;
    ::Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    // Fails also when the pointer is on another screen of the display.
    if (!XQueryPointer(_d->display, DefaultRootWindow(_d->display), &root, &child, &rx, &ry, &wx, &wy, &mask))
        return std::nullopt;
    return QPoint(rx, ry);
}

} // namespace qh
