#pragma once
#include <memory>
#include "services/screen_share/input_backend.h"

namespace qh {

// Makes a failed X request (a window that went away, say) a logged warning in place of the end
// of the process. Once per process; every Xlib connection shares it.
void quietXErrors();

// Injects input into the X display named by DISPLAY through the XTEST extension. Characters
// the keyboard has no key for are typed by mapping a spare keycode to them for the moment.
class XTestInputBackend : public InputBackend {
public:
    XTestInputBackend();
    ~XTestInputBackend() override;

    // Whether an X display could be opened at all.
    bool connected() const;
    bool trusted() const override;
    std::optional<QRectF> mainDisplayBounds() override;
    std::optional<QRectF> windowBounds(qint64 window) override;
    QList<Window> windows() override;
    void moveTo(QPointF point) override;
    void button(int xButton, bool down) override;
    void key(quint32 keysym, bool down) override;
    void unicode(char32_t codepoint) override;
    void flush() override;
    // Where the pointer is now (XQueryPointer), for the self-tests.
    std::optional<QPoint> pointer() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _d;
};

} // namespace qh
