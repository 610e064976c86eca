#pragma once
#include <QRectF>
#include <chrono>
#include <QString>

namespace qh {

// The grid of the desktop media grids: as many equal columns as fit tiles at most
// maxTileWidth wide, every tile aspectRatio (width ÷ height).
struct ZqMediaGridDelegate {
    double aspectRatio = 1;
    double crossAxisSpacing = 0;
    double maxTileWidth = 0;
    double mainAxisSpacing = 0;

    int columnsFor(double width) const;
    double tileWidthFor(double width) const;
    double tileHeightFor(double width) const { return tileWidthFor(width) / aspectRatio; }
    QRectF tileRect(int index, double width) const;
};

inline ZqMediaGridDelegate zqMediaGridDelegate(double aspectRatio, double crossAxisSpacing, double maxTileWidth,
                                               double mainAxisSpacing) {
    return {aspectRatio, crossAxisSpacing, maxTileWidth, mainAxisSpacing};
}

// Minutes and seconds ("1:05"), with the hours in front from one hour on ("1:02:05").
// Fractions of a second are dropped.
QString zqFormatDuration(std::chrono::microseconds duration);

} // namespace qh
