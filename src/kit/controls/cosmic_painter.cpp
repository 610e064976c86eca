/*
 * Turns the particle list and a time into one frame of sprite data, keeping no state of its own.
 * Each particle's place in its life decides its opacity, height, drift and scale; those that would
 * not show are skipped and the rest packed from slot 0.
 */
#include "kit/controls/cosmic_painter.h"

#include <algorithm>
#include <cmath>
#include "kit/controls/cosmic_atlas.h"

namespace qh {

// std::fmod keeps the sign of its dividend, so a negative result is lifted by one life. With life
// 40, phase −10 and T 35, 45 mod 40 gives 5, hence 0.125. Adding life to a tiny negative can round
// to exactly life, which the last test wraps to 0.
double CosmicPainter::lifeFraction(const CosmicParticle &p, double T) {
    if (p.life <= 0) return 0;
    double m = std::fmod(T - p.phase, p.life);
    if (m < 0) m += p.life;
    const double b = m / p.life;
    return b >= 1 ? 0 : b;
}

double CosmicPainter::fade(double b) {
    double f = 1;
    if (b < 0.08) f = b / 0.08;
    else if (b > 0.92) f = (1 - b) / 0.08;
    return std::clamp(f, 0.0, 1.0);
}

int CosmicPainter::layout(const QList<CosmicParticle> &particles, double T, double width, double height, bool light,
                          CosmicBuffers &buffers) {
    const int n = std::min<int>(int(particles.size()), buffers.capacity());
    const auto cells = CosmicAtlas::cells();
    int slot = 0;
    for (int i = 0; i < n; ++i) {
        const CosmicParticle &p = particles[i];
        const double b = lifeFraction(p, T);
        const double a = p.alpha * fade(b);
        if (a <= 0.004) continue;
        // A life climbs 1.1 heights: y 0.9 on a height of 1000 is at 350 when b is 0.5.
        const double py = p.y * height - b * height * 1.1;
        if (py < -64 || py > height + 64) continue;
        const double px = p.x * width + p.drift * b;
        const double scale = p.size / (p.kind == CosmicKind::dot ? 16.0 : 64.0) * (0.85 + 0.15 * b);
        const double sc = p.rotationCos * scale, ss = p.rotationSin * scale;
        float *t = &buffers.transforms[size_t(4 * slot)];
        t[0] = float(sc);
        t[1] = float(ss);
        // The translation puts cell point (32, 32) on (px, py), so sprites turn and grow about
        // that point.
        t[2] = float(px - 32 * sc + 32 * ss);
        t[3] = float(py - 32 * ss - 32 * sc);
        const QRectF &cell = cells[size_t(p.kind)];
        float *r = &buffers.rects[size_t(4 * slot)];
        r[0] = float(cell.left());
        r[1] = float(cell.top());
        r[2] = float(cell.right());
        r[3] = float(cell.bottom());
        const int A = std::clamp(int(std::lround(a * 255)), 0, 255);
        buffers.colors[size_t(slot)] = light ? (QRgb(A) << 24 | lightColor) : qRgba(p.red, p.green, p.blue, A);
        ++slot;
    }
    buffers.used = slot;
    return slot;
}

} // namespace qh
