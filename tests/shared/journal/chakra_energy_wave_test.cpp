/*
 * Follows the chakra wave from raw scores to the screen. Chakras become sorted wave points, the
 * geometry gives them positions, runs and bridges say which of them are joined, the painter draws
 * them, and the chart item adds hovering and tapping. The header words, the usual values, the
 * placement of the hover card and the daily headline are checked separately with hand-made input.
 * Rows are counted from the crown down, so a row number has to be mapped back through sourceIndex
 * before it means anything to the caller.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickWindow>

#include "pointer_input.h"
#include "shared/journal/chakra_energy_wave.h"
#include "shared/journal/chakra_palette.h"
#include "shared/journal/chakra_wave_chart.h"
#include "shared/journal/energy_headline.h"

using namespace qh;

namespace {

// Arguments left out stay empty optionals, which the tested code tells apart from a score of 0 or
// a flag of false.
Chakra chakra(std::optional<QString> name, std::optional<double> score, std::optional<bool> engaged = std::nullopt,
              std::optional<QString> explanation = std::nullopt) {
    Chakra c;
    c.name = std::move(name);
    c.score = score;
    c.engaged = engaged;
    c.explanation = std::move(explanation);
    return c;
}

// Root first, as a server may send them.
QList<Chakra> rootFirst() {
    return {chakra("Root Chakra", -0.45), chakra("Sacral Chakra", 0.05), chakra("Solar Plexus Chakra", -0.1),
            chakra("Heart Chakra", 0.6), chakra("Throat Chakra", -0.3), chakra("Third Eye Chakra", 0.35),
            chakra("Crown Chakra", 0.2, std::nullopt, "A sense of purpose")};
}

// Skips wavePoints, so score and engaged can be combined freely, such as a high score on a quiet
// row.
WavePoint point(double score, bool engaged) {
    WavePoint p;
    p.score = score;
    p.engaged = engaged;
    return p;
}

} // namespace

TEST(ChakraWaveRows, SortsCrownFirstAndKeepsTheCallersIndex) {
    const QList<WavePoint> points = wavePoints(rootFirst(), false);
    QStringList labels;
    for (const WavePoint &p : points) labels << p.label;
    EXPECT_EQ(labels, (QStringList{"Crown", "Third eye", "Throat", "Heart", "Solar plexus", "Sacral", "Root"}));
    EXPECT_EQ(points.first().sourceIndex, 6) << "the crown's position in the caller's list";
    EXPECT_EQ(points.last().sourceIndex, 0);
    // The second argument asks for the short labels; rows that have no shorter form in view are
    // not affected in their order.
    EXPECT_EQ(wavePoints(rootFirst(), true)[1].label, "3rd eye");
    EXPECT_EQ(wavePoints(rootFirst(), true)[4].label, "Solar");
    EXPECT_EQ(points.first().explanation, "A sense of purpose");

    // A local type with nothing but a name shows that the sort works on whatever the key function
    // can read. Case does not matter, and a name that is no known chakra goes to the end instead
    // of being dropped.
    struct Named { QString name; };
    const QList<Named> items{{"heart"}, {"Crown"}, {"Spleen"}, {"root"}, {"throat"}};
    QStringList order;
    for (const Named &n : sortedByChakra(items, [](const Named &n) { return n.name; })) order << n.name;
    EXPECT_EQ(order, (QStringList{"Crown", "throat", "heart", "root", "Spleen"}));
}

TEST(ChakraWaveRows, EngagedByFlagOrByScore) {
    struct Case {
        std::optional<double> score;
        std::optional<bool> flag;
        bool engaged;
        double shown;
    };
    const Case cases[] = {
        {0.1, std::nullopt, false, 0.1},  {-0.2, std::nullopt, true, -0.2}, {0.16, std::nullopt, true, 0.16},
        {0.9, false, false, 0.9},         {0.0, true, true, 0.0},           {std::nullopt, std::nullopt, false, 0.0},
        {1.7, std::nullopt, true, 1.0},   {-3.0, std::nullopt, true, -1.0},
    };
    for (const Case &c : cases) {
        const QList<WavePoint> p = wavePoints({chakra("Heart", c.score, c.flag)}, false);
        EXPECT_EQ(p[0].engaged, c.engaged) << c.score.value_or(-99);
        EXPECT_DOUBLE_EQ(p[0].score, c.shown);
    }
    // A chakra without a name still gets a row, with a fallback colour and an empty label.
    const QList<WavePoint> unnamed = wavePoints({chakra(std::nullopt, 0.3)}, false);
    EXPECT_EQ(unnamed[0].color, QColor::fromRgba(0xFF6B7684));
    EXPECT_EQ(unnamed[0].label, "");
}

TEST(ChakraWaveGeometry, FullScaleIsHalfAScoreAndRowsStayAtLeastTenHigh) {
    // A height of 0 is fine with the default metrics, since the height is then worked out from the
    // rows: 14 + 364 + 14 = 392.
    const WaveGeometry g = WaveGeometry::make(QSizeF(400, 0), 7, ChakraWaveMetrics());
    EXPECT_DOUBLE_EQ(g.size.height(), 14 + 52 * 7 + 14);
    EXPECT_DOUBLE_EQ(g.plotRight(), 350);
    EXPECT_DOUBLE_EQ(g.midX(), 227);
    // The plot reaches 123 from its middle to its right edge, and 88% of that, 108.24, is used. As
    // 0.5 already counts as full scale, a score of 0.25 lands 54.12 right of the middle, at
    // 281.12.
    EXPECT_DOUBLE_EQ(g.maxAmp(), 123 * 0.88);
    EXPECT_DOUBLE_EQ(g.x(0), 227);
    EXPECT_DOUBLE_EQ(g.x(0.8), g.x(0.5)) << "0.5 and more sit at the edge";
    EXPECT_DOUBLE_EQ(g.x(-2), g.midX() - g.maxAmp());
    // The halo stops growing at the same score as the position, so 0.8 and 0.5 look alike in both.
    EXPECT_DOUBLE_EQ(waveHaloRadius(0.8, false, 1), waveHaloRadius(0.5, false, 1));
    EXPECT_DOUBLE_EQ(waveHaloRadius(0.5, true, 0.72), 16 * 0.72);
    EXPECT_DOUBLE_EQ(g.y(0), 14 + 26);
    // A row owns its top edge but not its bottom one. Row 0 starts at exactly 14, and 378, the end
    // of row 6, already belongs to no row, so callers must handle an empty result.
    EXPECT_EQ(g.rowAt(13.9), std::nullopt);
    EXPECT_EQ(g.rowAt(14), 0);
    EXPECT_EQ(g.rowAt(14 + 52 * 7 - 0.1), 6);
    EXPECT_EQ(g.rowAt(14 + 52 * 7), std::nullopt);

    const WaveGeometry squeezed = WaveGeometry::make(QSizeF(200, 40), 7, ChakraWaveMetrics::compact(1));
    EXPECT_DOUBLE_EQ(squeezed.rowHeight, 10) << "even though seven rows of 10 overflow 40";
    // Compact rows share the height that is given. The paddings take 10 and 12, which leaves 140
    // of the 162 for seven rows of 20.
    const WaveGeometry filled = WaveGeometry::make(QSizeF(200, 162), 7, ChakraWaveMetrics::compact(1));
    EXPECT_DOUBLE_EQ(filled.rowHeight, 20);

    // A fixed 84 plus 52 for each row: 84 + 364 = 448 and 84 + 104 = 188.
    EXPECT_DOUBLE_EQ(ChakraWaveMetrics::desktopHeightFor(7), 448);
    EXPECT_DOUBLE_EQ(ChakraWaveMetrics::desktopHeightFor(2), 188);
}

TEST(ChakraWaveGeometry, CompactMetricsScaleByTheTextUnit) {
    const ChakraWaveMetrics m = ChakraWaveMetrics::compact(2);
    // In this mode the rows divide up the available height, where the default metrics use a fixed
    // row height.
    EXPECT_TRUE(m.fills());
    EXPECT_DOUBLE_EQ(m.headerHeight, 52);
    EXPECT_DOUBLE_EQ(m.padBottom, 24);
    EXPECT_DOUBLE_EQ(m.labelGap, 0);
    EXPECT_DOUBLE_EQ(m.strokeScale, 0.72) << "not scaled";
    EXPECT_TRUE(m.dense);
    EXPECT_FALSE(m.showLabels || m.showValues || m.showAxisLabels || m.showExplanation || m.hoverable);
    EXPECT_EQ(m.glowLayers, 2);
    EXPECT_FALSE(ChakraWaveMetrics().fills());
}

TEST(ChakraWaveRuns, UnengagedRowsBreakTheLineAndFarRowsGetABridge) {
    // E E U E: the line joins the first two; a bridge joins the second to the fourth.
    WaveRuns r = waveRuns({point(0.3, true), point(0.4, true), point(0, false), point(-0.3, true)});
    ASSERT_EQ(r.runs.size(), 1);
    // Row 3 is engaged as well but has no engaged neighbour, so it forms no run and is reached by
    // the bridge alone. The numbers are row indices.
    EXPECT_EQ(r.runs[0], (QList<int>{0, 1}));
    ASSERT_EQ(r.bridges.size(), 1);
    EXPECT_EQ(r.bridges[0], qMakePair(1, 3));
    // A single engaged row between quiet ones: no line at all.
    r = waveRuns({point(0, false), point(0.3, true), point(0, false)});
    EXPECT_TRUE(r.runs.isEmpty());
    EXPECT_TRUE(r.bridges.isEmpty());
}

TEST(ChakraWaveUsual, NeedsFiveSamplesAndAMean) {
    WavePoint heart;
    heart.name = "Heart Chakra";
    const QHash<QString, double> means{{"heart", 0.25}};
    // Four samples are one too few even though a mean exists; five are enough. Both tables are
    // looked up by the short key, so "Heart Chakra" has to be reduced to "heart" first.
    EXPECT_EQ(waveUsualValue(heart, means, {{"heart", 4}}), std::nullopt);
    EXPECT_EQ(waveUsualValue(heart, means, {{"heart", 5}}), 0.25);
    EXPECT_EQ(waveUsualValue(heart, {}, {{"heart", 5}}), std::nullopt);
    WavePoint eye;
    eye.name = "Third Eye";
    EXPECT_EQ(waveUsualValue(eye, {{"mind", -0.1}}, {{"mind", 9}}), -0.1) << "keyed by dimension, not by name";

    // The draw-in starts from the usual value, or from zero without one.
    WavePainter p;
    p.points = {point(0.4, true), point(0.4, true)};
    // Runs parallel to points: entry i belongs to point i, and an empty one means that no usual
    // value is known.
    p.usual = {0.2, std::nullopt};
    p.geometry = WaveGeometry::make(QSizeF(400, 0), 2, ChakraWaveMetrics());
    // At 0 the dots stand at their starting places and at 1 at their scores. For the first point
    // that is a move from 270.30 (score 0.2) to 313.59 (score 0.4).
    p.t = 0;
    EXPECT_DOUBLE_EQ(p.liveX(0), p.geometry.x(0.2));
    EXPECT_DOUBLE_EQ(p.liveX(1), p.geometry.x(0));
    p.t = 1;
    EXPECT_DOUBLE_EQ(p.liveX(1), p.geometry.x(0.4));
}

TEST(ChakraWaveHeader, StateAndSplitWords) {
    struct Case {
        double charge, spread;
        const char *state;
        const char *split;
    };
    // The values sit on or just under the limits. A charge of 0.55 is already loud and 0.5499 is
    // not; a spread of 0.6 is divided, while 0.5999 has no split word at all. Charge and spread
    // are judged independently, so a settled reading can still be pulled apart.
    const Case cases[] = {{0.55, 0, "loud", ""},         {0.5499, 0, "active", ""}, {0.3, 0.6, "active", "divided"},
                          {0.15, 0.5999, "stirring", ""}, {0.1, 1.0, "settled", "pulled apart"}};
    for (const Case &c : cases) {
        ChakraReading r;
        r.charge = c.charge;
        r.spread = c.spread;
        EXPECT_EQ(r.stateWord(), c.state) << c.charge;
        EXPECT_EQ(r.splitWord().value_or(""), c.split) << c.spread;
    }
    // Small scores on quiet rows do not leak into the reading: charge is 0 although the rows hold
    // 0.05. They still count towards the total.
    QList<WavePoint> quiet(7, point(0.05, false));
    ChakraReading r = ChakraReading::_fromPoints(quiet);
    EXPECT_EQ(r.charge, 0);
    EXPECT_EQ(r.spread, 0);
    EXPECT_EQ(r.engagedCount, 0);
    EXPECT_EQ(r.total, 7);
    // Charge is the mean size of the engaged scores, (0.4 + 0.6 + 0.2) / 3 = 0.4, and spread is
    // the distance between the highest and lowest of them, 0.4 - (-0.6) = 1.0. The quiet 0.9 would
    // change both if it were included.
    r = ChakraReading::_fromPoints({point(0.4, true), point(-0.6, true), point(0.2, true), point(0.9, false)});
    EXPECT_NEAR(r.charge, 0.4, 1e-12);
    EXPECT_NEAR(r.spread, 1.0, 1e-12);
    EXPECT_EQ(r.engagedCount, 3);
    EXPECT_EQ(r.total, 4);

    const QList<QList<Chakra>> history{{chakra("Crown", 0.1), chakra("Root", 0.2)}, {}, {chakra("Crown", 0.1)},
                                       {chakra("Heart", 0.1), chakra("Root", 0.3)}};
    // The first and last days have two chakras and count; the empty day and the one with a single
    // chakra do not.
    EXPECT_EQ(comparableHistoryCount(history, 2), 2);
    EXPECT_EQ(comparableHistoryCount(history, 3), 0) << "no legend when none has as many dimensions";
}

TEST(ChakraWaveCard, OpensRightOfThePointOrFlipsLeft) {
    // The card starts 16 right of the point, 100 + 16 = 116, and its height is limited to the
    // window's less 10 at both ends, 800 - 20 = 780.
    WaveCardPlacement c = waveCardPlacement(QPointF(100, 300), QSizeF(1200, 800), 0, 0);
    EXPECT_DOUBLE_EQ(c.width, 320);
    EXPECT_DOUBLE_EQ(c.left, 116);
    EXPECT_DOUBLE_EQ(c.maxHeight, 780);
    // Opening to the right would end at 1016 + 320 = 1336, beyond the window's 1200, so the card
    // flips.
    c = waveCardPlacement(QPointF(1000, 300), QSizeF(1200, 800), 0, 0);
    EXPECT_DOUBLE_EQ(c.left, 1000 - 16 - 320) << "near the right edge it opens to the left";
    // A window smaller than the card tests the limits together. The width shrinks to 200 - 20 =
    // 180. Flipping left would give 60 - 16 - 180 = -136, which is raised to 10. The height never
    // drops below 120, even though the window is just 100 high.
    c = waveCardPlacement(QPointF(60, 50), QSizeF(200, 100), 0, 0);
    EXPECT_DOUBLE_EQ(c.width, 180);
    EXPECT_DOUBLE_EQ(c.left, 10) << "never further left than 10";
    EXPECT_DOUBLE_EQ(c.maxHeight, 120);
}

TEST(ChakraWavePainting, DrawsEachEngagedDotInItsColourAtItsScore) {
    WavePainter p;
    p.points = wavePoints(rootFirst(), false);
    // One empty entry per point keeps this list the same length as points, and makes the draw-in
    // start from zero.
    for (int i = 0; i < p.points.size(); ++i) p.usual << std::nullopt;
    p.geometry = WaveGeometry::make(QSizeF(420, 0), int(p.points.size()), ChakraWaveMetrics());
    p.theme.panelBg = Qt::white;
    p.theme.border = Qt::lightGray;
    p.theme.borderStrong = Qt::gray;
    p.theme.textSecondary = Qt::darkGray;
    p.theme.textMuted = Qt::gray;
    p.theme.glowBlend = QPainter::CompositionMode_SourceOver;
    QImage image(p.geometry.size.toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The inner block destroys the painter, which ends painting before the pixels are read or
        // the image is filled again. The progress is not set for this first pass, whose default
        // shows the finished wave.
        QPainter painter(&image);
        p.paint(painter);
    }
    // Heart (row 3) at 0.6 sits at the right edge; its dot is green.
    const QPoint heart(int(std::lround(p.geometry.x(0.6))), int(std::lround(p.geometry.y(3))));
    EXPECT_EQ(image.pixelColor(heart).rgb(), QColor::fromRgba(0xFF30A46C).rgb());
    // Halfway through the draw-in the dot is halfway from zero.
    p.t = 0.5;
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        p.paint(painter);
    }
    // Half of 0.6 is 0.3, which is below the 0.5 cap, so the dot now stands clearly inside the
    // edge. The check after it makes sure that the finished position is empty again.
    const QPoint half(int(std::lround(p.geometry.x(0.3))), heart.y());
    EXPECT_EQ(image.pixelColor(half).rgb(), QColor::fromRgba(0xFF30A46C).rgb());
    EXPECT_NE(image.pixelColor(heart).rgb(), QColor::fromRgba(0xFF30A46C).rgb());
}

TEST(ChakraWaveChartItem, HoverCardOnlyForEngagedRowsWithWords) {
    ChakraWaveChart chart;
    chart.setSize(QSizeF(420, 448));
    QVariantList maps;
    maps << QVariantMap{{"name", "Crown Chakra"}, {"score", 0.4}, {"explanation", "  Purpose  "}}
         << QVariantMap{{"name", "Heart Chakra"}, {"score", 0.05}, {"explanation", "Quiet"}}
         << QVariantMap{{"name", "Root Chakra"}, {"score", -0.5}, {"explanation", "   "}};
    chart.setChakras(maps);
    chart.setHover(0);
    // The text arrives trimmed and the score as a signed text with two decimals, ready to be
    // shown.
    EXPECT_EQ(chart.hoveredCard().value("explanation").toString(), "Purpose");
    EXPECT_EQ(chart.hoveredCard().value("score").toString(), "+0.40");
    chart.setHover(1);
    EXPECT_EQ(chart.hovered(), 1) << "the row is highlighted";
    EXPECT_TRUE(chart.hoveredCard().isEmpty()) << "not engaged";
    chart.setHover(2);
    EXPECT_TRUE(chart.hoveredCard().isEmpty()) << "blank explanation";
    // A new list clears the hover.
    maps.removeLast();
    chart.setChakras(maps);
    EXPECT_EQ(chart.hovered(), -1);
}

TEST(ChakraWaveChartItem, ATapReportsTheCallersIndex) {
    // Declared before the chart so that it is destroyed after it. The chart is a child item of
    // this window, and a window destroyed first would try to delete an object that lives on the
    // stack.
    QQuickWindow window;
    window.resize(300, 300);
    ChakraWaveChart chart(window.contentItem());
    chart.setCompact(true);
    chart.setSize(QSizeF(200, 162));
    chart.setTappable(true);
    QVariantList maps;
    // Name and score can be read without a check because rootFirst fills in both for all seven.
    for (const Chakra &c : rootFirst())
        maps << QVariantMap{{"name", *c.name}, {"score", *c.score}};
    chart.setChakras(maps);
    QList<int> tapped;
    QObject::connect(&chart, &ChakraWaveChart::dimensionTapped, [&](int i) { tapped << i; });
    // Rows are 20 high below a 10 padding: the first row is the crown, given last.
    test::press(&window, QPoint(100, 15));
    EXPECT_EQ(chart.hovered(), 0) << "pressing highlights the row";
    // The release ends the highlight and reports the tap. Row 0 on screen is reported as 6, the
    // crown's place in the list that was passed in.
    test::release(&window, QPoint(100, 15));
    EXPECT_EQ(chart.hovered(), -1);
    EXPECT_EQ(tapped, (QList<int>{6}));
}

// A chakra is considered when its name maps to a known dimension, it is engaged, it has a usual
// mean from at least five samples, and it is 0.15 or more away from that mean. The largest shift
// picks the sentence and its direction picks the wording: 0.62 against 0.30 is 0.32 up for the
// crown. Further chakras that qualify add the ending about other things.
TEST(EnergyHeadline, PicksTheDimensionThatMovedMost) {
    using Counts = QHash<QString, qint64>;
    using Means = QHash<QString, double>;
    struct Case {
        const char *why;
        QList<Chakra> chakras;
        Means means;
        Counts counts;
        const char *sentence;
    };
    // Some rows fail on one condition alone. Heart at 0.15 has moved 0.45 from its usual 0.6 but
    // is itself too quiet, which also shows that a score of exactly 0.15 is not yet engaged. In
    // the tie, both moved by 0.5 in opposite directions, and the order of the list settles it.
    const Case cases[] = {
        {"the crown example", {chakra("Crown", 0.62)}, {{"crown", 0.30}}, {{"crown", 9}},
         "Today you're more connected to why any of it matters."},
        {"four samples are not enough", {chakra("Crown", 0.9)}, {{"crown", 0.0}}, {{"crown", 4}}, ""},
        {"five are", {chakra("Crown", 0.9)}, {{"crown", 0.0}}, {{"crown", 5}},
         "Today you're more connected to why any of it matters."},
        {"no usual mean", {chakra("Crown", 0.9)}, {}, {{"crown", 5}}, ""},
        {"a shift of exactly 0.15 up counts", {chakra("Root", 0.45)}, {{"root", 0.30}}, {{"root", 5}},
         "Today you're steadier and more grounded."},
        {"and down", {chakra("Root", 0.3)}, {{"root", 0.45}}, {{"root", 5}}, "Today you're less settled."},
        {"0.149 does not", {chakra("Root", 0.449)}, {{"root", 0.30}}, {{"root", 5}}, ""},
        {"explicitly not engaged", {chakra("Heart", 0.9, false)}, {{"heart", 0.0}}, {{"heart", 5}}, ""},
        {"quiet without a flag", {chakra("Heart", 0.15)}, {{"heart", 0.6}}, {{"heart", 5}}, ""},
        {"third eye speaks as the mind", {chakra("Third Eye", -0.5)}, {{"mind", 0.1}}, {{"mind", 6}},
         "Today you're second-guessing more than usual."},
        {"a name of no dimension", {chakra("Spleen", 0.9)}, {{"spleen", 0.0}}, {{"spleen", 6}}, ""},
        {"two shifted", {chakra("Heart", 0.5), chakra("Throat", -0.4)}, {{"heart", 0.0}, {"throat", 0.0}},
         {{"heart", 5}, {"throat", 5}}, "Today you're more open to people — and a couple of other things shifted too."},
        {"a tie goes to the first", {chakra("Sacral", -0.5), chakra("Solar", 0.5)}, {{"sacral", 0.0}, {"solar", 0.0}},
         {{"sacral", 5}, {"solar", 5}}, "Today you're flatter, less in flow — and a couple of other things shifted too."},
    };
    // An empty sentence in the table stands for no headline. The texts go through fromUtf8 because
    // some contain a long dash, which is not ASCII.
    for (const Case &c : cases)
        EXPECT_EQ(energyHeadline(c.chakras, c.means, c.counts).value_or(""), QString::fromUtf8(c.sentence)) << c.why;
}
