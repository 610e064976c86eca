// Screen sharing over loopback on a private 1920×1080 Xvfb screen whose picture keeps moving:
// the frame rate a viewer in this process decodes and the CPU the whole process spends on it,
// and the time from the viewer sending a click to its injection into the X display.
#include <benchmark/benchmark.h>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <ctime>
#include "../tests/support/own_x_server.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "services/screen_share/gst_rtc.h"
#include "services/screen_share/screen_share_service.h"
#include "services/screen_share/xtest_input_backend.h"
// Last: Xlib's macros must not meet Qt's headers.
#include <X11/Xlib.h>

using namespace qh;
using namespace std::chrono_literals;

namespace {

// Runs the event loop until `done` or the limit. It sleeps between events: a polling loop
// would spend the cores the share is measured on.
void spin(const std::function<bool()> &done, std::chrono::milliseconds limit) {
    QElapsedTimer t;
    t.start();
    if (done()) return;
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || t.elapsed() >= limit.count()) loop.quit();
    });
    tick.start();
    loop.exec();
}

template <typename T>
std::optional<T> await(QCoro::Task<T> task, std::chrono::milliseconds limit) {
    auto out = std::make_shared<std::optional<T>>();
    auto failed = std::make_shared<bool>(false);
    platform::fireAndForget([](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o, std::shared_ptr<bool> f) -> QCoro::Task<> {
        try {
            T v = co_await std::move(t);
            *o = std::move(v);
        } catch (...) {
            *f = true;
        }
    }(std::move(task), out, failed), QStringLiteral("bench"));
    spin([&] { return out->has_value() || *failed; }, limit);
    return *out;
}

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Forwards to XTest and notes when each button press is injected.
class TimedBackend : public XTestInputBackend {
public:
    void button(int xButton, bool down) override {
        XTestInputBackend::button(xButton, down);
        XTestInputBackend::flush();
        if (down) pressedAt = QDateTime::currentMSecsSinceEpoch() * 1000;
    }
    qint64 pressedAt = 0;
};

// A picture that changes every frame on the shared screen, as a video or a scrolling page
// does: an encoder may skip frames of a still screen, which would make the rate meaningless.
class MovingPicture {
public:
    explicit MovingPicture(const QByteArray &display) : _d(XOpenDisplay(display.constData())) {
        if (!_d) return;
        const Window root = DefaultRootWindow(_d);
        _window = XCreateSimpleWindow(_d, root, 0, 0, 1920, 1080, 0, 0, 0x202830);
        XMapRaised(_d, _window);
        _gc = XCreateGC(_d, _window, 0, nullptr);
        _timer.setInterval(16);
        QObject::connect(&_timer, &QTimer::timeout, [this] { step(); });
        _timer.start();
    }
    ~MovingPicture() {
        if (!_d) return;
        XFreeGC(_d, _gc);
        XCloseDisplay(_d);
    }

private:
    void step() {
        const unsigned long colours[] = {0x2f6fdf, 0xf2a93b, 0x3bb273, 0xe15554};
        for (int band = 0; band < 4; ++band) {
            XSetForeground(_d, _gc, colours[(band + _n) % 4]);
            XFillRectangle(_d, _window, _gc, (_n * 24 + band * 480) % 1920, band * 270, 480, 270);
        }
        ++_n;
        XFlush(_d);
    }
    Display *_d = nullptr;
    Window _window = 0;
    GC _gc = nullptr;
    QTimer _timer;
    int _n = 0;
};

// One share and its viewer, connected.
struct Loopback {
    QByteArray display = test::lastingXDisplay(QStringLiteral("1920x1080x24"));
    std::unique_ptr<MovingPicture> picture;
    ScreenShareService service;
    std::unique_ptr<RtcViewer> viewer;
    QPointer<RtcDataChannel> control;
    TimedBackend *input = nullptr;
    QString error;

    bool start(int fps) {
        if (display.isEmpty()) return fail("no Xvfb");
        QStringList lacking = gst_rtc::missingForHost() + gst_rtc::missingForViewer();
        if (!lacking.isEmpty()) return fail("missing plug-ins: " + lacking.join(", "));
        qputenv("DISPLAY", display);
        picture = std::make_unique<MovingPicture>(display);
        service.setScreensForTesting([] { return QList<ScreenShareService::Screen>{{"0", "Xvfb", QRect(0, 0, 1920, 1080), true}}; });
        service.setIceServersForTesting([]() -> QCoro::Task<Json> { co_return Json::array(); });
        service.setRtcFactory(gst_rtc::hostFactory(display));
        auto backend = std::make_unique<TimedBackend>();
        input = backend.get();
        service.setInput(std::make_unique<RemoteInput>(std::move(backend)));
        const auto opened = await(service.open(fps, QStringLiteral("0"), 1920), 30000ms);
        if (!opened) return fail("the share did not open");
        viewer = gst_rtc::viewerFactory()(Json::array());
        QObject::connect(viewer.get(), &RtcViewer::dataChannel, viewer.get(), [this](RtcDataChannel *ch) {
            if (!control) control = ch;
        });
        const auto answer = await(viewer->answer(json::string(*opened, "offer"), 6000ms), 10000ms);
        if (!answer) return fail("no answer");
        const QString id = json::string(*opened, "sessionId");
        auto handed = await([](ScreenShareService *s, QString i, QString a) -> QCoro::Task<bool> {
            co_await s->answer(i, a);
            co_return true;
        }(&service, id, *answer), 10000ms);
        if (!handed) return fail("the answer was refused");
        spin([this] { return control && control->isOpen(); }, 15000ms);
        if (!control || !control->isOpen()) return fail("no control channel");
        return true;
    }
    qint64 framesDecoded() {
        const auto reports = await(viewer->stats(), 5000ms);
        if (!reports) return 0;
        for (const Json &r : *reports)
            if (json::string(r, "type") == QLatin1String("inbound-rtp")) return json::intOr(json::member(r, "framesDecoded"), 0);
        return 0;
    }
    bool fail(const QString &why) {
        error = why;
        return false;
    }
};

// Frames decoded a second at 1920×1080 asked at 30 fps, and the process's CPU share (of one core).
void BM_LoopbackShareFps(benchmark::State &state) {
    Loopback loop;
    if (!loop.start(30)) {
        state.SkipWithError(loop.error.toUtf8().constData());
        return;
    }
    spin([] { return false; }, 2000ms);  // past the first key frame
    for (auto _ : state) {
        const qint64 before = loop.framesDecoded();
        const double cpu0 = cpuSeconds();
        QElapsedTimer t;
        t.start();
        spin([] { return false; }, 5000ms);
        const double seconds = double(t.elapsed()) / 1000.0;
        const qint64 after = loop.framesDecoded();
        state.counters["fps"] = double(after - before) / seconds;
        state.counters["cpu_pct"] = 100.0 * (cpuSeconds() - cpu0) / seconds;
    }
}
BENCHMARK(BM_LoopbackShareFps)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// From the viewer's press message to the press reaching XTest.
void BM_ClickToInjection(benchmark::State &state) {
    Loopback loop;
    if (!loop.start(10)) {
        state.SkipWithError(loop.error.toUtf8().constData());
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        loop.input->pressedAt = 0;
        const qint64 sent = QDateTime::currentMSecsSinceEpoch() * 1000;
        loop.control->send(QStringLiteral(R"({"t":"touch","a":0,"x":0.5,"y":0.5,"b":1})"));
        spin([&] { return loop.input->pressedAt != 0; }, 2000ms);
        loop.control->send(QStringLiteral(R"({"t":"touch","a":1,"x":0.5,"y":0.5,"b":1})"));
        if (loop.input->pressedAt) ms.push_back(double(loop.input->pressedAt - sent) / 1000.0);
        spin([] { return false; }, 50ms);
    }
    if (ms.empty()) {
        state.SkipWithError("no click arrived");
        return;
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_ClickToInjection)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
