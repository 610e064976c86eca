#include "shell/workspace/desktop_first_frames.h"

#include <QQuickWindow>
#include <QTimer>

#include "platform/log/startup_trace.h"
#include "platform/os/free_memory.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"

namespace qh {

namespace {
// The page's fade-in and a margin.
constexpr platform::Micros PageSettled{std::chrono::milliseconds(250)};
} // namespace

DesktopFirstFrames &DesktopFirstFrames::instance() {
    return *platform::Registry::instance().obtain<DesktopFirstFrames>(
        [] { return std::make_shared<DesktopFirstFrames>(nullptr); }, {.permanent = true});
}

void DesktopFirstFrames::follow(QQuickWindow *window) {
    if (!window || _window) return;
    _window = window;
    _stage = Stage::WindowAhead;
    emit stageChanged();
    // The render thread tells of each synchronisation of the window's scene with its items;
    // the next step is made on this thread while that frame is drawn there.
    _syncsCounted = connect(window, &QQuickWindow::afterSynchronizing, this, [this] {
        const int sync = ++_syncs;
        QMetaObject::invokeMethod(this, [this, sync] { synchronised(sync); }, Qt::QueuedConnection);
    }, Qt::DirectConnection);
    // The chrome's frame is the first one synchronised after the chrome was made.
    _swapsTold = connect(window, &QQuickWindow::frameSwapped, this, [this] {
        const int made = _chromeMadeAfter;
        if (made < 0 || _syncs <= made || _chromeShown.exchange(true)) return;
        emit chromeDrawn();
        // Let go on this thread, which wrote the connection.
        QMetaObject::invokeMethod(this, [this] { disconnect(_swapsTold); }, Qt::QueuedConnection);
    }, Qt::DirectConnection);
}

void DesktopFirstFrames::synchronised(int sync) {
    if (_stage == Stage::WindowAhead) {
        _stage = Stage::ChromeAhead;
        platform::log::startupMark(QStringLiteral("workspace chrome begin"));
        emit stageChanged();  // the chrome is made now
        platform::log::startupMark(QStringLiteral("workspace chrome made"));
        _chromeMadeAfter = _syncs.load();
        // A next frame even where no chrome shows (the sign-in pages), so the pages never wait
        // for a change that does not come.
        if (_window) _window->update();
    } else if (_stage == Stage::ChromeAhead && sync > _chromeMadeAfter) {
        disconnect(_syncsCounted);
        _stage = Stage::Drawn;
        platform::log::startupMark(QStringLiteral("workspace page begin"));
        emit stageChanged();  // the pages are made now
    }
}

void DesktopFirstFrames::firstPageMade() {
    if (_pageShown || !_window) return;
    _pageShown = true;
    platform::log::startupMark(QStringLiteral("workspace page made"));
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(_window, &QQuickWindow::frameSwapped, _window, [once] {
        if (!*once) return;
        disconnect(*once);
        *once = {};
        platform::log::startupMark(QStringLiteral("first page of the workspace"));
        // Making the first page is the last of the start-up's reads; what they freed lies
        // between blocks that stay and would stay resident.
        platform::Clock::current().singleShot(PageSettled, [] { platform::returnFreeHeapPages(); });
    }, Qt::QueuedConnection);
    _window->update();
}

} // namespace qh
