#pragma once
#include <optional>
#include <stdexcept>
#include "kit/core/window_control.h"

namespace qh::test {

// A window that does what it is told, unless `stuckAt` pins its size (a window manager that
// refuses) or `stuckFullScreen` / `stuckMinimized` keep it in that state, with one
// 1440 x 875 screen at the origin unless `areas` says otherwise.
class FakeWindowControl final : public WindowControl {
public:
    QRectF rect{0, 0, 1440, 920};
    std::optional<QSizeF> stuckAt;
    bool maximized = false, minimized = false, fullScreen = false, visible = false, focused = false;
    bool stuckFullScreen = false, stuckMinimized = false;
    bool refuseRules = false;  // the window manager rejects every rule and limit
    WindowRules rules;
    QSizeF minimum, maximum;
    QList<QRectF> areas{QRectF(0, 0, 1440, 875)};
    int setBoundsCalls = 0;
    int leaveFullScreenCalls = 0;

    QRectF bounds() const override { return maximized ? areas.first() : rect; }
    void setBounds(const QRectF &r) override {
        ++setBoundsCalls;
        rect = stuckAt ? QRectF(r.topLeft(), *stuckAt) : r;
    }
    void setSizeLimits(const QSizeF &min, const QSizeF &max) override {
        if (refuseRules) throw std::runtime_error("refused");
        minimum = min, maximum = max;
    }
    void applyRules(const WindowRules &r) override {
        if (refuseRules) throw std::runtime_error("refused");
        rules = r;
    }
    bool isMaximized() const override { return maximized; }
    void setMaximized(bool m) override { maximized = m; }
    bool isMinimized() const override { return minimized; }
    void restore() override { minimized = stuckMinimized; }
    bool isFullScreen() const override { return fullScreen; }
    void leaveFullScreen() override {
        ++leaveFullScreenCalls;
        fullScreen = stuckFullScreen;
    }
    int enterFullScreenCalls = 0;
    bool refuseFullScreen = false;
    void enterFullScreen() override {
        ++enterFullScreenCalls;
        if (refuseFullScreen) throw std::runtime_error("refused");
        fullScreen = true;
    }
    bool isVisible() const override { return visible; }
    void show(bool focus) override { visible = true, focused = focus; }
    void hide() override { visible = false; }
    QList<QRectF> workAreas() const override { return areas; }
};

} // namespace qh::test
