#pragma once
#include <QByteArray>
#include <memory>
#include <optional>

namespace qh {

// Milliseconds since the last keyboard or mouse event of an X11 display, from the
// XScreenSaver extension. libX11 and libXss are loaded at run time, so the app also starts
// where they are missing; then, or when the display cannot be opened, it answers none for good.
class XScreenSaverIdle {
public:
    // displayName empty: the DISPLAY of the environment.
    explicit XScreenSaverIdle(QByteArray displayName = {});
    ~XScreenSaverIdle();
    XScreenSaverIdle(const XScreenSaverIdle &) = delete;
    XScreenSaverIdle &operator=(const XScreenSaverIdle &) = delete;

    std::optional<qint64> idleMs();
    // False once loading, opening or a query failed.
    bool usable() const { return !_failed; }

private:
    bool bind();
    struct Library;
    std::unique_ptr<Library> _lib;
    QByteArray _displayName;
    bool _bound = false;
    bool _failed = false;
};

} // namespace qh
