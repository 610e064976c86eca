#pragma once
#include <QList>
#include <array>
#include <vector>
#include <optional>
#include "platform/json.h"

namespace qh::server {

// A person's consciousness state for one avatar, computed from their analysed entries: the
// usual level of each dimension (an exponential average of the scores, with its sample count),
// each dimension's mean on a 0..1 scale (μ) and rigidity (rᵢ = 1 − min(1, Var(eᵢ)/σ²ₘₐₓ)),
// the coherence Φ = (1/21)·Σ|ρᵢⱼ| over the 21 pairs, the active loops (rᵢ > 0.7 and
// |μ − 0.5| > 0.15) and C = σ(5·(Φ − 0.3))·(1 − P/5).
class SoulState {
public:
    SoulState() = delete;

    // The dimension keys, in the order of JournalAnalysis::chakraNames().
    static const QList<const char *> &dimensionKeys();

    static constexpr double Alpha = 0.3;           // weight of the newest score in the usual level
    static constexpr double MaxVariance = 0.25;    // σ²ₘₐₓ: a spread this wide reads as fully flexible
    static constexpr int LeastSamples = 3;         // fewer samples say nothing of spread or correlation

    // One entry's scores by dimension (clamped to -1..1); nullopt when it carries none.
    using Reading = std::array<std::optional<double>, 7>;
    static std::optional<Reading> readingOf(const Json &entry);

    // entries: entry maps of one avatar, oldest first. nullopt when none carries a reading.
    static std::optional<Json> compute(const QList<Json> &entries);
    // The same over the readings of those entries, oldest first.
    static std::optional<Json> ofReadings(const std::vector<Reading> &readings);
};

} // namespace qh::server
