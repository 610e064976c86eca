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
// after the notch, and frames come at the display's pace, not a timer's. As with the list's
// own wheel, notches that follow each other go further each (three lines, then six, nine, up
// to eight times as far), at most at the list's flick speed, and a wheel spun and let go
// glides on for at most some half a second.
class WheelGlide : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
public:
    // How quickly what is left is played out: about 63 % of it in this time.
    static constexpr platform::Micros kTimeConstant{40'000};
    // The first frame after a notch moves as if this long had passed.
    static constexpr platform::Micros kFirstFrame{16'000};
    // A notch's lines go this far, times the notches in a row, up to kLongestRow of them.
    static constexpr double kLine = 24;
    static constexpr int kLongestRow = 8;
    // The list's own flick speed at most, px/s, and what is left at most, in px.
    static constexpr double kFastest = 2500;
    static constexpr double kMostLeft = 1250;

    explicit WheelGlide(QObject *parent = nullptr);

    bool active() const { return _left != 0; }
    // A notch of the wheel of `lines` (positive: down the thread).
    Q_INVOKABLE void notch(double lines);
    // The distance to move the view at this frame; what is left is all of it once it is
    // under half a pixel.
    Q_INVOKABLE double advance();
    // Something else moved the view (a bound reached, a key, a drag): nothing is left.
    Q_INVOKABLE void stop();

signals:
    void activeChanged();

private:
    double _left = 0;
    int _row = 0;
    std::optional<platform::Micros> _last;
};

} // namespace qh
