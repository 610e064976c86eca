#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <vector>

#include "kit/controls/box_shadow.h"

using namespace qh;

namespace {

// The box's coverage by 8×8 samples a pixel, then one Gaussian over both directions at once:
// what the two one-direction passes must add up to.
std::vector<double> blurredBox(double w, double h, double corner, double blur, int pad, int width, int height) {
    const double r = std::min(corner, std::min(w, h) / 2);
    const auto inside = [&](double x, double y) {
        if (x < 0 || y < 0 || x > w || y > h) return false;
        const double cx = std::clamp(x, r, w - r), cy = std::clamp(y, r, h - r);
        return std::hypot(x - cx, y - cy) <= r;
    };
    std::vector<double> cover(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int hits = 0;
            for (int sy = 0; sy < 8; ++sy)
                for (int sx = 0; sx < 8; ++sx) hits += inside(x - pad + (sx + 0.5) / 8, y - pad + (sy + 0.5) / 8);
            cover[size_t(y) * width + x] = hits / 64.0;
        }
    const double radius = std::clamp(blur, 0.0, 32.0);
    const double sigma = std::max((radius + 1) / 3.3333, 0.5);
    const int taps = int(std::floor(radius));
    double total = 0;
    for (int i = -taps; i <= taps; ++i) total += std::exp(-i * i / (2 * sigma * sigma));
    std::vector<double> out(cover.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double sum = 0;
            for (int j = -taps; j <= taps; ++j)
                for (int i = -taps; i <= taps; ++i) {
                    const int ax = x + i, ay = y + j;
                    if (ax < 0 || ay < 0 || ax >= width || ay >= height) continue;
                    sum += std::exp(-(i * i + j * j) / (2 * sigma * sigma)) * cover[size_t(ay) * width + ax];
                }
            out[size_t(y) * width + x] = sum / (total * total);
        }
    return out;
}

} // namespace

TEST(BoxShadow, ThePictureIsTheBoxBlurredInBothDirections) {
    struct Case { double w, h, corner, blur; int pad; };
    const Case cases[] = {
        {520, 45, 25, 12, 12},  // the filled button: the corner held to half the height
        {40, 30, 0, 5.5, 6},    // square corners, a blur between whole pixels
        {10, 6, 20, 4, 4},      // a corner larger than the box
        {24, 16, 0, 0, 0},      // no blur: the box itself
        {30, 20, 4, 50, 32},    // the blur held to its longest
    };
    for (const Case &c : cases) {
        const QImage picture = boxShadowPicture(QSizeF(c.w, c.h), c.corner, c.blur, QColor(Qt::white));
        EXPECT_EQ(boxShadowPad(c.blur), c.pad) << c.w << "x" << c.h;
        ASSERT_EQ(picture.size(), QSize(int(c.w) + 2 * c.pad, int(c.h) + 2 * c.pad)) << c.w << "x" << c.h;
        const std::vector<double> expected =
            blurredBox(c.w, c.h, c.corner, c.blur, c.pad, picture.width(), picture.height());
        int worst = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const int want = int(std::lround(expected[size_t(y) * picture.width() + x] * 255));
                worst = std::max(worst, std::abs(qAlpha(picture.pixel(x, y)) - want));
            }
        EXPECT_LE(worst, 2) << c.w << "x" << c.h << " blur " << c.blur;
    }
}

TEST(BoxShadow, TheTintIsPremultipliedAndFollowsTheAlpha) {
    const QColor purple = QColor::fromRgbF(0.56f, 0.22f, 1.0f, 0.3f);
    const QImage picture = boxShadowPicture(QSizeF(520, 45), 25, 12, purple);
    ASSERT_FALSE(picture.isNull());
    // Deep inside the box the blur sees only the box: the full tint.
    const QRgb middle = picture.pixel(picture.width() / 2, picture.height() / 2);
    EXPECT_NEAR(qAlpha(middle), 0.3 * 255, 1);
    EXPECT_NEAR(qRed(middle), 0.56 * 0.3 * 255, 1);
    EXPECT_NEAR(qGreen(middle), 0.22 * 0.3 * 255, 1);
    EXPECT_NEAR(qBlue(middle), 0.3 * 255, 1);
    // Outwards it fades to nothing at the corner, symmetrically.
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
    for (int x = 0; x < picture.width(); ++x) {
        const QRgb left = picture.pixel(x, 20), right = picture.pixel(picture.width() - 1 - x, 20);
        EXPECT_EQ(qAlpha(left), qAlpha(right)) << x;
        EXPECT_LE(qBlue(left), qAlpha(left)) << x;
    }
}

TEST(BoxShadow, OnADenserScreenThePictureHasMorePixelsAndTheSameShape) {
    const QImage one = boxShadowPicture(QSizeF(60, 30), 15, 8, QColor(Qt::black));
    const QImage two = boxShadowPicture(QSizeF(60, 30), 15, 8, QColor(Qt::black), 2);
    ASSERT_EQ(two.size(), one.size() * 2);
    int worst = 0;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x) {
            // Two dense pixels straddle each centre of the sparse one.
            const int dense = (qAlpha(two.pixel(2 * x, 2 * y)) + qAlpha(two.pixel(2 * x + 1, 2 * y + 1))) / 2;
            worst = std::max(worst, std::abs(dense - qAlpha(one.pixel(x, y))));
        }
    EXPECT_LE(worst, 12);
    EXPECT_TRUE(boxShadowPicture(QSizeF(0, 30), 15, 8, QColor(Qt::black)).isNull());
}
