// One frame of the cosmic field: laying out 30 and 18 particles into the preallocated buffers,
// as every 33 ms tick of a running field does.
#include <benchmark/benchmark.h>

#include "kit/controls/cosmic_painter.h"
#include "kit/controls/cosmic_particle.h"

using namespace qh;

namespace {

void layoutFrame(benchmark::State &state) {
    const int count = int(state.range(0));
    const QList<CosmicParticle> particles = CosmicParticle::field(count);
    CosmicBuffers buffers(count);
    double T = 0;
    for (auto _ : state) {
        T += 0.033;
        benchmark::DoNotOptimize(CosmicPainter::layout(particles, T, 1280, 800, (int(T) & 1) != 0, buffers));
    }
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

BENCHMARK(layoutFrame)->Arg(18)->Arg(30);
BENCHMARK_MAIN();
