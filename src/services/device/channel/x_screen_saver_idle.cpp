#include "services/device/channel/x_screen_saver_idle.h"

#include <dlfcn.h>

namespace qh {

namespace {

// The parts of Xlib and Xss used here, declared as the libraries define them.
struct XssInfoRecord {
    unsigned long window;
    int state;
    int kind;
    unsigned long tilOrSince;
    unsigned long idle;
    unsigned long eventMask;
};
using XssOpenDisplayFn = void *(*)(const char *);
using XssCloseDisplayFn = int (*)(void *);
using XssRootWindowFn = unsigned long (*)(void *);
using XssFreeFn = int (*)(void *);
using XssQueryExtensionFn = int (*)(void *, int *, int *);
using XssAllocInfoFn = XssInfoRecord *(*)();
using XssQueryInfoFn = int (*)(void *, unsigned long, XssInfoRecord *);

} // namespace

struct XScreenSaverIdle::Library {
    void *x11 = nullptr;
    void *xss = nullptr;
    void *display = nullptr;
    XssInfoRecord *info = nullptr;
    XssCloseDisplayFn closeDisplay = nullptr;
    XssRootWindowFn rootWindow = nullptr;
    XssFreeFn free = nullptr;
    XssQueryInfoFn queryInfo = nullptr;

    ~Library() {
        if (info && free) free(info);
        if (display && closeDisplay) closeDisplay(display);
        if (xss) dlclose(xss);
        if (x11) dlclose(x11);
    }
};

XScreenSaverIdle::XScreenSaverIdle(QByteArray displayName) : _displayName(std::move(displayName)) {}

XScreenSaverIdle::~XScreenSaverIdle() = default;

bool XScreenSaverIdle::bind() {
    auto lib = std::make_unique<Library>();
    lib->x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    lib->xss = lib->x11 ? dlopen("libXss.so.1", RTLD_LAZY | RTLD_LOCAL) : nullptr;
    if (!lib->xss) return false;
    const auto openDisplay = reinterpret_cast<XssOpenDisplayFn>(dlsym(lib->x11, "XOpenDisplay"));
    lib->closeDisplay = reinterpret_cast<XssCloseDisplayFn>(dlsym(lib->x11, "XCloseDisplay"));
    lib->rootWindow = reinterpret_cast<XssRootWindowFn>(dlsym(lib->x11, "XDefaultRootWindow"));
    lib->free = reinterpret_cast<XssFreeFn>(dlsym(lib->x11, "XFree"));
    const auto queryExtension = reinterpret_cast<XssQueryExtensionFn>(dlsym(lib->xss, "XScreenSaverQueryExtension"));
    const auto allocInfo = reinterpret_cast<XssAllocInfoFn>(dlsym(lib->xss, "XScreenSaverAllocInfo"));
    lib->queryInfo = reinterpret_cast<XssQueryInfoFn>(dlsym(lib->xss, "XScreenSaverQueryInfo"));
    if (!openDisplay || !lib->closeDisplay || !lib->rootWindow || !lib->free || !queryExtension || !allocInfo || !lib->queryInfo)
        return false;
    lib->display = openDisplay(_displayName.isEmpty() ? nullptr : _displayName.constData());
    if (!lib->display) return false;
    int eventBase = 0, errorBase = 0;
    if (!queryExtension(lib->display, &eventBase, &errorBase)) return false;
    lib->info = allocInfo();
    if (!lib->info) return false;
    _lib = std::move(lib);
    return true;
}

std::optional<qint64> XScreenSaverIdle::idleMs() {
    if (_failed) return std::nullopt;
    if (!_bound) {
        _bound = true;
        if (!bind()) {
            _failed = true;
            return std::nullopt;
        }
    }
    if (!_lib->queryInfo(_lib->display, _lib->rootWindow(_lib->display), _lib->info)) {
        _failed = true;
        return std::nullopt;
    }
    return qint64(_lib->info->idle);
}

} // namespace qh
