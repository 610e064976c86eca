#pragma once
#include <QColor>
#include <QHash>
#include <QList>
#include <QPainter>
#include <QPair>
#include <QSizeF>
#include <QString>
#include <optional>

#include "core/analysis.h"

namespace qh {

// One row of the energy wave.
struct WavePoint {
    double score = 0;  // clamped to -1..1
    QColor color;
    QString label;
    QString name;
    QString explanation;  // trimmed; empty when none
    bool engaged = false;
    int sourceIndex = 0;  // position of the chakra in the caller's list
};

// The summary of one entry's wave points shown in the wave's header.
struct ChakraReading {
    double charge = 0;
    double spread = 0;
    int engagedCount = 0;
    int total = 0;

    static ChakraReading _fromPoints(const QList<WavePoint> &points);
    // "loud", "active", "stirring" or "settled".
    QString stateWord() const;
    // "pulled apart", "divided" or none.
    std::optional<QString> splitWord() const;
};

// Sizes and switches of the wave. The defaults are the desktop's.
struct ChakraWaveMetrics {
    std::optional<double> rowHeight = 52;
    double headerHeight = 56;
    double padTop = 14;
    double padBottom = 14;
    double labelGutter = 104;
    double valueGutter = 50;
    double labelGap = 12;
    double valueGap = 10;
    double labelFontSize = 11.5;
    double valueFontSize = 11;
    double axisFontSize = 9;
    double axisLabelOffset = 20;
    double gridOverhang = 16;
    double strokeScale = 1.0;
    double headerPadX = 16;
    double headerPadTop = 12;
    double cornerRadius = 12;
    bool dense = false;
    bool showLabels = true;
    bool showValues = true;
    bool showAxisLabels = true;
    int glowLayers = 3;
    bool showExplanation = true;
    bool hoverable = true;

    bool fills() const { return !rowHeight.has_value(); }
    // The compact inline wave of the phone-layout reading; x is one text unit.
    static ChakraWaveMetrics compact(double x);
    // The height the desktop pane keeps for a wave of n dimensions.
    static double desktopHeightFor(int n) { return 52.0 * n + 70 + 14; }
};

// Colours the painting needs (the text styles of the header and card stay with the view).
struct ChakraWaveTheme {
    QColor panelBg;
    QColor border;
    QColor borderStrong;
    QColor textSecondary;
    QColor textMuted;
    QColor accent;
    QColor alert = QColor::fromRgba(0xFFE5484D);
    QString fontFamily;
    QPainter::CompositionMode glowBlend = QPainter::CompositionMode_Plus;
};

// The rows, top to bottom (crown first, unrecognised names after root).
QList<WavePoint> wavePoints(const QList<Chakra> &chakras, bool dense);
QString waveShortLabel(const std::optional<QString> &name, bool dense);
// The person's usual value for a row: only with more than four samples behind it.
std::optional<double> waveUsualValue(const WavePoint &point, const QHash<QString, double> &means,
                                     const QHash<QString, qint64> &counts);
// Earlier entries with exactly as many rows as the current one.
int comparableHistoryCount(const QList<QList<Chakra>> &history, int rows);

// Where rows and scores sit in the painted area.
struct WaveGeometry {
    QSizeF size;
    int rows = 0;
    double rowHeight = 10;
    ChakraWaveMetrics metrics;

    // given: the area's size; its height counts only when the metrics fill.
    static WaveGeometry make(QSizeF given, int rows, const ChakraWaveMetrics &metrics);
    double plotRight() const { return size.width() - metrics.valueGutter; }
    double midX() const { return (metrics.labelGutter + plotRight()) / 2; }
    double maxAmp() const { return (size.width() - metrics.valueGutter - metrics.labelGutter) / 2 * 0.88; }
    // Full scale is ±0.5.
    double x(double score) const;
    double y(int row) const { return metrics.padTop + row * rowHeight + rowHeight / 2; }
    std::optional<int> rowAt(double py) const;
};

// Runs of engaged rows joined by the wave line (two rows or more), and the dashed bridges
// between an engaged row and the previous engaged row further than one row above.
struct WaveRuns {
    QList<QList<int>> runs;
    QList<QPair<int, int>> bridges;  // (from row, to row)
};
WaveRuns waveRuns(const QList<WavePoint> &points);
double waveHaloRadius(double score, bool hovered, double strokeScale);
double easeOutCubic(double t);

// Where the explanation card of a hovered row goes, in window coordinates.
struct WaveCardPlacement {
    double left = 0;
    double width = 0;
    double maxHeight = 0;
};
WaveCardPlacement waveCardPlacement(QPointF anchor, QSizeF window, double topInset, double bottomInset);

// One frame of the wave.
class WavePainter {
public:
    QList<WavePoint> points;
    QList<std::optional<double>> usual;  // per row
    WaveGeometry geometry;
    std::optional<int> hovered;
    double t = 1;  // eased progress
    ChakraWaveTheme theme;
    int comparable = 0;
    // Changes whenever the rows are another list.
    quint64 pointsRevision = 0;

    double liveX(int row) const;
    void paint(QPainter &painter) const;
    bool shouldRepaint(const WavePainter &old) const;

private:
    void paintGrid(QPainter &p) const;
    void paintUsual(QPainter &p) const;
    void paintLine(QPainter &p, const WaveRuns &runs) const;
    void paintRows(QPainter &p) const;
};

// A smooth vertical path through the points.
QPainterPath smoothVerticalPath(const QList<QPointF> &points);
// Dashes of length L with gaps of L; a solid line without a dash length.
void drawDashedLine(QPainter &painter, QPointF from, QPointF to, std::optional<double> dash);

} // namespace qh
