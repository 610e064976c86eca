/*
 * Turns raw window sizes into a design size and a screen size, whose ratio gives the scale factors
 * on demand. One permanent registry entry serves C++ and QML alike. Stored values change only in
 * setWindowSize, which emits metricsChanged after them so that bindings read a consistent set.
 */
#include "app/screen_scaler.h"

#include <algorithm>

#include "platform/registry/process_instance.h"
#include "kit/core/zq_window_metrics.h"
#include "kit/theme/zq_breakpoints.h"

namespace qh {

ScreenScaler::ScreenScaler(QObject *parent) : QObject(parent) {}

ScreenScaler &ScreenScaler::instance() {
    platform::Registry &registry = platform::Registry::instance();
    if (auto found = registry.tryFind<ScreenScaler>()) return *found;
    return *registry.put(std::make_shared<ScreenScaler>(nullptr), platform::PutOptions{.permanent = true});
}

ScreenScaler *ScreenScaler::create(QQmlEngine *, QJSEngine *) { return &instance(); }

bool ScreenScaler::setWindowSize(const QSizeF &raw) {
    // Until a size with positive width and height has been stored there is nothing to compare
    // with, so the rebuild test is skipped.
    const bool first = _raw.isEmpty();
    if (!first && !ZqWindowMetrics::rebuildFactor(_raw, raw)) {
        // No rebuild: a degenerate size keeps the layout pinned to the last good one, and the
        // size it came back to unpins it.
        const bool pinned = ZqWindowMetrics::isDegenerate(raw);
        if (pinned != _pinned) {
            _pinned = pinned;
            emit metricsChanged();
        }
        return false;
    }
    const QSizeF resolved = ZqWindowMetrics::resolve(raw);
    _raw = raw;
    _pinned = ZqWindowMetrics::isDegenerate(raw);
    _design = ZqBreakpoints::designSizeFor(resolved.width(), resolved.height());
    _screen = resolved;
    emit metricsChanged();
    return true;
}

// A design width of zero gives 1.0 instead of a division by zero.
double ScreenScaler::scaleWidth() const { return _design.width() > 0 ? _screen.width() / _design.width() : 1.0; }
double ScreenScaler::scaleHeight() const { return _design.height() > 0 ? _screen.height() / _design.height() : 1.0; }
double ScreenScaler::scaleText() const { return std::min(scaleWidth(), scaleHeight()); }

} // namespace qh
