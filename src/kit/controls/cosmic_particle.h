#pragma once
#include <QList>
#include <QRgb>

namespace qh {

// The sprite of a particle; the index is its atlas cell.
enum class CosmicKind { dot = 0, star = 1, crescent = 2 };

// One light of the cosmic field, the same for the same index every time (a hash of i).
struct CosmicParticle {
    CosmicKind kind = CosmicKind::dot;
    double x = 0;      // fraction of the width, 0 to 0.98
    double y = 0;      // start place, fraction of the height, −0.18 to 0.98
    double size = 0;   // nominal px
    int red = 0, green = 0, blue = 0;  // on dark backgrounds
    double alpha = 0;  // peak opacity
    double drift = 0;  // px over one life, −14 to 14
    double life = 0;   // seconds of one rise, 36 to 72
    double phase = 0;  // seconds, −life to 0
    double rotationCos = 1, rotationSin = 0;

    // h(k) = fract(sin(i × 12.9898 + k × 78.233) × 43758.5453).
    static double hash(int i, int k);
    static CosmicParticle at(int i);
    // The particles of indices 0 to count − 1.
    static QList<CosmicParticle> field(int count);
    // The vertical band of the row (i ÷ 10) mod 6: −0.1, 0.1, … 0.9.
    static double band(int i);
};

} // namespace qh
