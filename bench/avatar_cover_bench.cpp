/*
 * Makes a synthetic JPEG photo in memory once, then times turning those same bytes into a cover
 * upload, so building the photo stays out of the result.
 */
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include "services/avatar/avatar_cover.h"

// Preparing a 24-megapixel photo (6000 × 4000 JPEG) as a cover: decode, narrow to 1920, re-encode.
static void BM_PrepareCover24Mp(benchmark::State &state) {
    QImage photo(6000, 4000, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) line[x] = qRgb(x % 256, y % 256, (x + y) % 256);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "JPEG", 90);
    for (auto _ : state) {
        auto upload = qh::AvatarCover::prepareCoverUpload(jpeg);
        benchmark::DoNotOptimize(upload);
    }
    // Counts the encoded JPEG's bytes, not the 96,000,000 bytes its pixels take at four bytes
    // each, so the rate is compressed input per second.
    state.SetBytesProcessed(state.iterations() * jpeg.size());
}
BENCHMARK(BM_PrepareCover24Mp)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
