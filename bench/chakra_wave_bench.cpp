// One animation frame of the journal's energy wave: the desktop wave of seven dimensions with
// usual values, glow layers and labels, painted into an image as the chart item does each frame.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "shared/journal/chakra_energy_wave.h"

using namespace qh;

namespace {

QList<Chakra> sevenDimensions() {
    const char *names[] = {"Crown Chakra", "Third Eye Chakra", "Throat Chakra", "Heart Chakra",
                           "Solar Plexus Chakra", "Sacral Chakra", "Root Chakra"};
    const double scores[] = {0.2, 0.35, -0.3, 0.6, -0.1, 0.05, -0.45};
    QList<Chakra> out;
    for (int i = 0; i < 7; ++i) {
        Chakra c;
        c.name = QString::fromLatin1(names[i]);
        c.score = scores[i];
        c.explanation = QStringLiteral("Something the entry said about it.");
        out << c;
    }
    return out;
}

WavePainter desktopFrame(bool compact) {
    WavePainter p;
    const ChakraWaveMetrics m = compact ? ChakraWaveMetrics::compact(1) : ChakraWaveMetrics();
    p.points = wavePoints(sevenDimensions(), m.dense);
    const QHash<QString, double> means{{"crown", 0.1}, {"mind", 0.2}, {"heart", 0.3}, {"root", -0.2}};
    const QHash<QString, qint64> counts{{"crown", 9}, {"mind", 9}, {"heart", 9}, {"root", 9}};
    for (const WavePoint &pt : p.points) p.usual << waveUsualValue(pt, means, counts);
    p.geometry = WaveGeometry::make(compact ? QSizeF(182, 190) : QSizeF(420, 0), 7, m);
    p.theme.panelBg = QColor(0xFF, 0xFF, 0xFF);
    p.theme.border = QColor(0xE4, 0xE7, 0xEC);
    p.theme.borderStrong = QColor(0xCB, 0xD2, 0xDB);
    p.theme.textSecondary = QColor(0x5A, 0x64, 0x72);
    p.theme.textMuted = QColor(0x8A, 0x94, 0xA2);
    p.theme.glowBlend = QPainter::CompositionMode_Plus;
    p.hovered = 3;
    return p;
}

void waveFrame(benchmark::State &state) {
    WavePainter p = desktopFrame(state.range(0) == 1);
    const int scale = int(state.range(1));  // device pixels per point
    QImage image(p.geometry.size.toSize() * scale, QImage::Format_ARGB32_Premultiplied);
    double progress = 0;
    for (auto _ : state) {
        progress = progress >= 1 ? 0 : progress + 1.0 / 54;  // 900 ms at 60 frames a second
        p.t = easeOutCubic(progress);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.scale(scale, scale);
        p.paint(painter);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

} // namespace

// First argument 0: the desktop wave, 1: the compact inline wave; second: the screen's scale.
BENCHMARK(waveFrame)->Args({0, 1})->Args({0, 2})->Args({1, 1})->Args({1, 2})->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // fonts for the labels
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
