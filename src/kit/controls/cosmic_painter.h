#pragma once
#include <QList>
#include <QRgb>
#include <vector>
#include "kit/controls/cosmic_particle.h"

namespace qh {

// The preallocated per-field buffers of one frame: per sprite a transform (scaled cosine,
// scaled sine, x and y translation), a source rectangle (left, top, right, bottom) and an
// ARGB colour. Made once per particle count; `used` is the written prefix.
struct CosmicBuffers {
    explicit CosmicBuffers(int capacity = 0)
        : transforms(size_t(4 * capacity)), rects(size_t(4 * capacity)), colors(size_t(capacity)) {}
    int capacity() const { return int(colors.size()); }

    std::vector<float> transforms;
    std::vector<float> rects;
    std::vector<QRgb> colors;
    int used = 0;
};

// Lays out one frame of the cosmic field into the buffers.
class CosmicPainter {
public:
    static constexpr QRgb lightColor = 0x1E2A4D;  // every particle in light mode, at its opacity

    // Writes the visible particles at time T (seconds) on a width × height canvas; returns the
    // number written (also buffers.used). Light: navy drawn over; dark: own colours, added.
    static int layout(const QList<CosmicParticle> &particles, double T, double width, double height, bool light,
                      CosmicBuffers &buffers);

    // A particle's life fraction at T, in [0, 1), and its fade (ramps over the first and last 8 %).
    static double lifeFraction(const CosmicParticle &p, double T);
    static double fade(double b);
};

} // namespace qh
