#pragma once
#include <QImage>
#include <QRectF>
#include <array>

namespace qh {

// The one sprite atlas of every cosmic field: 192 × 64, three 64-px cells (dot, star,
// crescent) in white on transparent. Built on first use and kept for the process.
class CosmicAtlas {
public:
    static constexpr int cellSize = 64;
    // The atlas image (premultiplied ARGB), built on the first call.
    static const QImage &ensure();
    static bool exists();
    static std::array<QRectF, 3> cells();
    // Draws a fresh atlas image.
    static QImage build();
};

} // namespace qh
