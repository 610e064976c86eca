/*
 * Tracks the current workspace page and those visited, maps a destination to its QML page, and
 * delays page making until the window has drawn once. State shared by the whole process sits in
 * FirstFrame: makePagesAfterFirstFrame() raises its flag, workspaces made meanwhile queue up, and
 * the first swapped frame lowers it and tells them. Later the first current page to load leads to
 * one trace mark and one return of free heap memory.
 */
#include "desktop/shell/views/desktop_workspace_state.h"

#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

#include "desktop/shell/desktop_destinations.h"
#include "platform/log/startup_trace.h"
#include "platform/os/free_memory.h"
#include "platform/registry/process_instance.h"
#include "platform/time/clock.h"

namespace qh {

namespace {
// The application window until its first frame, and the workspaces waiting for that frame.
struct FirstFrame {
    QPointer<QQuickWindow> window;
    bool ahead = false;
    bool pageShown = false;
    // Weak pointers, because a workspace may be destroyed before the frame comes.
    QList<QPointer<DesktopWorkspaceState>> waiting;
};
FirstFrame &firstFrame() { return platform::processInstance<FirstFrame>(); }

// The page's fade-in and a margin.
constexpr platform::Micros PageSettled{std::chrono::milliseconds(250)};
} // namespace

DesktopWorkspaceState::DesktopWorkspaceState(QObject *parent) : QObject(parent) {
    // A workspace made after the first frame has nothing to wait for and is not listed.
    if (firstFrame().ahead) firstFrame().waiting.append(this);
}

bool DesktopWorkspaceState::waitsForFirstFrame() { return firstFrame().ahead; }

void DesktopWorkspaceState::makePagesAfterFirstFrame(QQuickWindow *window) {
    FirstFrame &frame = firstFrame();
    // Only the first window counts while it lives; later calls change nothing.
    if (!window || frame.window) return;
    frame.window = window;
    frame.ahead = true;
    // Told from the render thread: queued, so the flag changes on this one.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(window, &QQuickWindow::frameSwapped, window, [once] {
        // More than one swap can be queued before this runs; the emptied connection makes the
        // extra calls return.
        if (!*once) return;
        disconnect(*once);
        *once = {};
        // After whatever else waits for this frame, so the page does not hold up their work.
        QTimer::singleShot(0, [] {
            FirstFrame &drawn = firstFrame();
            drawn.ahead = false;
            // The list is taken out before signalling, so a handler cannot change it under the
            // loop.
            for (const QPointer<DesktopWorkspaceState> &state : std::exchange(drawn.waiting, {}))
                if (state) emit state->waitsForFirstFrameChanged();
        });
    }, Qt::QueuedConnection);
}

void DesktopWorkspaceState::pageLoaded(int index) {
    FirstFrame &frame = firstFrame();
    // Counts once per process, and only for the page on view: a page loaded in the background does
    // not end the start-up.
    if (frame.pageShown || index != _current || !frame.window) return;
    frame.pageShown = true;
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(frame.window, &QQuickWindow::frameSwapped, frame.window, [once] {
        if (!*once) return;
        disconnect(*once);
        *once = {};
        platform::log::startupMark(QStringLiteral("first page of the workspace"));
        // Making the first page is the last of the start-up's reads; what they freed lies
        // between blocks that stay and would stay resident.
        platform::Clock::current().singleShot(PageSettled, [] { platform::returnFreeHeapPages(); });
    }, Qt::QueuedConnection);
    // Asks for a frame, since frameSwapped would not come if nothing else needed drawing.
    frame.window->update();
}

// The index joins the visited list before currentChanged goes out, so a view that makes only
// visited pages has this one by the time it switches. An unknown index or the current one is
// ignored.
void DesktopWorkspaceState::setCurrent(int index) {
    if (!zqDestFromIndex(index) || index == _current) return;
    _current = index;
    if (!_visited.contains(index)) {
        _visited.append(index);
        emit visitedChanged();
    }
    emit currentChanged();
}

QString DesktopWorkspaceState::pageSource(int index) {
    const auto dest = zqDestFromIndex(index);
    if (!dest) return {};
    const auto page = [](const char *path) { return QStringLiteral("qrc:/Quarnhold/") + QLatin1String(path); };
    // No default case, so a compiler that warns of unhandled enumerators can point out a new
    // destination.
    switch (*dest) {
    case ZqDest::agent: return page("desktop/shell/views/agent/DesktopAgentView.qml");
    case ZqDest::journal: return page("desktop/shell/views/journal/DesktopJournalView.qml");
    // Videos are edited in the web studio: the page says so and opens it.
    case ZqDest::videoStudio: return page("desktop/shell/views/studio/DesktopStudioLauncher.qml");
    case ZqDest::messages: return page("features/inbox/LogView.qml");
    case ZqDest::notifications: return page("features/notifications/NotificationHistoryScreen.qml");
    case ZqDest::meditation: return page("features/meditation/MeditationScreen.qml");
    case ZqDest::settings: return page("features/main/view/settings/SettingsView.qml");
    case ZqDest::reminders:
    case ZqDest::approvals: return page("features/loops/view/TodayScreen.qml");
    case ZqDest::places: return page("features/map/view/MapScreen.qml");
    case ZqDest::scheduler: return page("features/scheduler/ScheduledPostsScreen.qml");
    case ZqDest::analytics: return page("features/scheduler/AnalyticsDashboardScreen.qml");
    case ZqDest::videos: return page("desktop/views/shared/VideosDestination.qml");
    case ZqDest::feed: return page("desktop/views/feed/DesktopFeedView.qml");
    case ZqDest::mediaLibrary: return page("desktop/views/library/MediaLibraryScreen.qml");
    case ZqDest::profile: return page("desktop/views/profile/ProfileDestination.qml");
    case ZqDest::dashboard: return page("desktop/views/explore/DesktopExploreView.qml");
    case ZqDest::music: return page("desktop/views/music/DesktopMusicView.qml");
    }
    return {};
}

// Knows two names, matched exactly; -1 stands for the rest.
int DesktopWorkspaceState::destinationIndex(const QString &name) {
    if (name == QLatin1String("scheduler")) return zqDestIndex(ZqDest::scheduler);
    if (name == QLatin1String("analytics")) return zqDestIndex(ZqDest::analytics);
    return -1;
}

} // namespace qh
