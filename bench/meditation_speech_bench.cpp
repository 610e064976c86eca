// How fast a meditation becomes sound on this computer: espeak-ng's synthesis speed against
// real time (the "x_realtime" counter; the aim is at least 10 on two cores), and the time from
// a finished script to the first MP3 bytes leaving the server (the aim is at most 2 s): the
// first sentence spoken, handed to ffmpeg and encoded.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include "server/event_stream.h"
#include "server/meditation/espeak_voice.h"
#include "server/meditation/meditation_render.h"
#include "server/meditation/meditation_script.h"

using namespace qh;

namespace {

const QString kParagraph = QStringLiteral(
    "Close your eyes and let your breath find its own pace. Notice the weight of your body resting where it is, "
    "held by the ground beneath you. With each breath out, let the week soften a little more. There is nothing to "
    "fix right now and nowhere else to be. Let your shoulders fall away from your ears, and let your jaw rest. "
    "Breathe in slowly, and breathe out a little longer than you breathed in.");

void BM_EspeakSynthesis(benchmark::State &state) {
    double audioSeconds = 0;
    double wallSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const server::EspeakVoice::Spoken spoken = server::EspeakVoice::speak(kParagraph, QStringLiteral("en-gb+m3"), 128);
        wallSeconds += timer.nsecsElapsed() / 1e9;
        if (!spoken.ok) {
            state.SkipWithError("espeak-ng could not speak");
            return;
        }
        audioSeconds += double(spoken.pcm.size() / 2) / server::EspeakVoice::sampleRate();
    }
    state.counters["x_realtime"] = audioSeconds / wallSeconds;
}
BENCHMARK(BM_EspeakSynthesis)->Unit(benchmark::kMillisecond);

void BM_FirstMp3Bytes(benchmark::State &state) {
    const auto pieces = server::MeditationScript::pieces(kParagraph + QStringLiteral(" [pause:4] ") + kParagraph, 4, 128);
    double firstByteMs = 0;
    for (auto _ : state) {
        auto stream = server::EventStream::create();
        QElapsedTimer timer;
        timer.start();
        auto *render = new server::MeditationRender({pieces, QStringLiteral("en-gb+m3"), 128}, stream);
        bool done = false;
        QObject::connect(render, &server::MeditationRender::finished, [&](const server::MeditationRender::Result &) { done = true; });
        while (!stream->hasPending() && !done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        firstByteMs += timer.nsecsElapsed() / 1e6;
        if (!stream->hasPending()) {
            state.SkipWithError("no MP3 came");
            return;
        }
        // Let the rest finish so the next round starts clean.
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
    }
    state.counters["first_mp3_ms"] = firstByteMs / double(state.iterations());
}
BENCHMARK(BM_FirstMp3Bytes)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
