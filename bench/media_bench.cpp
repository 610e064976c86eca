// What the product server adds to a picture or a speech call: the same request made through
// the server's route (bearer check, settings read, the endpoint's request, the answer checked,
// a picture decoded, re-encoded and stored) against made to the endpoint directly. The endpoint
// is a loopback fake answering a 256×256 PNG as b64_json, or 64 KiB of MP3-looking bytes. And the
// offline transcriber's real-time factor: seconds of work per second of speech, on a phrase
// that espeak-ng speaks.
#include <benchmark/benchmark.h>

#include <httplib.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <thread>
#include "platform/cloud/auth/auth_backend.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/keychain/memory_secret_store.h"
#include "platform/media/wav_audio.h"
#include "platform/net/http.h"
#include "server/media/media_endpoints.h"
#include "server/media/offline_transcriber.h"
#include "server/meditation/espeak_voice.h"
#include "server/product_server.h"
#include "server_bench.h"

using namespace qh;

namespace {

// Encodes a single-colour image to PNG in memory. The format has to be named, because a buffer has
// no file extension for Qt to take it from.
std::string picturePng() {
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toStdString();
}

// Both answers are made once, when the routes are registered, and captured by value. A request
// then costs the endpoint little more than sending them, which keeps its share of the direct and
// the server timings small.
void endpointRoutes(httplib::Server &http) {
    const std::string b64 = QByteArray::fromStdString(picturePng()).toBase64().toStdString();
    const std::string picture = Json{{"created", 1}, {"data", Json::array({Json{{"b64_json", b64}}})}}.dump();
    // The length 10 is needed because the literal holds zero bytes: without it the string would
    // stop after the fourth character. With the filler the answer is 10 + 65,536 bytes.
    std::string mp3 = std::string("ID3\x04\0\0\0\0\0\0", 10) + std::string(64 * 1024, 'U');
    http.Post("/v1/images/generations", [picture](const httplib::Request &, httplib::Response &res) {
        res.set_content(picture, "application/json");
    });
    http.Post("/v1/audio/speech", [mp3](const httplib::Request &, httplib::Response &res) { res.set_content(mp3, "audio/mpeg"); });
}

// Joins the signed-in product server and the fake endpoint in one object. The endpoint's address
// is already used before start(), since the server's environment is set from it.
struct Setup : bench::SignedInServer {
    bench::LoopbackEndpoint endpoint{endpointRoutes};
};
// Benchmark functions receive only their State, so they reach the setup through this pointer. It
// points at main's local, which outlives the run, and is set only once the server has started.
Setup *g_setup = nullptr;
using bench::wait;

// Sends the same POST on every pass and waits for its answer before the next, so requests never
// overlap. Only the server route gets the bearer token; any status other than 200 marks the run as
// failed.
void call(benchmark::State &state, QUrl url, QByteArray body, bool viaServer) {
    platform::net::Headers headers{{"Content-Type", "application/json"}};
    if (viaServer) headers.append({"Authorization", "Bearer " + g_setup->token});
    for (auto _ : state) {
        const auto response = wait(platform::net::request("POST", url, headers, body));
        if (response.status != 200) state.SkipWithError("the call failed");
    }
}

// One body goes to both the endpoint and the server, so the two timings differ by the route and
// not by the request. The speech body carries its sentence under both "input" and "text".
const QByteArray kPictureCall = R"({"model":"bench-image","prompt":"a teal square","aspectRatio":"1:1","size":"1024x1024","response_format":"b64_json"})";
const QByteArray kSpeechCall = R"({"model":"bench-speech","input":"Good morning","text":"Good morning","voice":"alloy"})";

// Subtracting a direct case from its server case gives what the server adds. The base URL has to
// end in /v1 for these paths to meet the routes registered above.
void pictureDirect(benchmark::State &s) { call(s, QUrl(g_setup->endpoint.baseUrl() + "/images/generations"), kPictureCall, false); }
void pictureThroughServer(benchmark::State &s) {
    call(s, QUrl(g_setup->server->origin() + server::MediaEndpoints::PicturePath), kPictureCall, true);
}
void speechDirect(benchmark::State &s) { call(s, QUrl(g_setup->endpoint.baseUrl() + "/audio/speech"), kSpeechCall, false); }
void speechThroughServer(benchmark::State &s) {
    call(s, QUrl(g_setup->server->origin() + server::MediaEndpoints::SpeechPath), kSpeechCall, true);
}

// Seconds of decoding per second of speech (below 1: faster than spoken).
void offlineTranscriptionRealTimeFactor(benchmark::State &state) {
    const auto spoken = server::EspeakVoice::speak(QStringLiteral("Remind me to call the bakery tomorrow at noon and to buy milk."),
                                                   QStringLiteral("en-us"), 160);
    // The raw samples first get a WAV wrapping with espeak's own sample rate, from which mono16k
    // makes the 16 kHz mono form; its result can be empty.
    const auto pcm = platform::WavAudio::mono16k(platform::WavAudio::wrap(spoken.pcm, server::EspeakVoice::sampleRate()));
    // The order matters: an empty pcm must stop the test before it is dereferenced. Either failure
    // skips the case with the same message.
    if (!pcm || !server::OfflineTranscriber::transcribe(*pcm)) {  // also loads the model, outside the timing
        state.SkipWithError("PocketSphinx is not installed");
        return;
    }
    // 16,000 samples a second of two bytes each: 96,000 bytes are 3 seconds of speech.
    const double seconds = double(pcm->size()) / (16000 * 2);
    double spent = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(server::OfflineTranscriber::transcribe(*pcm));
        spent += double(timer.nsecsElapsed()) / 1e9;
    }
    state.counters["audio_s"] = seconds;
    // The mean time of one pass over the length of the speech: 5 passes taking 3 seconds together
    // on 4 seconds of audio give 3 / 5 / 4 = 0.15.
    state.counters["rtf"] = spent / double(state.iterations()) / seconds;
}

// Wall-clock time is what counts here: the calling thread spends much of a request waiting, and
// its CPU time would leave that out.
BENCHMARK(pictureDirect)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(pictureThroughServer)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(speechDirect)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(speechThroughServer)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(offlineTranscriptionRealTimeFactor)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv) {
    Setup setup;
    setup.useHome();
    // The model settings go into the environment before start(), so the server comes up pointed at
    // the loopback endpoint. Clearing the key keeps one set in the caller's shell out of the run.
    qputenv("QUARNHOLD_MODEL_BASE_URL", setup.endpoint.baseUrl().toUtf8());
    qputenv("QUARNHOLD_IMAGE_MODEL", "bench-image");
    qputenv("QUARNHOLD_SPEECH_MODEL", "bench-speech");
    qunsetenv("QUARNHOLD_MODEL_API_KEY");
    // Qt picks its platform plugin when the application object is made, so this has to come before
    // it; the benchmark then runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (!setup.start()) return 1;
    g_setup = &setup;

    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    // Stopped explicitly while the application object still exists: app was declared after setup
    // and is destroyed first.
    setup.stop();
    return 0;
}
