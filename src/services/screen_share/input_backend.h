#pragma once
#include <QPointF>
#include <QRectF>
#include <QList>
#include <QString>
#include <optional>

namespace qh {

// What the host's input needs of the system's event injection: pointer moves and buttons in
// global screen pixels, keys by X keysym, any Unicode character, and screen and window bounds.
class InputBackend {
public:
    virtual ~InputBackend() = default;
    // Injected events reach other windows (XTEST is present).
    virtual bool trusted() const = 0;
    virtual std::optional<QRectF> mainDisplayBounds() = 0;
    virtual std::optional<QRectF> windowBounds(qint64 window) = 0;
    struct Window {
        qint64 id = 0;
        QString name;
    };
    // The people's windows that are on screen, as the window manager lists them.
    virtual QList<Window> windows() { return {}; }
    virtual void moveTo(QPointF point) = 0;
    // X button numbers: 1 left, 2 middle, 3 right, 4/5 wheel up/down, 6/7 wheel left/right, 8/9 back/forward.
    virtual void button(int xButton, bool down) = 0;
    virtual void key(quint32 keysym, bool down) = 0;
    // Types one character, whatever the keyboard layout holds.
    virtual void unicode(char32_t codepoint) = 0;
    // Sends what was queued.
    virtual void flush() {}
};

} // namespace qh
