#include "services/agent/loop/context_budget.h"
#include "platform/json_fields.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qh {

namespace {

// Held within the qint64 range: a huge announced scale times a window overflows to infinity.
qint64 roundAway(double v) {
    return json::roundedInt(v).value_or(v > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min());
}

} // namespace

const ContextBudget &ContextBudget::defaultBudget() {
    static const ContextBudget budget;
    return budget;
}

ContextBudget ContextBudget::forModel(std::optional<qint64> tokens) {
    if (!tokens || *tokens <= 0) return defaultBudget();
    const double s = std::clamp(static_cast<double>(*tokens) / 200000.0, 0.3, 5.0);
    ContextBudget b;
    b.compactAboveChars = roundAway(160000.0 * s);
    b.keepRecentChars = roundAway(100000.0 * s);
    const int h = static_cast<int>(2 * roundAway(std::clamp(20.0 * s, 10.0, 100.0) / 2.0));
    b.historyKeep = h;
    b.historyStep = h;
    return b;
}

ContextBudget ContextBudget::scaled(double factor) {
    if (!std::isfinite(factor) || factor <= 0) return defaultBudget();
    ContextBudget b;
    b.compactAboveChars = roundAway(160000.0 * factor);
    b.keepRecentChars = roundAway(100000.0 * factor);
    // A huge factor would overflow int; such a window is far beyond any model anyway.
    const double h = std::min(2.0 * std::round(20.0 * factor / 2.0), 1.0e9);
    b.historyKeep = std::max(4, static_cast<int>(h));
    b.historyStep = b.historyKeep;
    return b;
}

} // namespace qh
