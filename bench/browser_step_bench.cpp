// One browser worker step without the model (the page snapshot, its text for the model and
// one action dispatched) against a bare DevTools Runtime.evaluate round trip, in one real
// headless Chromium on a page of 60 links and a form.
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <httplib.h>
#include <qcorotask.h>
#include <thread>
#include "browser-worker/page_driver.h"
#include "platform/browser/devtools.h"

using qh::browserworker::PageDriver;

namespace {

// Owns the whole rig: a local site on its own thread, a Chromium process with a throwaway profile,
// and the driver connected to it. The profile is declared first so that it is destroyed last,
// after the process that writes to it.
struct Browser {
    QTemporaryDir profile;
    QProcess process;
    httplib::Server site;
    std::thread serving;
    std::unique_ptr<PageDriver> page;
    int sitePort = 0;

    // Returns false at the first step that fails and leaves what was already started to the
    // destructor, which copes with a half-made rig.
    bool start() {
        std::string html = "<!doctype html><title>Bench</title><form><input name=q placeholder=Search><select name=s>"
                           "<option>One</option><option>Two</option></select><button>Go</button></form>";
        for (int i = 0; i < 60; ++i) html += "<p>Paragraph " + std::to_string(i) + " <a href='/p" + std::to_string(i) + "'>link " + std::to_string(i) + "</a></p>";
        // The handler holds its own copy of the page, since it answers requests after this method
        // has returned.
        site.Get("/", [html](const httplib::Request &, httplib::Response &res) { res.set_content(html, "text/html"); });
        sitePort = site.bind_to_any_port("127.0.0.1");
        serving = std::thread([this] { site.listen_after_bind(); });
        // Debugging port 0 lets Chromium pick a free port, which it writes into its profile
        // folder; the loop below polls for it there, up to 200 times 50 ms, or about 10 seconds.
        process.start("/usr/bin/chromium", {"--headless=new", "--no-sandbox", "--remote-debugging-port=0",
                                             "--user-data-dir=" + profile.path(), "about:blank"});
        if (!process.waitForStarted(10000)) return false;
        std::optional<int> port;
        for (int i = 0; i < 200 && !port; ++i) {
            QThread::msleep(50);
            port = qh::platform::browser::DevTools::activePort(profile.path());
        }
        if (!port) return false;
        qh::platform::browser::DevTools devtools(*port);
        const std::optional<qh::Json> version = QCoro::waitFor(devtools.version());
        if (!version) return false;
        // Straight to the browser, not through the app's relay: no token.
        page = std::make_unique<PageDriver>(QString::fromStdString(version->value("webSocketDebuggerUrl", "")), QByteArray());
        return QCoro::waitFor(page->open(QStringLiteral("http://127.0.0.1:%1/").arg(sitePort)));
    }
    // The driver goes while its browser still runs, and the process is waited for before its
    // profile is deleted. Stopping the site makes the serving thread's listen call return, so the
    // join can finish; destroying a joinable thread would end the program.
    ~Browser() {
        page.reset();
        process.kill();
        process.waitForFinished(5000);
        site.stop();
        if (serving.joinable()) serving.join();
    }
};

// Benchmark functions receive only their state, so main lends them the browser here while they
// run.
Browser *gBrowser = nullptr;

void BM_BareEvaluate(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(QCoro::waitFor(gBrowser->page->evaluate(QStringLiteral("1 + 1"))));
}

void BM_StepWithoutModel(benchmark::State &state) {
    qsizetype chars = 0;
    for (auto _ : state) {
        const qh::browserworker::PageSnapshot snapshot = QCoro::waitFor(gBrowser->page->snapshot());
        chars += snapshot.describe().size();
        if (snapshot.elements.empty()) state.SkipWithError("the snapshot found no elements");
        // The dispatch: an action on a numbered element that leaves the page as it is.
        const QString error = QCoro::waitFor(gBrowser->page->select(2, QStringLiteral("Two")));
        if (!error.isEmpty()) state.SkipWithError(error.toStdString().c_str());
    }
    // Averaged over the iterations: three snapshots of 5,000 characters report 5,000, not 15,000.
    state.counters["snapshot_chars"] = benchmark::Counter(double(chars), benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(BM_BareEvaluate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepWithoutModel)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Declared after the application object, so it is also torn down before it.
    Browser browser;
    if (!browser.start()) {
        std::fprintf(stderr, "no headless Chromium to measure (scripts/bootstrap installs chromium)\n");
        return 1;
    }
    gBrowser = &browser;
    benchmark::RunSpecifiedBenchmarks();
    gBrowser = nullptr;
    benchmark::Shutdown();
    return 0;
}
