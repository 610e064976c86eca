#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cstdlib>

#include "kit/controls/radial_glow.h"

using namespace qh;

namespace {

// The glow as the intro's canvas painted it: a radial gradient over the whole square.
QImage glowPaintedByCanvas(const RadialGlowProfile &p, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const qreal r = side / 2.0;
    QRadialGradient gradient(r, r, r);
    const auto at = [&](qreal opacity) {
        QColor c = p.color;
        c.setAlphaF(float(opacity));
        return c;
    };
    gradient.setColorAt(0, at(p.innerOpacity));
    gradient.setColorAt(p.middle, at(p.middleOpacity));
    gradient.setColorAt(1, at(0));
    painter.fillRect(image.rect(), gradient);
    return image;
}

int worstChannelGap(const QImage &a, const QImage &b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

} // namespace

TEST(RadialGlow, OpacityFollowsTheStopsAndIsClearPastTheEdge) {
    const RadialGlowProfile p{QColor("#7c4dff"), 0.55, 0.55, 0.16};
    struct Case {
        qreal t, opacity;
    };
    const Case cases[] = {{-1, 0.55}, {0, 0.55}, {0.275, 0.355}, {0.55, 0.16}, {0.775, 0.08}, {1, 0}, {1.4, 0}};
    for (const Case &c : cases) EXPECT_NEAR(p.opacityAt(c.t), c.opacity, 1e-9) << "at " << c.t;
}

// The picture is the gradient the canvas painted, at its own size and scaled up from the
// largest picture to the intro's size (the scaling stands in for the texture's filtering).
TEST(RadialGlow, PictureMatchesThePaintedGradient) {
    for (const QColor &color : {QColor("#7c4dff"), QColor("#ffb300"), QColor(Qt::white)}) {
        SCOPED_TRACE(color.name().toStdString());
        const RadialGlowProfile p{color, 0.55, 0.55, 0.16};
        EXPECT_LE(worstChannelGap(radialGlowPicture(p, 96), glowPaintedByCanvas(p, 96)), 3);
        const QImage scaled = radialGlowPicture(p, RadialGlow::LargestPicture)
                                  .scaled(736, 736, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_LE(worstChannelGap(scaled, glowPaintedByCanvas(p, 736)), 4);
    }
}
