#pragma once
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

// Sizes of the entry pane's energy and analysis block: the wave column on the left, the
// analysis and the moves strip on the right, the strip reaching down to the wave's bottom; in a
// narrow pane the two stack, the analysis under the wave.
class EnergyBlockLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double moveCardSpacing READ moveCardSpacing CONSTANT)
public:
    struct Sizes {
        double energyWidth = 0;  // a
        double rightWidth = 0;   // c
        double waveHeight = 0;   // d
        double analysisHeight = 0;  // h
        double gap = 0;          // g
        double stripHeight = 0;  // s
        // Too narrow for two columns side by side: the analysis goes below the energy.
        bool stacked = false;
    };
    // The narrowest the analysis column beside the wave may be before the two stack.
    static constexpr double MinRightWidth = 240;
    static constexpr double MinEnergyWidth = 300;

    explicit EnergyBlockLayout(QObject *parent = nullptr) : QObject(parent) {}
    static EnergyBlockLayout *create(QQmlEngine *, QJSEngine *) { return new EnergyBlockLayout; }

    // The height the pane keeps for a desktop wave of n dimensions.
    Q_INVOKABLE static double heightFor(int n);
    // The width the analysis text is laid out at, given the block's width.
    Q_INVOKABLE static double textWidth(double width, int chakraCount);
    // textHeight: the analysis laid out at textWidth (ignored without analysis).
    static Sizes sizes(double width, int chakraCount, bool hasAnalysis, double textHeight, bool hasMoves);
    // A move card's width in a strip this wide: 250 while every card fits; otherwise the cards
    // seen at once, down to 200 wide, fill the strip exactly, so none is cut at its edge (the
    // strip scrolls a whole card at a time).
    static constexpr double MoveCardWidth = 250;
    static constexpr double MinMoveCardWidth = 200;
    static constexpr double MoveCardSpacing = 10;
    Q_INVOKABLE static double moveCardWidth(double stripWidth, int count);
    double moveCardSpacing() const { return MoveCardSpacing; }
    // The strip header's count, "k of n done", or "" while none is done.
    Q_INVOKABLE static QString movesDoneText(const QVariantList &moves);
    // Lines the entry's text shows before "Read more".
    static constexpr int CollapsedLines = 5;
    Q_INVOKABLE static int collapsedLines() { return CollapsedLines; }
    Q_INVOKABLE static QVariantMap sizesMap(double width, int chakraCount, bool hasAnalysis, double textHeight, bool hasMoves);
};

} // namespace qh
