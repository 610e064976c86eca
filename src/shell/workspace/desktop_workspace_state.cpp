/*
 * Turns a destination index into the page the desktop workspace shows and remembers which indexes
 * have been current. The view writes the current index, the state adds it to the visited list, and
 * pageSource gives the QML file to load for it. When a page reports that it has loaded, the state
 * passes this on to DesktopFirstFrames, whose stage also decides whether pages must still wait.
 */
#include "shell/workspace/desktop_workspace_state.h"

#include "shell/desktop_destinations.h"
#include "shell/workspace/desktop_first_frames.h"

namespace qh {

DesktopWorkspaceState::DesktopWorkspaceState(QObject *parent) : QObject(parent) {
    // The wait flag is computed from the shared stage on each read, so this forwarded signal is
    // what makes bindings read it again.
    connect(&DesktopFirstFrames::instance(), &DesktopFirstFrames::stageChanged, this,
            &DesktopWorkspaceState::waitsForFirstFrameChanged);
}

bool DesktopWorkspaceState::waitsForFirstFrame() { return DesktopFirstFrames::instance().pagesWait(); }

void DesktopWorkspaceState::pageLoaded(int index) {
    // A page that finishes after the person has moved to another destination does not count as the
    // first page.
    if (index == _current) DesktopFirstFrames::instance().firstPageMade();
}

void DesktopWorkspaceState::setCurrent(int index) {
    // The guard keeps unknown indexes out of the visited list and stops a repeated write from
    // signalling again.
    if (!zqDestFromIndex(index) || index == _current) return;
    _current = index;
    // The visited list is told before the current index, so a page can be made before the view is
    // told to switch to it.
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
    switch (*dest) {
    case ZqDest::agent: return page("features/agent_chat/page/DesktopAgentView.qml");
    case ZqDest::journal: return page("shell/workspace/journal/DesktopJournalView.qml");
    // Videos are edited in the web studio: the page says so and opens it.
    case ZqDest::videoStudio: return page("shell/workspace/studio/DesktopStudioLauncher.qml");
    case ZqDest::messages: return page("features/inbox/LogView.qml");
    case ZqDest::notifications: return page("features/notifications/NotificationHistoryScreen.qml");
    case ZqDest::meditation: return page("features/meditation/MeditationScreen.qml");
    case ZqDest::settings: return page("features/settings/SettingsView.qml");
    // Two destinations share this page, so they differ by index but not by source.
    case ZqDest::reminders:
    case ZqDest::approvals: return page("features/loops/today/TodayScreen.qml");
    case ZqDest::places: return page("features/map/screen/MapScreen.qml");
    case ZqDest::scheduler: return page("features/scheduler/ScheduledPostsScreen.qml");
    case ZqDest::analytics: return page("features/scheduler/AnalyticsDashboardScreen.qml");
    case ZqDest::videos: return page("shell/pages/shared/VideosDestination.qml");
    case ZqDest::feed: return page("shell/pages/feed/DesktopFeedView.qml");
    case ZqDest::mediaLibrary: return page("shell/pages/library/MediaLibraryScreen.qml");
    case ZqDest::profile: return page("shell/pages/profile/ProfileDestination.qml");
    case ZqDest::dashboard: return page("shell/pages/explore/DesktopExploreView.qml");
    case ZqDest::music: return page("shell/pages/music/DesktopMusicView.qml");
    }
    return {};
}

int DesktopWorkspaceState::destinationIndex(const QString &name) {
    if (name == QLatin1String("scheduler")) return zqDestIndex(ZqDest::scheduler);
    if (name == QLatin1String("analytics")) return zqDestIndex(ZqDest::analytics);
    return -1;
}

} // namespace qh
