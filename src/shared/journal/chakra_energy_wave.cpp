/*
 * Turns a list of scored chakras into the rows of a vertical wave, works out where each row and
 * score sits, and paints one frame of it. wavePoints sorts, clamps and labels the rows; the
 * summary, the runs and the painter all read that list, so a row index means the same in each.
 * WaveGeometry maps rows to vertical and scores to horizontal positions. WavePainter holds the
 * inputs of one frame and paints from back to front, with liveX moving bars, line and dots
 * together from the usual value to the score as t goes from 0 to 1.
 */
#include "shared/journal/chakra_energy_wave.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>

#include "shared/journal/chakra_palette.h"

namespace qh {

namespace {

// Below this a dimension without its own flag is quiet.
constexpr double kEngagedFloor = 0.16;
// A usual value needs more samples than this behind it.
constexpr qint64 kUsualMinSamples = 4;

// Alpha here is a byte from 0 to 255, while atOpacity takes a fraction, so the two are not
// interchangeable.
QColor atAlpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

// Clamped because setAlphaF accepts only 0 to 1.
QColor atOpacity(QColor c, double opacity) {
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

QFont waveFont(const QString &family, double size, int weight) {
    QFont f(family);
    // QFont needs a pixel size above zero, hence the floor of 1. Sizes round to whole pixels, so
    // 8.8 becomes 9.
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setWeight(QFont::Weight(weight));
    return f;
}

} // namespace

// --- Reading ---------------------------------------------------------------------------------

ChakraReading ChakraReading::_fromPoints(const QList<WavePoint> &points) {
    // Charge is the mean distance from zero over the engaged rows, so opposite signs do not
    // cancel: -0.5 and 0.5 give charge 0.5 and spread 1.0. With no engaged row both stay 0.
    ChakraReading r;
    r.total = int(points.size());
    double sum = 0;
    double lo = 0, hi = 0;
    for (const WavePoint &p : points) {
        if (!p.engaged) continue;
        // The first engaged score seeds both ends. Starting from 0 instead would make 0.2 and 0.6
        // spread 0.6 rather than 0.4.
        if (r.engagedCount == 0) lo = hi = p.score;
        lo = std::min(lo, p.score);
        hi = std::max(hi, p.score);
        sum += std::abs(p.score);
        ++r.engagedCount;
    }
    if (r.engagedCount > 0) {
        r.charge = sum / r.engagedCount;
        r.spread = hi - lo;
    }
    return r;
}

// Thresholds are inclusive and tested from the highest down, so the order matters: 0.3 is already
// "active". A reading without engaged rows has charge 0 and is "settled".
QString ChakraReading::stateWord() const {
    if (charge >= 0.55) return QStringLiteral("loud");
    if (charge >= 0.3) return QStringLiteral("active");
    if (charge >= 0.15) return QStringLiteral("stirring");
    return QStringLiteral("settled");
}

// Scores lie in -1..1, so spread runs from 0 to 2. A single engaged row has spread 0 and gets no
// word.
std::optional<QString> ChakraReading::splitWord() const {
    if (spread >= 1.0) return QStringLiteral("pulled apart");
    if (spread >= 0.6) return QStringLiteral("divided");
    return std::nullopt;
}

// --- Metrics ---------------------------------------------------------------------------------

ChakraWaveMetrics ChakraWaveMetrics::compact(double x) {
    ChakraWaveMetrics m;
    // An empty row height makes WaveGeometry::make divide the given height among the rows.
    m.rowHeight = std::nullopt;
    m.headerHeight = 26 * x;
    m.padTop = 10 * x;
    m.padBottom = 12 * x;
    // With labels and values switched off, the gutters serve as plain side margins that still
    // narrow the plot.
    m.labelGutter = 14 * x;
    m.valueGutter = 14 * x;
    m.labelGap = 0;
    m.valueGap = 0;
    m.labelFontSize = 8.8 * x;
    m.valueFontSize = 8.8 * x;
    m.axisFontSize = 7.5 * x;
    m.axisLabelOffset = 13 * x;
    m.gridOverhang = 10 * x;
    // Strokes take a fixed factor and do not grow with x, unlike the lengths and font sizes.
    m.strokeScale = 0.72;
    m.headerPadX = 10 * x;
    m.headerPadTop = 7 * x;
    m.cornerRadius = 12 * x;
    m.dense = true;
    m.showLabels = false;
    m.showValues = false;
    m.showAxisLabels = false;
    m.glowLayers = 2;
    m.showExplanation = false;
    m.hoverable = false;
    return m;
}

// --- Rows ------------------------------------------------------------------------------------

QString waveShortLabel(const std::optional<QString> &name, bool dense) {
    // Matching ignores case and the first fragment found wins. A name with no known fragment comes
    // back with its own spelling, and a missing name gives an empty label.
    const QString n = name.value_or(QString()).toLower();
    if (n.contains(u"crown")) return QStringLiteral("Crown");
    if (n.contains(u"third eye")) return dense ? QStringLiteral("3rd eye") : QStringLiteral("Third eye");
    if (n.contains(u"throat")) return QStringLiteral("Throat");
    if (n.contains(u"heart")) return QStringLiteral("Heart");
    if (n.contains(u"solar")) return dense ? QStringLiteral("Solar") : QStringLiteral("Solar plexus");
    if (n.contains(u"sacral")) return QStringLiteral("Sacral");
    if (n.contains(u"root")) return QStringLiteral("Root");
    return name.value_or(QString());
}

QList<WavePoint> wavePoints(const QList<Chakra> &chakras, bool dense) {
    QList<int> positions;
    for (int i = 0; i < chakras.size(); ++i) positions << i;
    // Positions are sorted instead of the chakras themselves, so each row can still report its
    // place in the caller's list through sourceIndex.
    const QList<int> sorted = sortedByChakra(positions, [&](int i) { return chakras[i].name.value_or(QString()); });
    QList<WavePoint> out;
    out.reserve(sorted.size());
    for (int i : sorted) {
        const Chakra &c = chakras[i];
        WavePoint p;
        const double raw = c.score.value_or(0.0);
        p.score = std::clamp(raw, -1.0, 1.0);
        p.color = chakraColorFor(c.name);
        p.label = waveShortLabel(c.name, dense);
        p.name = c.name.value_or(QString());
        p.explanation = c.explanation.value_or(QString()).trimmed();
        // An explicit flag beats the score: 0.9 flagged as not engaged stays quiet, and 0.05
        // flagged as engaged counts. Without a flag, 0.16 is just enough, and a missing score
        // reads as 0 and is quiet.
        p.engaged = c.engaged ? *c.engaged : std::abs(raw) >= kEngagedFloor;
        p.sourceIndex = i;
        out << p;
    }
    return out;
}

std::optional<double> waveUsualValue(const WavePoint &point, const QHash<QString, double> &means,
                                     const QHash<QString, qint64> &counts) {
    const std::optional<QString> key = chakraDimKey(point.name);
    // Five samples are the least that pass. A key absent from counts reads as 0 samples and gives
    // no usual value, even if a mean exists.
    if (!key || counts.value(*key, 0) <= kUsualMinSamples) return std::nullopt;
    const auto it = means.constFind(*key);
    if (it == means.constEnd()) return std::nullopt;
    return *it;
}

// Empty entries never count, so the result is 0 when rows is 0.
int comparableHistoryCount(const QList<QList<Chakra>> &history, int rows) {
    int n = 0;
    for (const QList<Chakra> &earlier : history)
        if (!earlier.isEmpty() && earlier.size() == rows) ++n;
    return n;
}

// --- Geometry --------------------------------------------------------------------------------

WaveGeometry WaveGeometry::make(QSizeF given, int rows, const ChakraWaveMetrics &metrics) {
    WaveGeometry g;
    g.rows = rows;
    g.metrics = metrics;
    const int n = std::max(1, rows);
    double height = given.height();
    if (metrics.rowHeight) {
        g.rowHeight = *metrics.rowHeight;
        // A fixed row height replaces the given height: seven rows at the defaults take 14 + 7 *
        // 52 + 14 = 392.
        height = metrics.padTop + g.rowHeight * rows + metrics.padBottom;
    } else {
        // The height left after padding is shared out: 200 with paddings 10 and 12 over seven rows
        // gives about 25.4 each. The floor of 10 keeps rowHeight positive, which rowAt relies on
        // when dividing by it; n is at least 1 for the same reason.
        g.rowHeight = std::max(10.0, (height - metrics.padTop - metrics.padBottom) / n);
    }
    g.size = QSizeF(given.width(), height);
    return g;
}

// Scores beyond ±0.5 stick to the edge of the plot. At width 500 with the default gutters the
// middle is 277 and the amplitude 152.24, so 0.25 lands at 353.12 and 0.8 at 429.24. The width
// must be at least the sum of the gutters, because std::clamp needs its lower bound not above its
// upper.
double WaveGeometry::x(double score) const {
    const double amp = maxAmp();
    const double mid = midX();
    return std::clamp(mid + (score / 0.5) * amp, mid - amp, mid + amp);
}

std::optional<int> WaveGeometry::rowAt(double py) const {
    // Floor, not a cast, because a cast would turn a position slightly above the first row into
    // row 0. With padTop 14 and rowHeight 52, 70 is row 1 and 10 gives no row.
    const double r = std::floor((py - metrics.padTop) / rowHeight);
    if (r < 0 || r >= rows) return std::nullopt;
    return int(r);
}

// One pass from top to bottom. With rows 0, 1 and 3 engaged the result is the run {0, 1} and the
// bridge (1, 3); row 3 is too short for a run but is still reached by the bridge.
WaveRuns waveRuns(const QList<WavePoint> &points) {
    WaveRuns out;
    QList<int> run;
    // -1 means no engaged row yet, so quiet rows at the top produce no bridge.
    int previousEngaged = -1;
    for (int i = 0; i < points.size(); ++i) {
        if (!points[i].engaged) {
            if (run.size() >= 2) out.runs << run;
            run.clear();
            continue;
        }
        run << i;
        if (previousEngaged >= 0 && i - previousEngaged > 1) out.bridges << qMakePair(previousEngaged, i);
        previousEngaged = i;
    }
    // A run that reaches the last row has no quiet row after it to close it, so it is stored here.
    if (run.size() >= 2) out.runs << run;
    return out;
}

double waveHaloRadius(double score, bool hovered, double strokeScale) {
    const double k = std::clamp(std::abs(score) / 0.5, 0.0, 1.0);
    return (5 + 7 * k + (hovered ? 4 : 0)) * strokeScale;
}

// Fast at first, then slowing: 0.5 gives 0.875. Input outside 0..1 is clamped, so the result stays
// within 0..1 too.
double easeOutCubic(double t) {
    const double u = 1 - std::clamp(t, 0.0, 1.0);
    return 1 - u * u * u;
}

WaveCardPlacement waveCardPlacement(QPointF anchor, QSizeF window, double topInset, double bottomInset) {
    WaveCardPlacement c;
    c.width = std::min(window.width() - 20, 320.0);
    c.left = anchor.x() + 16;
    // The card flips to the left of the anchor when fewer than 10 units would remain on the right.
    // In a window 800 wide with the anchor at 600, left 616 would end at 936, so it becomes 264.
    // The lower limit of 10 keeps it inside the left edge in narrow windows.
    if (window.width() - (c.left + c.width) < 10) c.left = std::max(10.0, anchor.x() - 16 - c.width);
    c.maxHeight = std::max(120.0, window.height() - topInset - bottomInset - 20);
    return c;
}

QPainterPath smoothVerticalPath(const QList<QPointF> &points) {
    QPainterPath path;
    if (points.isEmpty()) return path;
    path.moveTo(points.first());
    for (qsizetype k = 0; k + 1 < points.size(); ++k) {
        const QPointF a = points[k];
        const QPointF b = points[k + 1];
        // Both control points lie straight above or below their end points, so the curve is
        // vertical at each point and the pieces join without a kink. Rows 50 apart give an offset
        // of 21.
        const double d = (b.y() - a.y()) * 0.42;
        path.cubicTo(QPointF(a.x(), a.y() + d), QPointF(b.x(), b.y() - d), b);
    }
    return path;
}

void drawDashedLine(QPainter &painter, QPointF from, QPointF to, std::optional<double> dash) {
    if (!dash || *dash <= 0) {
        painter.drawLine(from, to);
        return;
    }
    const QPointF delta = to - from;
    const double length = std::hypot(delta.x(), delta.y());
    // Points that coincide have no direction, and the division below would be by zero.
    if (length <= 0) return;
    const QPointF unit = delta / length;
    for (double d = 0; d < length; d += 2 * *dash) {
        // The last dash is cut at the end point: length 10 with dash 4 draws 0 to 4 and 8 to 10.
        const double end = std::min(d + *dash, length);
        painter.drawLine(from + unit * d, from + unit * end);
    }
}

// --- Painting --------------------------------------------------------------------------------

double WavePainter::liveX(int row) const {
    // A row without a usual value, or beyond the end of that list, starts from the centre. From
    // usual 0.2 to score -0.2, t = 0.5 gives score 0 and so the middle of the plot.
    const double b = usual.value(row).value_or(0.0);
    return geometry.x(b + (points[row].score - b) * t);
}

// Row contents are not compared; pointsRevision stands for them, so whoever changes the rows must
// change it as well.
bool WavePainter::shouldRepaint(const WavePainter &old) const {
    return t != old.t || hovered != old.hovered || geometry.rowHeight != old.geometry.rowHeight ||
           pointsRevision != old.pointsRevision || comparable != old.comparable;
}

void WavePainter::paint(QPainter &p) const {
    const int n = int(points.size());
    // The colour ramp in paintLine divides by n - 1, so fewer than two rows are not painted.
    if (n < 2) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const ChakraWaveMetrics &m = geometry.metrics;

    // 1. Hover band.
    if (hovered && *hovered >= 0 && *hovered < n) {
        const QColor c = points[*hovered].color;
        const QRectF band(0, m.padTop + *hovered * geometry.rowHeight, geometry.size.width(), geometry.rowHeight);
        QLinearGradient g(band.topLeft(), band.topRight());
        g.setColorAt(0, atOpacity(c, 0.02));
        g.setColorAt(0.5, atOpacity(c, 0.10));
        g.setColorAt(1, atOpacity(c, 0.02));
        p.fillRect(band, g);
    }

    // Grid and usual values go first so that today's bars, line and dots cover them.
    paintGrid(p);
    paintUsual(p);

    const WaveRuns runs = waveRuns(points);
    const double s = m.strokeScale;

    // 5. Score bars.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < n; ++i) {
        if (!points[i].engaged) continue;
        const double lx = liveX(i);
        // The live position can be on either side of the centre; ordering the two ends keeps the
        // rectangle's width from going negative.
        const double left = std::min(geometry.midX(), lx);
        const double right = std::max(geometry.midX(), lx);
        p.setBrush(atOpacity(points[i].color, 0.22));
        p.drawRoundedRect(QRectF(left, geometry.y(i) - 3 * s, right - left, 6 * s), 3 * s, 3 * s);
    }

    // 7. Gap bridges.
    QPen bridge(atAlpha(theme.textMuted, 71), 1.4 * s, Qt::SolidLine, Qt::RoundCap);
    // The pen is solid because drawDashedLine cuts the dashes itself.
    p.setPen(bridge);
    for (const auto &[from, to] : runs.bridges)
        drawDashedLine(p, QPointF(liveX(from), geometry.y(from)), QPointF(liveX(to), geometry.y(to)), 4.0);

    // Dots come after the line so that they sit on top of it.
    paintLine(p, runs);
    paintRows(p);
    p.restore();
}

void WavePainter::paintGrid(QPainter &p) const {
    const ChakraWaveMetrics &m = geometry.metrics;
    const int n = int(points.size());
    // The guides run from the first row's centre to the last one's, extended by the overhang at
    // both ends.
    const double top = geometry.y(0) - m.gridOverhang;
    const double bottom = geometry.y(n - 1) + m.gridOverhang;
    p.setPen(QPen(theme.borderStrong, 1.2));
    p.drawLine(QPointF(geometry.x(0), top), QPointF(geometry.x(0), bottom));
    p.setPen(QPen(atAlpha(theme.border, 128), 1.0));
    for (double at : {-0.5, 0.5}) drawDashedLine(p, QPointF(geometry.x(at), top), QPointF(geometry.x(at), bottom), 4.0);
    if (!m.showAxisLabels) return;
    p.setFont(waveFont(theme.fontFamily, m.axisFontSize, 500));
    p.setPen(atAlpha(theme.textMuted, 179));
    const double labelTop = geometry.y(n - 1) + m.axisLabelOffset;
    for (double at : {-0.5, 0.5}) {
        // A box 80 wide around the guide's position lets the centred text sit exactly below it.
        const QRectF box(geometry.x(at) - 40, labelTop, 80, m.axisFontSize * 2);
        p.drawText(box, Qt::AlignHCenter | Qt::AlignTop, signedScore(at));
    }
}

void WavePainter::paintUsual(QPainter &p) const {
    const int n = int(points.size());
    const double s = geometry.metrics.strokeScale;
    // 3. The path through the usual values.
    QList<QPointF> path;
    // The test is for presence, so a usual value of 0.0 counts. Quiet rows take part as well, and
    // rows without a value are passed over, joining their neighbours directly.
    for (int i = 0; i < n; ++i)
        if (usual.value(i)) path << QPointF(geometry.x(*usual[i]), geometry.y(i));
    if (path.size() >= 2) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(atOpacity(theme.textSecondary, 0.38), 1.4 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(smoothVerticalPath(path));
    }
    // 4. Connectors from the usual value to today's point, and a tick at the usual value.
    for (int i = 0; i < n; ++i) {
        if (!points[i].engaged || !usual.value(i)) continue;
        const double ox = geometry.x(*usual[i]);
        const double lx = liveX(i);
        // Closer than half a unit there is no span worth a gradient, so just the tick is drawn.
        // This is also the case at t = 0, when liveX equals the usual position.
        if (std::abs(lx - ox) < 0.5) {
            p.setPen(QPen(atAlpha(theme.textSecondary, 128), 1.4 * s, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(ox, geometry.y(i) - 4 * s), QPointF(ox, geometry.y(i) + 4 * s));
            continue;
        }
        const double y = geometry.y(i);
        QLinearGradient g(QPointF(ox, y), QPointF(lx, y));
        // Opacity rises with t, so the connector fades in while it lengthens.
        g.setColorAt(0, atOpacity(points[i].color, 0.05 * t));
        g.setColorAt(1, atOpacity(points[i].color, 0.34 * t));
        p.setCompositionMode(theme.glowBlend);
        p.setPen(QPen(QBrush(g), 7 * s, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(ox, y), QPointF(lx, y));
        // The blend mode stays set on the painter, so it goes back to normal before the tick is
        // drawn.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setPen(QPen(atAlpha(theme.textSecondary, 128), 1.4 * s, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(ox, y - 4 * s), QPointF(ox, y + 4 * s));
    }
}

void WavePainter::paintLine(QPainter &p, const WaveRuns &runs) const {
    if (runs.runs.isEmpty()) return;
    const ChakraWaveMetrics &m = geometry.metrics;
    const int n = int(points.size());
    const double s = m.strokeScale;
    // One colour stop per row, unengaged rows included.
    auto ramp = [&](double opacity) {
        // The gradient spans all rows in painting coordinates, not each run by itself, so every
        // run shows the colours of its own rows. With seven rows, row 3 has its stop at 0.5.
        QLinearGradient g(QPointF(m.labelGutter, geometry.y(0)), QPointF(m.labelGutter, geometry.y(n - 1)));
        for (int i = 0; i < n; ++i) g.setColorAt(double(i) / (n - 1), atOpacity(points[i].color, opacity));
        return QBrush(g);
    };
    QList<QPainterPath> paths;
    for (const QList<int> &run : runs.runs) {
        QList<QPointF> at;
        for (int i : run) at << QPointF(liveX(i), geometry.y(i));
        paths << smoothVerticalPath(at);
    }
    static constexpr std::array<std::pair<double, double>, 3> glows{{{16, 0.08}, {8, 0.15}, {3.5, 0.3}}};
    // The clamp keeps the start index of the loop below within the array, as the subtraction there
    // is unsigned.
    const int layers = std::clamp(m.glowLayers, 1, 3);
    p.setBrush(Qt::NoBrush);
    p.setCompositionMode(theme.glowBlend);
    // Fewer layers drop the widest glows first: with two, painting starts at width 8 and then 3.5.
    for (size_t k = glows.size() - size_t(layers); k < glows.size(); ++k) {
        p.setPen(QPen(ramp(glows[k].second), glows[k].first * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        for (const QPainterPath &path : paths) p.drawPath(path);
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setPen(QPen(ramp(1.0), 2.6 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QPainterPath &path : paths) p.drawPath(path);
}

void WavePainter::paintRows(QPainter &p) const {
    const ChakraWaveMetrics &m = geometry.metrics;
    const double s = m.strokeScale;
    const int n = int(points.size());
    const QFont labelNormal = waveFont(theme.fontFamily, m.labelFontSize, 500);
    const QFont labelStrong = waveFont(theme.fontFamily, m.labelFontSize, 600);
    const QFont valueFont = waveFont(theme.fontFamily, m.valueFontSize, 600);
    for (int i = 0; i < n; ++i) {
        const WavePoint &pt = points[i];
        // An empty hovered never equals a row index, so no separate check is needed.
        const bool isHovered = hovered == i;
        const double y = geometry.y(i);
        p.setPen(Qt::NoPen);
        if (pt.engaged) {
            const QPointF at(liveX(i), y);
            const double halo = waveHaloRadius(pt.score, isHovered, s);
            p.setCompositionMode(theme.glowBlend);
            p.setBrush(atOpacity(pt.color, isHovered ? 0.34 : 0.2));
            p.drawEllipse(at, halo, halo);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            // A disc in the panel's colour separates the dot from the glow and line beneath. It
            // leaves a ring of 0.8 * s, which the larger hovered dot covers.
            p.setBrush(theme.panelBg);
            p.drawEllipse(at, 5 * s, 5 * s);
            p.setBrush(pt.color);
            const double r = (isHovered ? 5 : 4.2) * s;
            p.drawEllipse(at, r, r);
        } else {
            p.setBrush(atAlpha(theme.textMuted, 115));
            // A quiet row's dot stays at the centre whatever its score is.
            p.drawEllipse(QPointF(geometry.midX(), y), 2.6 * s, 2.6 * s);
        }
        if (m.showLabels) {
            const double right = m.labelGutter - m.labelGap;
            const double width = std::max(1.0, m.labelGutter - m.labelGap - 4);
            p.setFont(pt.engaged || isHovered ? labelStrong : labelNormal);
            p.setPen(isHovered ? pt.color : pt.engaged ? theme.textSecondary : atAlpha(theme.textMuted, 191));
            // The box is two rows high and centred on the row, giving a wrapped label space
            // without moving it off its dot.
            p.drawText(QRectF(right - width, y - geometry.rowHeight, width, 2 * geometry.rowHeight),
                       Qt::AlignRight | Qt::AlignVCenter | Qt::TextWordWrap, pt.label);
        }
        if (m.showValues) {
            p.setFont(valueFont);
            p.setPen(isHovered ? pt.color : pt.engaged ? theme.textSecondary : theme.textMuted);
            // The number comes from the final score and not from liveX, so it does not count along
            // with the animation.
            p.drawText(QRectF(geometry.plotRight() + m.valueGap, y - geometry.rowHeight, m.valueGutter, 2 * geometry.rowHeight),
                       Qt::AlignLeft | Qt::AlignVCenter, pt.engaged ? signedScore(pt.score) : QStringLiteral("—"));
        }
    }
}

} // namespace qh
