// Resident memory around a heavy screen: the journal page over a few hundred entries, built
// through its real QML in a window, then closed the way a page is (deleted, deferred deletes
// run, the engine's component cache trimmed and its garbage collected). The first open pays
// for compiling the page's types once; the repeated opens show whether a close gives back
// what an open took.
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <malloc.h>

#include "shell/workspace/journal/desktop_journal_page_state.h"
#include "features/home/home_controller.h"
#include "journal_bench_entries.h"
#include "platform/registry/registry.h"
#include "services/privacy/journal_privacy_service.h"

extern void qml_register_types_Quarnhold();

using namespace qh;

namespace {

// `key` is VmRSS (all resident pages) or RssAnon (without mapped files and libraries).
qint64 residentKiB(const char *key = "VmRSS:") {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}


// Runs the loop until the window has drawn `count` frames, or five seconds.
void drawFrames(QQuickWindow &window, int count) {
    int seen = 0;
    auto c = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { ++seen; });
    QElapsedTimer t;
    t.start();
    while (seen < count && t.elapsed() < 5000) {
        window.update();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QObject::disconnect(c);
}

void settle(QQmlEngine &engine) {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    engine.trimComponentCache();
    engine.collectGarbage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

struct Opened {
    std::unique_ptr<QQuickWindow> window;
    QObject *root = nullptr;
    int rows = 0;
};

Opened openJournal(QQmlEngine &engine) {
    Opened o;
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quarnhold/shell/workspace/journal/DesktopJournalView.qml")),
                            QQmlComponent::PreferSynchronous);
    while (component.isLoading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    o.root = component.createWithInitialProperties({{"width", 1200}, {"height", 800}});
    auto *item = qobject_cast<QQuickItem *>(o.root);
    if (!item) {
        for (const QQmlError &e : component.errors()) std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        delete o.root;
        o.root = nullptr;
        return o;
    }
    o.window = std::make_unique<QQuickWindow>();
    item->setParentItem(o.window->contentItem());
    o.window->resize(1200, 800);
    o.window->show();
    drawFrames(*o.window, 3);
    if (auto *page = o.root->findChild<DesktopJournalPageState *>()) o.rows = page->rowCount();
    return o;
}

void close(Opened &o) {
    delete o.root;
    o.root = nullptr;
    o.window.reset();
}

// Counters in MiB: `empty_window` what a blank window drawn once keeps, `compiled` what the
// page's compiled types keep after the component is gone; then, from there, `open` is what the first open added, `kept` what was still held after
// its close (`kept_anon` the part not in mapped files and libraries), `cycle_kept` what each later open-and-close kept on average.
void BM_JournalScreenMemory(benchmark::State &state) {
    const int entries = int(state.range(0));
    auto home = platform::Registry::instance().put(std::make_shared<HomeController>());
    bench::fillJournal(*home, entries);
    (void)JournalPrivacyService::to();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    settle(engine);
    malloc_trim(0);
    double open = 0, kept = 0, cycleKept = 0, trimmedKept = 0, compiled = 0, emptyWindow = 0, keptAnon = 0;
    int rows = 0;
    for (auto _ : state) {
        // What an empty window drawn by the same renderer holds, and what the page's types
        // hold once compiled, to tell them from what the page's objects keep.
        const qint64 start = residentKiB();
        {
            QQuickWindow blank;
            blank.resize(1200, 800);
            blank.show();
            drawFrames(blank, 3);
        }
        settle(engine);
        const qint64 afterBlank = residentKiB();
        {
            QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quarnhold/shell/workspace/journal/DesktopJournalView.qml")),
                                    QQmlComponent::PreferSynchronous);
            while (component.isLoading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        settle(engine);
        const qint64 before = residentKiB();
        const qint64 beforeAnon = residentKiB("RssAnon:");
        emptyWindow = double(afterBlank - start) / 1024.0;
        compiled = double(before - afterBlank) / 1024.0;
        Opened first = openJournal(engine);
        if (!first.root) {
            state.SkipWithError("the journal page did not load");
            break;
        }
        rows = first.rows;
        const qint64 whileOpen = residentKiB();
        close(first);
        settle(engine);
        const qint64 afterFirst = residentKiB();
        keptAnon = double(residentKiB("RssAnon:") - beforeAnon) / 1024.0;
        const int cycles = 5;
        for (int i = 0; i < cycles; ++i) {
            Opened again = openJournal(engine);
            close(again);
            settle(engine);
        }
        const qint64 afterCycles = residentKiB();
        // What malloc keeps in its free lists but has not given back is not a leak.
        malloc_trim(0);
        const qint64 trimmed = residentKiB();
        open = double(whileOpen - before) / 1024.0;
        kept = double(afterFirst - before) / 1024.0;
        cycleKept = double(afterCycles - afterFirst) / 1024.0 / cycles;
        trimmedKept = double(trimmed - before) / 1024.0;
    }
    state.counters["open_MiB"] = open;
    state.counters["kept_MiB"] = kept;
    state.counters["cycle_kept_MiB"] = cycleKept;
    state.counters["kept_after_trim_MiB"] = trimmedKept;
    state.counters["empty_window_MiB"] = emptyWindow;
    state.counters["compiled_MiB"] = compiled;
    state.counters["kept_anon_MiB"] = keptAnon;
    state.SetLabel(QStringLiteral("%1 rows").arg(rows).toStdString());
    platform::Registry::instance().remove<HomeController>();
}
BENCHMARK(BM_JournalScreenMemory)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing of the person's own home is read or written.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toUtf8());
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    qml_register_types_Quarnhold();
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
