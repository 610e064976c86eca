#pragma once
#include <QObject>
#include <QQuickWindow>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace qh::test {

// What this process holds in memory now, in MB (resident pages).
inline qint64 residentMb() {
    std::ifstream statm("/proc/self/statm");
    qint64 pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096 / (1024 * 1024);
}

// While it lives, the window must keep answering and memory stay under `limitMb`. A window stuck
// in one layout never returns to the test, so a thread of its own watches, and ends the process
// with what it saw (a failure) when the main thread has handled nothing for `stall` or memory
// passes the limit. Counts the frames the window draws.
class DrawingWatch {
public:
    DrawingWatch(std::chrono::milliseconds stall, qint64 limitMb, std::string who)
        : _stall(stall), _limitMb(limitMb), _who(std::move(who)) {
        _beat.setInterval(50);
        QObject::connect(&_beat, &QTimer::timeout, [this] { _lastBeat = nowMs(); });
        _lastBeat = nowMs();
        _beat.start();
        _watcher = std::thread([this] { watch(); });
    }
    DrawingWatch(QQuickWindow *window, std::chrono::milliseconds stall, qint64 limitMb, std::string who)
        : DrawingWatch(stall, limitMb, std::move(who)) {
        countFramesOf(window);
    }
    ~DrawingWatch() {
        _done = true;
        _watcher.join();
        QObject::disconnect(_frames);
    }
    DrawingWatch(const DrawingWatch &) = delete;
    DrawingWatch &operator=(const DrawingWatch &) = delete;

    // Direct: the frame may be swapped on the render thread.
    void countFramesOf(QQuickWindow *window) {
        QObject::disconnect(_frames);
        _frames = QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] { ++_frameCount; }, Qt::DirectConnection);
    }
    int frames() const { return _frameCount; }
    qint64 peakMb() const { return _peakMb; }

private:
    static qint64 nowMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void watch() {
        while (!_done) {
            const qint64 resident = residentMb();
            _peakMb = std::max<qint64>(_peakMb, resident);
            const qint64 still = nowMs() - _lastBeat;
            if (resident > _limitMb || still > _stall.count()) {
                std::fprintf(stderr, "%s: the window %s (%lld MB in use, nothing handled for %lld ms, %d frames drawn)\n", _who.c_str(),
                             resident > _limitMb ? "took memory past the limit" : "stopped answering",
                             static_cast<long long>(resident), static_cast<long long>(still), _frameCount.load());
                std::fflush(stderr);
                std::_Exit(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::chrono::milliseconds _stall;
    qint64 _limitMb;
    std::string _who;
    QTimer _beat;
    QMetaObject::Connection _frames;
    std::atomic<qint64> _lastBeat{0};
    std::atomic<qint64> _peakMb{0};
    std::atomic<int> _frameCount{0};
    std::atomic<bool> _done{false};
    std::thread _watcher;
};

} // namespace qh::test
