// Throughput of LineStream over a recorded model stream, fed in chunks of different sizes.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include "platform/net/line_stream.h"

using qh::platform::net::LineStream;

namespace {

// About 8 MiB of event-stream lines as the model proxy writes them, with some non-ASCII text.
const QByteArray &recordedStream() {
    // Built once, on the first call. feedInChunks makes that call ahead of its timing loop, so
    // generating the text is never measured.
    static const QByteArray bytes = [] {
        QByteArray out;
        // The loop checks the size before it appends, so the last round can run past 8 MiB; the
        // extra 512 bytes hold that overshoot without a reallocation.
        out.reserve(8 * 1024 * 1024 + 512);
        int i = 0;
        while (out.size() < 8 * 1024 * 1024) {
            out += "data: {\"type\":\"text\",\"content\":\"piece ";
            out += QByteArray::number(i++);
            // i has already moved on here, so piece 6 is the first with the non-ASCII text. Its
            // characters take two, three and four bytes, and one-byte chunks split every one of
            // them across feeds.
            out += (i % 7 == 0) ? " caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80" : " of the answer text";
            out += "\"}\n\n";
            // These events end in CRLF and the others in a bare LF, so both line endings occur in
            // one stream.
            if (i % 50 == 0) out += "data: {\"type\":\"tool_call\",\"id\":\"call_1\",\"name\":\"search\",\"arguments\":{\"q\":\"weather\"}}\r\n\r\n";
        }
        return out;
    }();
    return bytes;
}

// How lines leave the stream: through the function given to setLineReader, or through the line
// signal.
enum class Reader { Direct, Signal };

// Each pass runs a whole stream, from construction to finish(), over the same bytes. Both readers
// count only non-empty lines, so the blank line after each event adds nothing.
void feedInChunks(benchmark::State &state, bool watchdog, Reader reader = Reader::Direct) {
    const QByteArray &bytes = recordedStream();
    const qsizetype chunk = state.range(0);
    qint64 lines = 0;
    for (auto _ : state) {
        LineStream stream;
        if (watchdog) stream.setIdleTimeout(std::chrono::seconds(60));
        // The app's readers use the direct reader; the signal stays for everything else.
        if (reader == Reader::Direct) stream.setLineReader([&lines](const QString &text) { lines += text.size() > 0; });
        else QObject::connect(&stream, &LineStream::line, [&lines](const QString &text) { lines += text.size() > 0; });
        // 8 MiB in chunks of 64 KiB makes 128 full feeds; whatever lies beyond goes in as a
        // shorter last one, cut by the min.
        for (qsizetype at = 0; at < bytes.size(); at += chunk)
            stream.feed(QByteArrayView(bytes.constData() + at, std::min(chunk, bytes.size() - at)));
        stream.finish();
        // The end state is read after finish(). A stream that ended in another way turns the run
        // into an error instead of a throughput figure.
        if (stream.end() != LineStream::End::Finished) state.SkipWithError("stream failed");
    }
    benchmark::DoNotOptimize(lines);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_LineStream(benchmark::State &state) { feedInChunks(state, false); }
void BM_LineStreamWithWatchdog(benchmark::State &state) { feedInChunks(state, true); }
void BM_LineStreamSignal(benchmark::State &state) { feedInChunks(state, false, Reader::Signal); }

} // namespace

BENCHMARK(BM_LineStream)->Arg(1)->Arg(1024)->Arg(64 * 1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineStreamWithWatchdog)->Arg(1)->Arg(1024)->Arg(64 * 1024)->Unit(benchmark::kMillisecond);
// Measured at 64 KiB alone, to be set against BM_LineStream at the same chunk size.
BENCHMARK(BM_LineStreamSignal)->Arg(64 * 1024)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);  // the watchdog's real timers need one
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
