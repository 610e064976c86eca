/*
 * Paints a glow into a small CPU image and shows it as a scene graph texture. Changes to the
 * profile, size, pixel ratio or scene go through repaint(), which marks the picture stale and
 * schedules updatePaintNode(). There the picture is rebuilt only when stale; the node's rectangle
 * is set on each pass.
 */
#include "kit/controls/radial_glow.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <algorithm>
#include <cmath>

namespace qh {

qreal RadialGlowProfile::opacityAt(qreal t) const {
    if (t <= 0) return innerOpacity;
    if (t >= 1) return 0;
    // With the default profile, t = 0.275 is halfway to the middle: 0.55 - 0.39 × 0.5 = 0.355.
    if (t <= middle) return middle > 0 ? innerOpacity + (middleOpacity - innerOpacity) * t / middle : middleOpacity;
    // With the defaults, t = 0.775 gives 0.16 × 0.225 / 0.45 = 0.08. A middle of 1 never divides
    // by zero here, as each t below 1 has already returned.
    return middleOpacity * (1 - t) / (1 - middle);
}

QImage radialGlowPicture(const RadialGlowProfile &profile, int side) {
    if (side <= 0) return {};
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    const QColor c = profile.color.toRgb();
    const qreal radius = side / 2.0;
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < side; ++x) {
            // The 0.5 measures from the pixel's centre. Corner pixels can lie beyond t = 1, where
            // the profile is clear.
            const qreal t = std::hypot(x + 0.5 - radius, y + 0.5 - radius) / radius;
            const qreal a = std::clamp(profile.opacityAt(t), qreal(0), qreal(1));
            // The format is premultiplied, so colour is scaled by opacity too: full red at 0.5
            // stores red 128 and alpha 128. Shared rounding keeps a channel from exceeding alpha.
            const auto level = [a](qreal v) { return int(std::lround(v * a * 255)); };
            line[x] = qRgba(level(c.redF()), level(c.greenF()), level(c.blueF()), level(1));
        }
    }
    return picture;
}

RadialGlow::RadialGlow(QQuickItem *parent) : QQuickItem(parent) { setFlag(ItemHasContents); }

void RadialGlow::repaint() {
    _pictureStale = true;
    update();
}

void RadialGlow::setColor(const QColor &color) {
    if (color == _profile.color) return;
    _profile.color = color;
    emit profileChanged();
    repaint();
}

void RadialGlow::changeProfile(qreal &field, qreal value) {
    if (qFuzzyCompare(field, value)) return;
    field = value;
    emit profileChanged();
    repaint();
}

void RadialGlow::setInnerOpacity(qreal opacity) { changeProfile(_profile.innerOpacity, opacity); }
// Clamped before the comparison, so 1.5 on a middle already at 1 emits nothing.
void RadialGlow::setMiddle(qreal position) { changeProfile(_profile.middle, std::clamp(position, qreal(0), qreal(1))); }
void RadialGlow::setMiddleOpacity(qreal opacity) { changeProfile(_profile.middleOpacity, opacity); }

void RadialGlow::geometryChange(const QRectF &now, const QRectF &before) {
    QQuickItem::geometryChange(now, before);
    // A mere move keeps the picture; only a new size can need other pixels.
    if (now.size() != before.size()) repaint();
}

void RadialGlow::itemChange(ItemChange change, const ItemChangeData &data) {
    QQuickItem::itemChange(change, data);
    if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange) repaint();
}

QSGNode *RadialGlow::updatePaintNode(QSGNode *old, UpdatePaintNodeData *) {
    auto *node = static_cast<QSGImageNode *>(old);
    const qreal side = std::min(width(), height());
    if (side <= 0 || !window()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        // The node frees its texture when a new one replaces it or the node goes, so nothing here
        // deletes textures.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        // A fresh node has no texture, even if the profile has not changed since the last picture.
        _pictureStale = true;
    }
    if (_pictureStale) {
        // A side of 64 at ratio 2 makes 128 pixels; 300 at ratio 1 is held to 192 and stretched by
        // the linear filter.
        const int pixels = std::clamp(int(std::ceil(side * window()->effectiveDevicePixelRatio())), 1, LargestPicture);
        node->setTexture(window()->createTextureFromImage(radialGlowPicture(_profile, pixels)));
        _pictureStale = false;
    }
    node->setRect(QRectF((width() - side) / 2, (height() - side) / 2, side, side));
    return node;
}

} // namespace qh
