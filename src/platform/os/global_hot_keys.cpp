/*
 * Loads Xlib at run time and takes keys through a display connection of its own. The first
 * registration runs bind(), which resolves the functions, opens the display and watches its
 * socket; a press then makes the socket readable, and readEvents() matches it against _keys and
 * runs the callbacks. grab() both takes and releases keys, so the two cover the same combinations;
 * it uses _lib unchecked and needs a successful bind() first. Refused grabs are counted in a
 * global, because Xlib's error handler is one per process.
 */
#include "platform/os/global_hot_keys.h"

#include <QSocketNotifier>
#include <dlfcn.h>

namespace qh::platform::os {

namespace {

// The parts of Xlib used here, declared as the library defines them (64-bit layout).
struct XKeyEventRecord {
    int type;
    unsigned long serial;
    int sendEvent;
    void *display;
    unsigned long window, root, subwindow, time;
    int x, y, xRoot, yRoot;
    unsigned int state;
    unsigned int keycode;
    int sameScreen;
};
union XEventRecord {
    int type;
    XKeyEventRecord key;
    // XNextEvent writes a whole XEvent, 24 longs or 192 bytes here, whatever the event's type. A
    // union of only the members above would be overrun.
    long pad[24];
};
struct XErrorRecord {
    int type;
    void *display;
    unsigned long resourceId, serial;
    unsigned char errorCode, requestCode, minorCode;
};
using ErrorHandler = int (*)(void *, XErrorRecord *);

constexpr int KeyPress = 2;
constexpr int GrabModeAsync = 1;
constexpr unsigned LockMask = 1u << 1;
constexpr unsigned Mod2Mask = 1u << 4;  // Num Lock on most layouts
// The enum's values are X's own modifier bits and go to the library unconverted. Masking with them
// drops Caps Lock, Num Lock and the mouse buttons from an event's state.
constexpr unsigned RelevantMods = GlobalHotKeys::Shift | GlobalHotKeys::Control | GlobalHotKeys::Alt | GlobalHotKeys::Super;

// Xlib reports a refused grab through the error handler, after a round trip.
int g_grabErrors = 0;
// Has to return: Xlib's default handler ends the process on a refused grab.
int countError(void *, XErrorRecord *) {
    ++g_grabErrors;
    return 0;
}

} // namespace

struct GlobalHotKeys::Library {
    void *x11 = nullptr;
    void *display = nullptr;
    unsigned long root = 0;
    int (*closeDisplay)(void *) = nullptr;
    unsigned char (*keysymToKeycode)(void *, unsigned long) = nullptr;
    int (*grabKey)(void *, int, unsigned, unsigned long, int, int, int) = nullptr;
    int (*ungrabKey)(void *, int, unsigned, unsigned long) = nullptr;
    int (*pending)(void *) = nullptr;
    int (*nextEvent)(void *, XEventRecord *) = nullptr;
    int (*sync)(void *, int) = nullptr;
    int (*flush)(void *) = nullptr;
    int (*connectionNumber)(void *) = nullptr;
    ErrorHandler (*setErrorHandler)(ErrorHandler) = nullptr;

    // The display goes first, since closeDisplay is code inside the library that dlclose unloads.
    // The null checks cover a bind() that stopped halfway.
    ~Library() {
        if (display && closeDisplay) closeDisplay(display);
        if (x11) dlclose(x11);
    }
};

GlobalHotKeys::GlobalHotKeys(QByteArray displayName, QObject *parent) : QObject(parent), _displayName(std::move(displayName)) {}

GlobalHotKeys::~GlobalHotKeys() {
    // Runs while _lib is still alive: releasing the keys needs the display, and the notifier must
    // go before the display's socket is closed with _lib.
    unregisterAll();
    delete _notifier;
}

bool GlobalHotKeys::bind(QString *why) {
    if (_lib) return true;
    *why = QString::fromLatin1(Unavailable);
    // A failed attempt is final for this object; later registrations get the same text without
    // trying again.
    if (_tried) return false;
    _tried = true;
    const QByteArray name = _displayName.isEmpty() ? qgetenv("DISPLAY") : _displayName;
    if (name.isEmpty()) return false;
    // Stays local until everything has worked, so each early return below closes what was opened
    // and _lib is never half filled.
    auto lib = std::make_unique<Library>();
    lib->x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (!lib->x11) return false;
    const auto sym = [&](const char *n) { return dlsym(lib->x11, n); };
    const auto openDisplay = reinterpret_cast<void *(*)(const char *)>(sym("XOpenDisplay"));
    const auto rootWindow = reinterpret_cast<unsigned long (*)(void *)>(sym("XDefaultRootWindow"));
    lib->closeDisplay = reinterpret_cast<int (*)(void *)>(sym("XCloseDisplay"));
    lib->keysymToKeycode = reinterpret_cast<unsigned char (*)(void *, unsigned long)>(sym("XKeysymToKeycode"));
    lib->grabKey = reinterpret_cast<int (*)(void *, int, unsigned, unsigned long, int, int, int)>(sym("XGrabKey"));
    lib->ungrabKey = reinterpret_cast<int (*)(void *, int, unsigned, unsigned long)>(sym("XUngrabKey"));
    lib->pending = reinterpret_cast<int (*)(void *)>(sym("XPending"));
    lib->nextEvent = reinterpret_cast<int (*)(void *, XEventRecord *)>(sym("XNextEvent"));
    lib->sync = reinterpret_cast<int (*)(void *, int)>(sym("XSync"));
    lib->flush = reinterpret_cast<int (*)(void *)>(sym("XFlush"));
    lib->connectionNumber = reinterpret_cast<int (*)(void *)>(sym("XConnectionNumber"));
    lib->setErrorHandler = reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(sym("XSetErrorHandler"));
    if (!openDisplay || !rootWindow || !lib->closeDisplay || !lib->keysymToKeycode || !lib->grabKey || !lib->ungrabKey ||
        !lib->pending || !lib->nextEvent || !lib->sync || !lib->flush || !lib->connectionNumber || !lib->setErrorHandler)
        return false;
    lib->display = openDisplay(name.constData());
    if (!lib->display) return false;
    lib->root = rootWindow(lib->display);
    _lib = std::move(lib);
    _notifier = new QSocketNotifier(qintptr(_lib->connectionNumber(_lib->display)), QSocketNotifier::Read);
    connect(_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
    why->clear();
    return true;
}

void GlobalHotKeys::grab(const Key &key, bool on) {
    // X compares modifiers exactly, so a single grab would miss presses made with Caps Lock or Num
    // Lock on. Control+Alt is 4 | 8 = 12 and is grabbed as 12, 14, 28 and 30.
    for (unsigned extra : {0u, LockMask, Mod2Mask, LockMask | Mod2Mask}) {
        if (on) _lib->grabKey(_lib->display, int(key.keycode), key.modifiers | extra, _lib->root, 0, GrabModeAsync, GrabModeAsync);
        else _lib->ungrabKey(_lib->display, int(key.keycode), key.modifiers | extra, _lib->root);
    }
}

QString GlobalHotKeys::registerKey(const QString &id, unsigned keysym, unsigned modifiers, std::function<void()> onPress) {
    QString why;
    if (!bind(&why)) return why;
    // Releases the id's earlier key before the new one is tried, so a refusal below leaves the id
    // with no key.
    unregisterKey(id);
    Key key{_lib->keysymToKeycode(_lib->display, keysym), modifiers & RelevantMods, std::move(onPress)};
    // Must come before the grab: X reads keycode 0 as any key, which would take the whole
    // keyboard.
    if (key.keycode == 0) return QStringLiteral("this keyboard has no such key");
    const ErrorHandler previous = _lib->setErrorHandler(&countError);
    g_grabErrors = 0;
    grab(key, true);
    // Grab requests have no reply of their own. The round trip brings their errors in while
    // countError is still installed; the 0 keeps waiting events in the queue.
    _lib->sync(_lib->display, 0);
    const int errors = g_grabErrors;
    _lib->setErrorHandler(previous);
    if (errors > 0) {
        // Some of the four combinations may have been granted, so all of them are given back.
        grab(key, false);
        _lib->flush(_lib->display);
        return QStringLiteral("another program already uses this key");
    }
    _keys[id] = std::move(key);
    return {};
}

void GlobalHotKeys::unregisterKey(const QString &id) {
    const auto it = _keys.find(id);
    if (it == _keys.end()) return;
    if (_lib) {
        grab(it->second, false);
        // A round trip, not a flush: the key is free for other programs once this returns.
        _lib->sync(_lib->display, 0);
    }
    _keys.erase(it);
}

// Takes the first entry until none is left, because unregisterKey() erases from the map.
void GlobalHotKeys::unregisterAll() {
    while (!_keys.empty()) unregisterKey(_keys.begin()->first);
}

void GlobalHotKeys::readEvents() {
    if (!_lib) return;
    std::vector<std::function<void()>> fired;
    // Drains the queue: one read can bring in several events, and those left inside Xlib would not
    // make the socket readable again.
    while (_lib->pending(_lib->display) > 0) {
        XEventRecord event{};
        _lib->nextEvent(_lib->display, &event);
        if (event.type != KeyPress) continue;
        // Control pressed with Num Lock on arrives as 4 | 16 = 20 and is compared as 4.
        const unsigned mods = event.key.state & RelevantMods;
        for (const auto &[id, key] : _keys)
            if (key.keycode == event.key.keycode && key.modifiers == mods) fired.push_back(key.onPress);
    }
    // Called after reading, so a handler may register or drop keys.
    for (const auto &fn : fired)
        if (fn) fn();
}

} // namespace qh::platform::os
