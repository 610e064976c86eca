#include "kit/controls/cosmic_atlas.h"

#include <QPainter>
#include <QPainterPath>
#include <optional>

namespace qh {

namespace {
std::optional<QImage> &atlas() {
    static std::optional<QImage> image;
    return image;
}
} // namespace

QImage CosmicAtlas::build() {
    QImage image(3 * cellSize, cellSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);

    // Dot: a soft glow of six circles, largest first, then an opaque core.
    const QPointF dot(32, 32);
    for (int n = 6; n >= 1; --n) {
        p.setOpacity((1 - n / 6.0) * 0.055 + 0.02);
        const double r = n / 6.0 * 24 + 8;
        p.drawEllipse(dot, r, r);
    }
    p.setOpacity(1);
    p.drawEllipse(dot, 8, 8);

    // Star: a four-pointed sparkle of quadratic curves.
    QPainterPath star(QPointF(96, 3));
    star.quadTo(QPointF(100.64, 27.36), QPointF(125, 32));
    star.quadTo(QPointF(100.64, 36.64), QPointF(96, 61));
    star.quadTo(QPointF(91.36, 36.64), QPointF(67, 32));
    star.quadTo(QPointF(91.36, 27.36), QPointF(96, 3));
    star.closeSubpath();
    p.drawPath(star);

    // Crescent: a circle minus a slightly smaller one shifted to the right.
    const QPointF centre(160, 32);
    const double outer = 136.0 / 3 / 2, inner = 128.0 / 3 / 2;
    QPainterPath a, b;
    a.addEllipse(centre, outer, outer);
    b.addEllipse(centre + QPointF(116.0 / 15, 0), inner, inner);
    p.drawPath(a.subtracted(b));
    p.end();
    return image;
}

const QImage &CosmicAtlas::ensure() {
    if (!atlas()) atlas() = build();
    return *atlas();
}

bool CosmicAtlas::exists() { return atlas().has_value(); }

std::array<QRectF, 3> CosmicAtlas::cells() {
    return {QRectF(0, 0, cellSize, cellSize), QRectF(cellSize, 0, cellSize, cellSize),
            QRectF(2 * cellSize, 0, cellSize, cellSize)};
}

} // namespace qh
