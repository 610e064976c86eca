/*
 * Derives each light from its index alone, so no random state is kept and a field looks the same
 * whenever it is rebuilt. Each property draws on its own hash channel k; changing a channel number
 * reshuffles that property for every particle.
 */
#include "kit/controls/cosmic_particle.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qh {

namespace {
double fract(double v) { return v - std::floor(v); }
} // namespace

double CosmicParticle::hash(int i, int k) { return fract(std::sin(i * 12.9898 + k * 78.233) * 43758.5453); }

// Index 25 is in row 2: 2 / 6 × 1.2 − 0.1 = 0.3. Indices 60 apart share a band.
double CosmicParticle::band(int i) { return double((i / 10) % 6) / 6 * 1.2 - 0.1; }

CosmicParticle CosmicParticle::at(int i) {
    auto h = [i](int k) { return hash(i, k); };
    CosmicParticle p;
    const double r = h(1) * 100;
    // Shares of about 60, 28 and 12 percent.
    p.kind = r < 60 ? CosmicKind::dot : r < 88 ? CosmicKind::star : CosmicKind::crescent;
    p.x = std::clamp(h(2) * 0.08 - 0.04 + double(i % 10) / 10, 0.0, 0.98);
    p.y = h(3) * 0.16 - 0.08 + band(i);
    p.life = h(4) * 36 + 36;
    // A start somewhere within the particle's own life keeps the lights from rising in step.
    p.phase = -(h(5) * p.life);
    switch (p.kind) {
    case CosmicKind::dot: p.size = h(6) * 1.8 + 1.4; break;
    case CosmicKind::star: p.size = h(6) * 5 + 9; break;
    case CosmicKind::crescent: p.size = h(6) * 10 + 16; break;
    }
    const double c = h(7) * 100;
    const QRgb rgb = c < 65 ? 0xFFE8EDFF : c < 90 ? 0xFF7EB6FF : 0xFFFF9AD0;
    p.red = qRed(rgb);
    p.green = qGreen(rgb);
    p.blue = qBlue(rgb);
    switch (p.kind) {
    case CosmicKind::star: p.alpha = h(8) * 0.12 + 0.28; break;
    case CosmicKind::dot: p.alpha = h(8) * 0.18 + 0.22; break;
    case CosmicKind::crescent: p.alpha = h(8) * 0.12 + 0.18; break;
    }
    p.drift = h(9) * 28 - 14;
    // Crescents tilt between −120 and −60 degrees; storing cosine and sine spares the painter
    // trigonometry on each frame.
    const double degrees = p.kind == CosmicKind::crescent ? h(10) * 60 - 120 : 0;
    const double radians = degrees * std::numbers::pi / 180;
    p.rotationCos = std::cos(radians);
    p.rotationSin = std::sin(radians);
    return p;
}

QList<CosmicParticle> CosmicParticle::field(int count) {
    QList<CosmicParticle> out;
    // A negative count reserves nothing and returns an empty list.
    out.reserve(std::max(0, count));
    for (int i = 0; i < count; ++i) out.append(at(i));
    return out;
}

} // namespace qh
