/*
 * Finds the engaged chakra furthest from its usual mean and words that shift as one sentence.
 * chakraDimKey turns each name into the key used for the means, the counts and the phrases, so all
 * three must share the same keys. A single pass keeps the largest shift and counts those that
 * qualify, which decides the ending.
 */
#include "shared/journal/energy_headline.h"

#include <cmath>

#include "shared/journal/chakra_palette.h"

namespace qh {

namespace {

struct Phrases {
    const char16_t *high;
    const char16_t *low;
};

const QHash<QString, Phrases> &phrases() {
    static const QHash<QString, Phrases> table{
        {QStringLiteral("root"), {u"steadier and more grounded", u"less settled"}},
        {QStringLiteral("sacral"), {u"more playful and open", u"flatter, less in flow"}},
        {QStringLiteral("solar"), {u"more driven and sure of yourself", u"less sure of your footing"}},
        {QStringLiteral("heart"), {u"more open to people", u"more closed off than usual"}},
        {QStringLiteral("throat"), {u"more willing to say things out loud", u"holding more back"}},
        {QStringLiteral("mind"), {u"clearer than usual", u"second-guessing more than usual"}},
        {QStringLiteral("crown"), {u"more connected to why any of it matters", u"further from the bigger picture"}},
    };
    return table;
}

// Shifts this close to the threshold count as reaching it (0.30 − 0.15 is not exactly 0.15).
constexpr double kShiftFloor = 0.15 - 1e-9;

} // namespace

std::optional<QString> energyHeadline(const QList<Chakra> &chakras, const QHash<QString, double> &usualMeans,
                                      const QHash<QString, qint64> &usualCounts) {
    std::optional<QString> bestKey;
    double bestShift = 0;
    int shifted = 0;
    for (const Chakra &c : chakras) {
        const std::optional<QString> key = chakraDimKey(c.name);
        if (!key) continue;
        const double score = c.score.value_or(0.0);
        // A given flag overrides the score; without one, -0.2 counts as engaged and 0.1 does not.
        const bool engaged = c.engaged ? *c.engaged : std::abs(score) >= 0.16;
        if (!engaged) continue;
        // A missing count reads as 0 and fails here too.
        if (usualCounts.value(*key, 0) < 5 || !usualMeans.contains(*key)) continue;
        const double shift = score - usualMeans.value(*key);
        if (shift == 0 || std::abs(shift) < kShiftFloor) continue;
        ++shifted;
        // Compared by size, with the sign kept for the phrase: shifts of +0.3 and -0.5 choose the
        // second and its low wording. On a tie the earlier chakra stays.
        if (!bestKey || std::abs(shift) > std::abs(bestShift)) {
            bestKey = key;
            bestShift = shift;
        }
    }
    if (!bestKey) return std::nullopt;
    const auto it = phrases().constFind(*bestKey);
    if (it == phrases().constEnd()) return std::nullopt;
    const QString phrase = QString::fromUtf16(bestShift > 0 ? it->high : it->low);
    if (shifted < 2) return QStringLiteral("Today you're ") + phrase + QStringLiteral(".");
    return QStringLiteral("Today you're ") + phrase + QStringLiteral(" — and a couple of other things shifted too.");
}

} // namespace qh
