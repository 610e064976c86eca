#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include "platform/time/clock.h"

namespace qh {

// A mouse wheel's notches on the thread, played out over the frames that follow them: each
// notch adds its distance to what is left, and each frame moves the view a part of what is
// left, by the time since the frame before (most of it within a tenth of a second). Driven by
// the window's frames rather than an animation's timer: the view moves in the first frame
// after the notch, and frames come at the display's pace, not a timer's.
class WheelGlide : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
public:
    // How quickly what is left is played out: about 63 % of it in this time.
    static constexpr platform::Micros kTimeConstant{40'000};
    // The first frame after a notch moves as if this long had passed.
    static constexpr platform::Micros kFirstFrame{16'000};

    explicit WheelGlide(QObject *parent = nullptr);

    bool active() const { return _left != 0; }
    // A notch of the wheel: `pixels` more to go (positive: down the thread).
    Q_INVOKABLE void add(double pixels);
    // The distance to move the view at this frame; what is left is all of it once it is
    // under half a pixel.
    Q_INVOKABLE double advance();
    // Something else moved the view (a bound reached, a key, a drag): nothing is left.
    Q_INVOKABLE void stop();

signals:
    void activeChanged();

private:
    double _left = 0;
    std::optional<platform::Micros> _last;
};

} // namespace qh
