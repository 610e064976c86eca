/*
 * Keeps one process-wide nesting depth, raised by enter() and lowered by exit(), but never below
 * zero.
 */
#include "widgets/full_bleed_policy.h"

#include <QQmlEngine>

namespace qh {

FullBleedPolicy &FullBleedPolicy::instance() {
    static FullBleedPolicy *policy = [] {
        auto *p = new FullBleedPolicy;
        // Stops the QML engine from deleting the shared object.
        QQmlEngine::setObjectOwnership(p, QQmlEngine::CppOwnership);
        return p;
    }();
    return *policy;
}

// Returns the depth before entering, so the outermost caller gets 0.
int FullBleedPolicy::enter() {
    auto &p = instance();
    const int before = p._depth++;
    emit p.depthChanged();
    return before;
}

void FullBleedPolicy::exit() {
    auto &p = instance();
    if (p._depth <= 0) return;
    --p._depth;
    emit p.depthChanged();
}

void FullBleedPolicy::resetForTesting() { instance()._depth = 0; }

} // namespace qh
