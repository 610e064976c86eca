/*
 * Computes a rounded box's blurred shadow on the CPU and shows it as one textured node. Setters
 * that alter the picture mark it stale through repaint, while the offset setters only ask for a
 * new frame; updatePaintNode then rebuilds the texture if needed and places it. The margin inside
 * the picture must match the one used for placing it, so both come from boxShadowPad.
 */
#include "kit/controls/box_shadow.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <algorithm>
#include <cmath>
#include <vector>

namespace qh {

namespace {

// The effect's limits: a blur radius of at most 32, taps one unit apart.
constexpr qreal kLongestBlur = 32;

qreal blurRadius(qreal blur) { return std::clamp(blur, qreal(0), kLongestBlur); }

// Coverage of the pixel whose centre is at (x, y) (item units) by the rounded box, with the
// one-pixel ramp the scene graph's antialiased rectangles have.
float coverage(float x, float y, float w, float h, float r, float dpr) {
    if (x < 0 || y < 0 || x > w || y > h) return 0;
    // Signed distance to the rounded outline, negative inside. A pixel centre on a straight edge
    // gives 0.5, and one half a pixel inside has distance -0.5 / dpr, hence full coverage.
    const float qx = std::abs(x - w / 2) - (w / 2 - r);
    const float qy = std::abs(y - h / 2) - (h / 2 - r);
    const float outside = std::hypot(std::max(qx, 0.f), std::max(qy, 0.f));
    const float distance = outside + std::min(std::max(qx, qy), 0.f) - r;
    return std::clamp(0.5f - distance * dpr, 0.f, 1.f);
}

} // namespace

// Rounded up so that the blur is not cut short: 7.5 gives 8, and 40 is first limited to 32.
int boxShadowPad(qreal blur) { return int(std::ceil(blurRadius(blur))); }

QImage boxShadowPicture(QSizeF box, qreal cornerRadius, qreal blur, const QColor &color, qreal dpr) {
    if (box.isEmpty() || dpr <= 0) return {};
    const float radius = float(blurRadius(blur));
    const int pad = boxShadowPad(blur);
    const int width = int(std::ceil((box.width() + 2 * pad) * dpr));
    const int height = int(std::ceil((box.height() + 2 * pad) * dpr));
    const float w = float(box.width()), h = float(box.height());
    const float corner = std::clamp(float(cornerRadius), 0.f, std::min(w, h) / 2);
    const float scale = float(dpr);
    // Pixels between two taps, about one item unit: 1 at a ratio of 1.25, 2 at 1.5 or 2.
    const int step = std::max(1, int(std::lround(dpr)));

    // The same weights as the shader's loop, in the same float arithmetic.
    const float sigma = std::max((radius + 1.0f) / 3.3333f, 0.5f);
    std::vector<float> weights;
    float total = 0;
    // A fractional radius drops the taps beyond it: 7.5 keeps -7 to 7, so 15 weights and taps = 7,
    // the index of the centre weight.
    for (int i = -32; i <= 32; ++i) {
        if (float(std::abs(i)) > radius) continue;
        weights.push_back(std::exp(-float(i * i) / (2.0f * sigma * sigma)));
        total += weights.back();
    }
    const int taps = int(weights.size()) / 2;

    std::vector<float> cover(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            cover[size_t(y) * width + x] =
                coverage((x + 0.5f) / scale - pad, (y + 0.5f) / scale - pad, w, h, corner, scale);

    // Across; the pass between the two lands in an 8-bit texture.
    std::vector<float> across(cover.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (int i = -taps; i <= taps; ++i) {
                const int at = x + i * step;
                // Samples past the sides count as nothing, yet the sum is still divided by the
                // full total, so the shadow fades there instead of growing stronger.
                if (at >= 0 && at < width) sum += weights[size_t(i + taps)] * cover[size_t(y) * width + at];
            }
            across[size_t(y) * width + x] = std::round(sum / total * 255.f) / 255.f;
        }

    // Down, the edge rows repeated past the ends; then the premultiplied tint.
    const float tint[4] = {float(color.redF() * color.alphaF()), float(color.greenF() * color.alphaF()),
                           float(color.blueF() * color.alphaF()), float(color.alphaF())};
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (int i = -taps; i <= taps; ++i) {
                const int at = std::clamp(y + i * step, 0, height - 1);
                sum += weights[size_t(i + taps)] * across[size_t(at) * width + x];
            }
            const float a = sum / total;
            const auto level = [a](float c) { return int(std::lround(std::clamp(c * a, 0.f, 1.f) * 255.f)); };
            line[x] = qRgba(level(tint[0]), level(tint[1]), level(tint[2]), level(tint[3]));
        }
    }
    return picture;
}

BoxShadow::BoxShadow(QQuickItem *parent) : QQuickItem(parent) { setFlag(ItemHasContents); }

void BoxShadow::repaint() {
    _pictureStale = true;
    update();
}

void BoxShadow::setCornerRadius(qreal radius) {
    if (qFuzzyCompare(radius, _cornerRadius)) return;
    _cornerRadius = radius;
    emit cornerRadiusChanged();
    repaint();
}

void BoxShadow::setBlur(qreal blur) {
    if (qFuzzyCompare(blur, _blur)) return;
    _blur = blur;
    emit blurChanged();
    repaint();
}

void BoxShadow::setColor(const QColor &color) {
    if (color == _color) return;
    _color = color;
    emit colorChanged();
    repaint();
}

void BoxShadow::setHorizontalOffset(qreal offset) {
    if (qFuzzyCompare(offset, _horizontalOffset)) return;
    _horizontalOffset = offset;
    emit horizontalOffsetChanged();
    update();
}

void BoxShadow::setVerticalOffset(qreal offset) {
    if (qFuzzyCompare(offset, _verticalOffset)) return;
    _verticalOffset = offset;
    emit verticalOffsetChanged();
    update();
}

void BoxShadow::geometryChange(const QRectF &now, const QRectF &before) {
    QQuickItem::geometryChange(now, before);
    if (now.size() != before.size()) repaint();
}

void BoxShadow::itemChange(ItemChange change, const ItemChangeData &data) {
    QQuickItem::itemChange(change, data);
    // The picture is made in screen pixels, so another pixel ratio, or a window that may have one,
    // needs a new picture.
    if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange) repaint();
}

QSGNode *BoxShadow::updatePaintNode(QSGNode *old, UpdatePaintNodeData *) {
    auto *node = static_cast<QSGImageNode *>(old);
    // Without a size or a window there is nothing to draw; the item hands back no node, so the old
    // one must be deleted here.
    if (width() <= 0 || height() <= 0 || !window()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        // The node deletes its texture when another replaces it or the node itself goes, so
        // nothing here frees it.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        // A new node has no texture, and the texture's size is read below, so a picture is needed
        // even if the last one was still current.
        _pictureStale = true;
    }
    const qreal dpr = window()->effectiveDevicePixelRatio();
    if (_pictureStale) {
        const QImage picture = boxShadowPicture(size(), _cornerRadius, _blur, _color, dpr);
        node->setTexture(window()->createTextureFromImage(picture));
        _pictureStale = false;
    }
    const int pad = boxShadowPad(_blur);
    const QSize pixels = node->texture()->textureSize();
    // The rectangle follows the texture's real size, which was rounded up to whole pixels, so one
    // texture pixel covers one screen pixel: 11 pixels at ratio 2 span 5.5 units.
    node->setRect(QRectF(_horizontalOffset - pad, _verticalOffset - pad, pixels.width() / dpr, pixels.height() / dpr));
    return node;
}

} // namespace qh
