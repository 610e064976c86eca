// A long thread scrolled from its end up to its first turn and back, on the agent page at
// 1920 x 1080: 40 turns, each a long reply with code. Each way of scrolling is one case, driven
// one step a frame: the wheel (one notch a frame), the scroll bar's thumb dragged (40 px a
// frame), clicks in the bar's track above the thumb (below it on the way back), and Page Up
// (Page Down back) with a code block's "Copy" holding the keyboard. Each step follows once the
// frame before has synchronised, as a person's next move comes while that frame is drawn. The
// frame times are the intervals between the window's swaps, stamped as they happen, and the
// frame's own work without the wait for the display (`work_*`: the main thread's polish and its
// share of the synchronisation, and the render thread's rendering); beside them, where the rest
// goes: handling the step's input (`input_*`: the list makes the rows that come into view
// there), the wait from it to the frame's start, and the swap itself. The reference, in the
// same run, is the same window redrawn with nothing moving. Each way goes there and back
// twice; memory is read at the start, after the first trip, at its highest and at the end.
#include "resident.h"
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWheelEvent>
#include <algorithm>
#include <mutex>
#include <vector>
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/markdown/markdown_heights.h"
#include "platform/registry/registry.h"
#include "reply_path.h"
#include "server_bench.h"

extern void qml_register_types_Quarnhold();

using namespace qh;
using qh::bench::reply::processUntil;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int kTurns = 40;
// A way that has not come there and back in this many steps failed. The wheel's trip at the
// list's flick speed takes some 3,700 steps each way at the frames' own pace.
constexpr int kMaxFrames = 12000;

AgentChatConversation longThread() {
    AgentChatConversation thread;
    thread.id = QStringLiteral("chat_scroll_bench");
    thread.title = QStringLiteral("A long thread");
    const qint64 start = 1'760'000'000'000'000;
    thread.createdAt = platform::Timestamp::fromMicros(start);
    for (int turn = 0; turn < kTurns; ++turn) {
        QString reply = QStringLiteral("## Turn %1\n\n").arg(turn);
        for (int part = 0; part < 5; ++part) {
            reply += QStringLiteral("This part goes through step %1 of the plan in some detail, with the reasons for each choice, "
                                    "what to watch for, and what to do when it goes wrong, as a long answer has it.\n\n").arg(part);
            reply += QStringLiteral("- a point said plainly\n- another point\n- a third one\n\n");
            reply += QStringLiteral("```python\ndef step_%1(bed):\n    for row in bed.rows:\n        row.water(litres=%1)\n    return bed\n```\n\n").arg(part);
        }
        AgentChatMessage asked;
        asked.id = QStringLiteral("q%1").arg(turn);
        asked.role = QStringLiteral("user");
        asked.content = QStringLiteral("Question %1: how should I go on with the garden?").arg(turn);
        asked.timestamp = platform::Timestamp::fromMicros(start + turn * 120'000'000LL);
        AgentChatMessage answered;
        answered.id = QStringLiteral("a%1").arg(turn);
        answered.role = QStringLiteral("assistant");
        answered.content = reply;
        answered.timestamp = platform::Timestamp::fromMicros(start + turn * 120'000'000LL + 30'000'000LL);
        thread.messages << asked << answered;
    }
    thread.updatedAt = thread.messages.last().timestamp;
    return thread;
}

using qh::bench::residentKiB;

QQuickItem *findItem(QQuickItem *under, const QString &name) {
    if (!under) return nullptr;
    if (under->objectName() == name) return under;
    for (QQuickItem *child : under->childItems())
        if (QQuickItem *found = findItem(child, name)) return found;
    return nullptr;
}

QRectF sceneBox(const QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// The page, its thread and its bar, and the frames the window draws.
// What a frame's parts stamp, and the frames recorded from them. The window's hooks hold it
// with the page: a frame the render thread is drawing as the page goes writes here, never
// into the page.
struct FrameStamps {
    static qint64 nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch()).count(); }
    static double ms(qint64 from, qint64 to) { return from > 0 && to >= from ? double(to - from) / 1e6 : 0.0; }

    // Per frame: the interval to the swap before, the frame's own work, and where the rest
    // went (the wait from the step's input to the frame's start, the swap itself).
    struct Frames {
        std::vector<double> intervals, work, inputs, waits, swaps;
    };

    void swapped() {
        const qint64 now = nowNs();
        std::lock_guard lock(mutex);
        if (recording && lastSwap > 0) {
            // The GUI thread's part starts at its tick, or, when it was ready before the frame
            // before had been swapped, at that swap: it waits for the render thread until then.
            const qint64 guiFrom = std::max(frameBegun.load(), lastSwap);
            frames.intervals.push_back(ms(lastSwap, now));
            frames.work.push_back(ms(guiFrom, std::max(guiFrom, syncBegun.load())) + ms(syncBegun, synced) + ms(renderBegun, rendered));
            frames.inputs.push_back(ms(frameInput, frameHandled));
            frames.waits.push_back(ms(frameHandled, frameBegun));
            frames.swaps.push_back(ms(rendered, now));
        }
        lastSwap = now;
    }

    std::atomic<qint64> begun{0}, frameBegun{0}, syncBegun{0}, synced{0}, renderBegun{0}, rendered{0}, input{0}, begunInput{0}, frameInput{0}, handled{0}, begunHandled{0}, frameHandled{0};
    std::mutex mutex;
    bool recording = false;
    qint64 lastSwap = 0;
    Frames frames;
    // The GUI thread's own.
    int syncCount = 0;
    qint64 peakKiB = 0;
};

// The page, its thread and its bar, and the frames the window draws.
class Page {
public:
    Page(QQuickWindow &window, QQuickItem *root) : _window(window), _root(root) {
        // Stamps taken where the frame's parts run (the GUI thread's animation tick and polish,
        // the render thread's synchronisation, rendering and swap; all on the GUI thread with
        // the software renderer) and read at the swap: the interval is the time between two
        // swaps, stamped as they happen. Each hook holds the stamps: Qt keeps a hook alive
        // while it runs, so one running on the render thread as the page goes still has them.
        const std::shared_ptr<FrameStamps> s = _stamps;
        _hooks << QObject::connect(&window, &QQuickWindow::afterAnimating, &window, [s] {
                      s->begun = FrameStamps::nowNs();
                      s->begunInput = s->input.load();
                      s->begunHandled = s->handled.load();
                  }, Qt::DirectConnection)
               << QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &window, [s] {
                      s->syncBegun = FrameStamps::nowNs();
                      s->frameBegun = s->begun.load();
                      s->frameInput = s->begunInput.load();
                      s->frameHandled = s->begunHandled.load();
                  }, Qt::DirectConnection)
               << QObject::connect(&window, &QQuickWindow::afterSynchronizing, &window, [s, w = &window] {
                      s->synced = FrameStamps::nowNs();
                      // Counted on the GUI thread, through the window, which outlives every page.
                      QMetaObject::invokeMethod(w, [s] {
                          ++s->syncCount;
                          s->peakKiB = std::max(s->peakKiB, residentKiB());
                      }, Qt::QueuedConnection);
                  }, Qt::DirectConnection)
               << QObject::connect(&window, &QQuickWindow::beforeRendering, &window, [s] { s->renderBegun = FrameStamps::nowNs(); }, Qt::DirectConnection)
               << QObject::connect(&window, &QQuickWindow::afterRendering, &window, [s] { s->rendered = FrameStamps::nowNs(); }, Qt::DirectConnection)
               << QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [s] { s->swapped(); }, Qt::DirectConnection);
    }
    ~Page() {
        for (const QMetaObject::Connection &hook : _hooks) QObject::disconnect(hook);
    }

    QQuickItem *list() const {
        if (!_list) _list = findItem(_root, QStringLiteral("chat_thread"));
        return _list;
    }
    QQuickItem *bar() const { return findItem(_root, QStringLiteral("chat_thread_scrollbar")); }
    qreal contentY() const { return list()->property("contentY").toReal(); }
    qreal end() const {
        QQuickItem *l = list();
        return l->property("originY").toReal() + l->property("contentHeight").toReal() - l->height();
    }
    // A row is one of the list's delegates: looked for among them, not through the whole page.
    bool inView(const QString &name) const {
        QQuickItem *l = list();
        auto *content = l ? l->property("contentItem").value<QQuickItem *>() : nullptr;
        if (!content) return false;
        for (QQuickItem *row : content->childItems())
            if (row->objectName() == name) return row->isVisible() && sceneBox(row).intersects(sceneBox(l));
        return false;
    }
    bool firstTurnShows() const { return inView(QStringLiteral("row_person_0")); }
    bool lastTurnShows() const { return inView(QStringLiteral("row_agent_%1").arg(2 * kTurns - 1)); }
    bool atEnd() const { return lastTurnShows() && contentY() >= end() - 1; }

    // One step, then the frame that took it in (or, when none came, one asked for). The next
    // step follows once that frame has synchronised, as a person's next move arrives while
    // the frame before is still drawn: one step a frame, without a turn of this loop of its
    // own between two frames.
    void step(const std::function<void()> &input) {
        const int before = _stamps->syncCount;
        const qint64 from = FrameStamps::nowNs();
        input();
        _stamps->handled = FrameStamps::nowNs();
        _stamps->input = from;
        processUntil([&] { return _stamps->syncCount > before; }, 40);
        if (_stamps->syncCount == before) {
            _window.update();
            processUntil([&] { return _stamps->syncCount > before; }, 1000);
        }
    }
    void record(bool on) {
        std::lock_guard lock(_stamps->mutex);
        _stamps->recording = on;
        _stamps->lastSwap = 0;
    }
    void resetPeak() { _stamps->peakKiB = residentKiB(); }
    qint64 peakKiB() const { return _stamps->peakKiB; }
    using Frames = FrameStamps::Frames;
    Frames takeFrames() {
        std::lock_guard lock(_stamps->mutex);
        return std::exchange(_stamps->frames, {});
    }
    QQuickWindow &window() { return _window; }

private:
    QQuickWindow &_window;
    QQuickItem *_root;
    mutable QPointer<QQuickItem> _list;
    const std::shared_ptr<FrameStamps> _stamps = std::make_shared<FrameStamps>();
    QList<QMetaObject::Connection> _hooks;
};

void wheel(QQuickWindow &window, QPointF at, int delta) {
    static ulong stamp = 1000;
    stamp += 16;
    QWheelEvent event(at, window.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    event.setTimestamp(stamp);
    QCoreApplication::sendEvent(&window, &event);
}
void mouse(QQuickWindow &window, QEvent::Type type, QPointF at, Qt::MouseButtons held) {
    static ulong stamp = 1000;
    stamp += 16;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, window.mapToGlobal(at), button, held, Qt::NoModifier);
    event.setTimestamp(stamp);
    QCoreApplication::sendEvent(&window, &event);
}
void key(QQuickWindow &window, int code) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &release);
}

double percentile(std::vector<double> times, double p) {
    if (times.empty()) return 0;
    std::sort(times.begin(), times.end());
    const size_t at = std::min(times.size() - 1, size_t(p * double(times.size() - 1) + 0.5));
    return times[at];
}

enum class Way { Still, Wheel, Drag, Track, PageKeys };

struct Shared {
    std::shared_ptr<SearchAgentController> controller;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> view;
    std::unique_ptr<Page> page;
};
Shared *shared = nullptr;

// The page gone. The list hands the rows it had made to deleteLater, as the application's
// children; asked for here, outside any event, they would wait for the application's end
// (after the engine and the services they speak to), so they go now.
void closePage() {
    shared->page.reset();
    shared->view.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The thread reopened as after a restart: a page made afresh over it, at its end.
Page *reopen() {
    closePage();
    shared->controller->startNewConversation();
    processUntil([] { return false; }, 100);
    shared->controller->setCurrentConversation(longThread());
    QString error;
    shared->view = bench::reply::showAgentPage(shared->engine, shared->window, error, QSize(1920, 1080));
    if (!shared->view) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return nullptr;
    }
    shared->page = std::make_unique<Page>(shared->window, qobject_cast<QQuickItem *>(shared->view.get()));
    Page &page = *shared->page;
    processUntil([&] { return page.list() && page.list()->isVisible() && page.atEnd(); }, 10'000);
    processUntil([] { return false; }, 300);
    return page.atEnd() ? &page : nullptr;
}

// Moves up until the first turn shows, then down until the end: frames taken.
int upAndBack(Page &page, Way way) {
    QQuickWindow &window = page.window();
    QQuickItem *list = page.list();
    const QPointF middle = sceneBox(list).center();
    int frames = 0;
    const auto until = [&](const std::function<bool()> &done, const std::function<void()> &input) {
        while (!done() && frames < kMaxFrames) {
            page.step(input);
            ++frames;
        }
    };
    switch (way) {
    case Way::Still:
        for (int i = 0; i < 240; ++i, ++frames) page.step([&] { window.update(); });
        break;
    case Way::Wheel:
        until([&] { return page.firstTurnShows(); }, [&] { wheel(window, middle, 120); });
        until([&] { return page.atEnd(); }, [&] { wheel(window, middle, -120); });
        break;
    case Way::Drag: {
        QQuickItem *bar = page.bar();
        const QRectF track = sceneBox(bar);
        QPointF at(track.center().x(), track.top() + (bar->property("position").toReal() + bar->property("size").toReal() / 2) * track.height());
        page.step([&] { mouse(window, QEvent::MouseButtonPress, at, Qt::LeftButton); });
        until([&] { return page.firstTurnShows() && at.y() <= track.top(); }, [&] {
            at.setY(std::max(track.top(), at.y() - 40));
            mouse(window, QEvent::MouseMove, at, Qt::LeftButton);
        });
        until([&] { return page.atEnd() && at.y() >= track.bottom() - 1; }, [&] {
            at.setY(std::min(track.bottom() - 1, at.y() + 40));
            mouse(window, QEvent::MouseMove, at, Qt::LeftButton);
        });
        page.step([&] { mouse(window, QEvent::MouseButtonRelease, at, Qt::NoButton); });
        break;
    }
    case Way::Track: {
        QQuickItem *bar = page.bar();
        const QRectF track = sceneBox(bar);
        const auto thumbTop = [&] { return track.top() + bar->property("position").toReal() * track.height(); };
        const auto thumbBottom = [&] { return thumbTop() + bar->property("size").toReal() * track.height(); };
        const auto click = [&](qreal y) {
            const QPointF at(track.center().x(), y);
            mouse(window, QEvent::MouseButtonPress, at, Qt::LeftButton);
            mouse(window, QEvent::MouseButtonRelease, at, Qt::NoButton);
        };
        until([&] { return page.firstTurnShows(); }, [&] { click(track.top() + std::max<qreal>(2, (thumbTop() - track.top()) / 2)); });
        // Back until the thumb lies on the track's end with the last turn shown: the bar counts
        // the list's footer in neither, so a click can take the view no further.
        until([&] { return page.lastTurnShows() && thumbBottom() >= track.bottom() - 2; },
              [&] { click(std::min(track.bottom() - 2, thumbBottom() + (track.bottom() - thumbBottom()) / 2)); });
        break;
    }
    case Way::PageKeys: {
        QRectF view = sceneBox(list);
        QQuickItem *copy = nullptr;
        std::function<void(QQuickItem *)> look = [&](QQuickItem *item) {
            if (copy || !item->isVisible()) return;
            if (item->objectName() == QLatin1String("code_copy_button") && view.intersects(sceneBox(item))) copy = item;
            for (QQuickItem *child : item->childItems()) look(child);
        };
        look(list);
        if (!copy) return -1;
        copy->forceActiveFocus(Qt::TabFocusReason);
        until([&] { return page.firstTurnShows(); }, [&] { key(window, Qt::Key_PageUp); });
        until([&] { return page.atEnd(); }, [&] { key(window, Qt::Key_PageDown); });
        break;
    }
    }
    return frames;
}

void scrollLongThread(benchmark::State &state) {
    const Way way = Way(state.range(0));
    double inputP50 = 0, inputP99 = 0, waitP50 = 0, swapP50 = 0, swapP99 = 0;
    double p50 = 0, p99 = 0, worst = 0, workP50 = 0, workP99 = 0, workWorst = 0, frames = 0, startMiB = 0, firstTripMiB = 0, peakMiB = 0, endMiB = 0, reached = 0;
    for (auto _ : state) {
        Page *opened = reopen();
        if (!opened) {
            state.SkipWithError("the thread did not open at its end");
            return;
        }
        Page &page = *opened;
        startMiB = residentKiB() / 1024.0;
        page.resetPeak();
        page.record(true);
        int steps = upAndBack(page, way);
        page.record(false);
        processUntil([] { return false; }, 300);
        firstTripMiB = residentKiB() / 1024.0;
        // A second trip: what memory the first left is the list's own, what the second adds is not.
        page.record(true);
        if (steps >= 0 && steps < kMaxFrames) steps = upAndBack(page, way);
        page.record(false);
        processUntil([] { return false; }, 300);
        endMiB = residentKiB() / 1024.0;
        peakMiB = page.peakKiB() / 1024.0;
        reached = way == Way::Still || (steps >= 0 && steps < kMaxFrames && page.lastTurnShows()) ? 1 : 0;
        const Page::Frames taken = page.takeFrames();
        const std::vector<double> &times = taken.intervals, &work = taken.work;
        frames = double(times.size());
        p50 = percentile(times, 0.5);
        p99 = percentile(times, 0.99);
        worst = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
        workP50 = percentile(work, 0.5);
        workP99 = percentile(work, 0.99);
        workWorst = work.empty() ? 0 : *std::max_element(work.begin(), work.end());
        waitP50 = percentile(taken.waits, 0.5);
        inputP50 = percentile(taken.inputs, 0.5);
        inputP99 = percentile(taken.inputs, 0.99);
        swapP50 = percentile(taken.swaps, 0.5);
        swapP99 = percentile(taken.swaps, 0.99);
    }
    state.counters["frames"] = frames;
    state.counters["p50_ms"] = p50;
    state.counters["p99_ms"] = p99;
    state.counters["max_ms"] = worst;
    state.counters["work_p50_ms"] = workP50;
    state.counters["work_p99_ms"] = workP99;
    state.counters["work_max_ms"] = workWorst;
    state.counters["input_p50_ms"] = inputP50;
    state.counters["input_p99_ms"] = inputP99;
    state.counters["wait_p50_ms"] = waitP50;
    state.counters["swap_p50_ms"] = swapP50;
    state.counters["swap_p99_ms"] = swapP99;
    state.counters["rss_start_mib"] = startMiB;
    state.counters["rss_first_trip_mib"] = firstTripMiB;
    state.counters["rss_peak_mib"] = peakMiB;
    state.counters["rss_end_mib"] = endMiB;
    state.counters["there_and_back"] = reached;
}
// What one answer of the thread costs to make, alone: its text row (the markdown's blocks and
// the footer) made in the page's window, its height read as the list reads a new row's, and
// dropped. The frames above pay it for each answer that comes into view.
void makeAnswerText(benchmark::State &state) {
    if (!reopen()) {
        state.SkipWithError("the thread did not open at its end");
        return;
    }
    const QString text = longThread().messages.at(1).content;
    QQmlComponent component(&shared->engine);
    component.setData("import QtQuick\nimport Quarnhold\nAgentAnswerTextRow { width: 1200 }", QUrl());
    QQuickItem *under = shared->window.contentItem();
    std::vector<double> made;
    for (auto _ : state) {
        const auto from = SteadyClock::now();
        std::unique_ptr<QObject> row(component.createWithInitialProperties({{"text", text}, {"sentAtMs", 1.76e12}}));
        auto *item = qobject_cast<QQuickItem *>(row.get());
        if (!item) {
            state.SkipWithError(qPrintable(component.errorString()));
            return;
        }
        item->setParentItem(under);
        benchmark::DoNotOptimize(item->height());
        made.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - from).count());
        row.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["made_p50_ms"] = percentile(made, 0.5);
    state.counters["made_p90_ms"] = percentile(made, 0.9);
}
BENCHMARK(makeAnswerText)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

// What telling that answer's height costs without making it, as a row deferred while the
// person scrolls pays it: each time at another width, so that no height is known before.
void tellAnswerHeight(benchmark::State &state) {
    if (!reopen()) {
        state.SkipWithError("the thread did not open at its end");
        return;
    }
    const QString text = longThread().messages.at(1).content;
    MarkdownHeights heights(&shared->engine);
    std::vector<double> told;
    double width = 1000;
    for (auto _ : state) {
        width += 1;
        const auto from = SteadyClock::now();
        const double height = heights.answerHeight(text, width, 14, QColor(Qt::white));
        told.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - from).count());
        if (height <= 0) {
            state.SkipWithError("the answer's height was not told");
            return;
        }
    }
    state.counters["told_p50_ms"] = percentile(told, 0.5);
    state.counters["told_p90_ms"] = percentile(told, 0.9);
}
BENCHMARK(tellAnswerHeight)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK(scrollLongThread)
    ->ArgName("way")
    ->Arg(int(Way::Still))
    ->Arg(int(Way::Wheel))
    ->Arg(int(Way::Drag))
    ->Arg(int(Way::Track))
    ->Arg(int(Way::PageKeys))
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // On the display when there is one (the window's frames as a person's: Qt's default scene
    // graph and render loop), on the offscreen platform's software renderer otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::SignedInServer server;
    server.useHome();
    QApplication app(argc, argv);
    qml_register_types_Quarnhold();
    if (!server.start()) return 1;
    auto state = std::make_unique<Shared>();
    shared = state.get();
    // As the app's engine has it from its window: rows the list makes ahead of the view are
    // incubated between frames, not only when they come into view.
    state->engine.setIncubationController(state->window.incubationController());
    state->controller = std::make_shared<SearchAgentController>();
    state->controller->offlineProbe = []() -> QCoro::Task<bool> { co_return false; };
    platform::Registry::instance().put(state->controller);

    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    closePage();
    state.reset();
    platform::Registry::instance().clear();
    server.stop();
    return 0;
}
