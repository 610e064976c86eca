#pragma once
#include <QEasingCurve>
#include <chrono>

namespace qh {

// The application's page route: the new page fades in over 190 ms (ease-out cubic) and fades
// out the same way back (ease-in cubic); the page beneath stays still. The root view's
// StackView transitions are written from these values.
class ZqPageRoute {
public:
    static constexpr std::chrono::milliseconds transitionDuration{190};
    static constexpr std::chrono::milliseconds reverseTransitionDuration{190};
    static QEasingCurve::Type forwardCurve() { return QEasingCurve::OutCubic; }
    static QEasingCurve::Type reverseCurve() { return QEasingCurve::InCubic; }
    // The page's opacity at animation value t (1 = fully shown), forward or in reverse.
    static double opacityAt(double t, bool reverse);
};

// Both slide routes behave exactly like the fade route.
using SlideTransitionRoute = ZqPageRoute;
using SlideTransitionRouteRightToLeft = ZqPageRoute;

} // namespace qh
