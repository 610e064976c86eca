#pragma once
#include <QObject>
#include <QRectF>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <optional>
#include "platform/time/clock.h"

namespace qh {

// The driver of the small endless animations: t runs from 0 to 1 over period (back and
// forth with reverse), ticking on the clock only while every gate is open. While a gate is
// closed t rests at restValue and no timer runs; animated time is kept, so the loop resumes
// at its phase. After maxRun of animated time it stops for good.
class GatedLoop : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double t READ t NOTIFY tChanged)
    Q_PROPERTY(bool finished READ finished NOTIFY finishedChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    using Micros = platform::Micros;

    struct Params {
        Micros period = std::chrono::milliseconds(1600);
        bool reverse = false;
        int fps = 30;
        Micros maxRun = std::chrono::seconds(120);
        double restValue = 0;
    };

    explicit GatedLoop(QObject *parent = nullptr) : GatedLoop(Params{}, parent) {}
    explicit GatedLoop(Params params, QObject *parent = nullptr);
    ~GatedLoop() override;

    double t() const { return _t; }
    bool finished() const { return _finished; }
    bool running() const { return _timer.isActive(); }
    Micros elapsed() const { return _elapsed; }
    const Params &params() const { return _params; }
    // A running timer keeps its interval.
    void setParams(Params params);

    // The visibility measure run on every tenth tick and on scrolls; true when the component
    // overlaps its viewport. Unset: always on screen.
    void setOnScreenMeasure(std::function<bool()> measure) { _measure = std::move(measure); }

    // Called once the component is mounted, and whenever the gates it depends on may have
    // changed; starts the loop when every gate is open.
    void mount() { _reconsider(); }
    void setTickerOn(bool on);
    void setRouteCurrent(bool current);
    void setReduceMotion(bool reduce);
    void setResumed(bool resumed);
    // The nearest enclosing scrollable moved: measure again, and start or stop on a change.
    Q_INVOKABLE void onScrolled();
    // Cancels the timer; the loop does nothing more.
    void dispose();

    // The value of t after `elapsed` of animated time.
    static double valueAt(Micros elapsed, Micros period, bool reverse);
    // Microseconds per tick: round(1000 ÷ fps) ms, fps held within 1 and 60.
    static Micros tickInterval(int fps);
    // True when the component's rectangle overlaps the viewport with a positive area.
    // No laid-out component yet: on screen. No scroll viewport: the window's rectangle.
    static bool isOnScreen(const std::optional<QRectF> &component, const std::optional<QRectF> &scrollViewport,
                           const QRectF &window);

    // GatedShimmer: the gradient's shift along x for t over a child of the given width, and
    // its stops (baseColor, highlightColor, baseColor).
    static double shimmerShift(double t, double width) { return (3 * t - 1.5) * width; }
    static constexpr double shimmerStops[3] = {0.35, 0.5, 0.65};

signals:
    void tChanged();
    void finishedChanged();
    void runningChanged();

private:
    bool _shouldRun() const;
    void _reconsider();
    void _onTick();
    void setT(double t);

    Params _params;
    double _t;
    platform::TimerHandle _timer;
    Micros _elapsed{0};
    Micros _tickInterval{0};
    bool _tickerOn = true;
    bool _routeCurrent = true;
    bool _reduceMotion = false;
    bool _resumed = true;
    bool _onScreen = true;
    bool _finished = false;
    bool _disposed = false;
    int _ticks = 0;
    std::function<bool()> _measure;
};

} // namespace qh
