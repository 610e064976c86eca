/*
 * Works out the sizes of the energy and analysis block from plain numbers, with no state kept
 * between calls. The column and height rules sit in sizes(), and textWidth() and sizesMap() both
 * go through it, so they agree on the columns. The text's height depends on its width: textWidth()
 * comes first, and the height measured at that width then goes into sizesMap().
 */
#include "shell/workspace/journal/energy_block_layout.h"

#include <algorithm>
#include <cmath>

#include "shared/journal/chakra_energy_wave.h"

namespace qh {

double EnergyBlockLayout::heightFor(int n) { return ChakraWaveMetrics::desktopHeightFor(n); }

double EnergyBlockLayout::textWidth(double width, int chakraCount) {
    return std::max(sizes(width, chakraCount, false, 0, false).rightWidth, 80.0);
}

EnergyBlockLayout::Sizes EnergyBlockLayout::sizes(double width, int chakraCount, bool hasAnalysis, double textHeight, bool hasMoves) {
    Sizes s;
    const bool hasChakras = chakraCount > 0;
    // Side by side needs 300 + 24 + 240 = 564. At exactly 564 the wave's 46% is raised to 300 and
    // the right column gets 240; at 563 the two stack.
    s.stacked = hasChakras && width < MinEnergyWidth + 24 + MinRightWidth;
    if (s.stacked) {
        s.energyWidth = width;
        s.rightWidth = width;
    } else {
        // Capped first, then raised: a pane with room for both still gets a 300-wide wave.
        s.energyWidth = hasChakras ? std::max(std::min(width * 0.46, 420.0), MinEnergyWidth) : 0;
        s.rightWidth = hasChakras ? width - (24 + s.energyWidth) : width;
    }
    s.waveHeight = hasChakras ? heightFor(chakraCount) + 25 : 0;
    s.analysisHeight = hasAnalysis ? textHeight + 25 : 0;
    // Beside a 300-high wave, a 100-high text takes 125 and the gap 20. The 155 left is under the
    // strip's least height, so it gets 205 and reaches below the wave.
    s.gap = hasAnalysis ? 20 : 0;
    // Beside the wave the strip reaches down to its bottom; under it, it keeps its own height.
    s.stripHeight = hasMoves ? (s.stacked ? 205.0 : std::max(s.waveHeight - s.analysisHeight - s.gap, 205.0)) : 0;
    return s;
}

QVariantMap EnergyBlockLayout::sizesMap(double width, int chakraCount, bool hasAnalysis, double textHeight, bool hasMoves) {
    const Sizes s = sizes(width, chakraCount, hasAnalysis, textHeight, hasMoves);
    return {{QStringLiteral("energyWidth"), s.energyWidth}, {QStringLiteral("rightWidth"), s.rightWidth},
            {QStringLiteral("waveHeight"), s.waveHeight},   {QStringLiteral("analysisHeight"), s.analysisHeight},
            {QStringLiteral("gap"), s.gap},                 {QStringLiteral("stripHeight"), s.stripHeight},
            {QStringLiteral("stacked"), s.stacked}};
}

double EnergyBlockLayout::moveCardWidth(double stripWidth, int count) {
    if (count <= 0 || stripWidth <= 0) return MoveCardWidth;
    const auto span = [](int cards, double width) { return cards * width + (cards - 1) * MoveCardSpacing; };
    if (span(count, MoveCardWidth) <= stripWidth) return MoveCardWidth;
    // The added spacing makes up for the last card having none after it. A 700 strip with five
    // cards: 710 / 260 gives 2 whole, three at 200 need 620 and fit, so each is floor(680 / 3) =
    // 226.
    const int whole = int((stripWidth + MoveCardSpacing) / (MoveCardWidth + MoveCardSpacing));
    if (whole == 0) return std::max(1.0, stripWidth);
    // One more card at the narrowest, or the whole ones a little wider.
    const int shown = span(whole + 1, MinMoveCardWidth) <= stripWidth ? whole + 1 : whole;
    return std::floor((stripWidth - (shown - 1) * MoveCardSpacing) / shown);
}

QString EnergyBlockLayout::movesDoneText(const QVariantList &moves) {
    int done = 0;
    for (const QVariant &m : moves)
        if (m.toMap().value(QStringLiteral("done")).toBool()) ++done;
    if (done == 0) return {};
    return QString::number(done) + QStringLiteral(" of ") + QString::number(moves.size()) + QStringLiteral(" done");
}

} // namespace qh
