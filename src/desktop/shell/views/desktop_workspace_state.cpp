#include "desktop/shell/views/desktop_workspace_state.h"

#include "desktop/shell/desktop_destinations.h"

namespace qh {

DesktopWorkspaceState::DesktopWorkspaceState(QObject *parent) : QObject(parent) {}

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
    if (*dest == ZqDest::agent) return QStringLiteral("qrc:/Quarnhold/desktop/shell/views/agent/DesktopAgentView.qml");
    if (*dest == ZqDest::journal) return QStringLiteral("qrc:/Quarnhold/desktop/shell/views/journal/DesktopJournalView.qml");
    if (*dest == ZqDest::messages) return QStringLiteral("qrc:/Quarnhold/features/inbox/LogView.qml");
    if (*dest == ZqDest::notifications) return QStringLiteral("qrc:/Quarnhold/features/notifications/NotificationHistoryScreen.qml");
    if (*dest == ZqDest::meditation) return QStringLiteral("qrc:/Quarnhold/features/meditation/MeditationScreen.qml");
    if (*dest == ZqDest::settings) return QStringLiteral("qrc:/Quarnhold/features/main/view/settings/SettingsView.qml");
    if (*dest == ZqDest::reminders || *dest == ZqDest::approvals)
        return QStringLiteral("qrc:/Quarnhold/features/loops/view/TodayScreen.qml");
    if (*dest == ZqDest::places) return QStringLiteral("qrc:/Quarnhold/features/map/view/MapScreen.qml");
    if (*dest == ZqDest::scheduler) return QStringLiteral("qrc:/Quarnhold/features/scheduler/ScheduledPostsScreen.qml");
    if (*dest == ZqDest::analytics) return QStringLiteral("qrc:/Quarnhold/features/scheduler/AnalyticsDashboardScreen.qml");
    if (*dest == ZqDest::videos) return QStringLiteral("qrc:/Quarnhold/desktop/views/shared/VideosDestination.qml");
    if (*dest == ZqDest::feed) return QStringLiteral("qrc:/Quarnhold/desktop/views/feed/DesktopFeedView.qml");
    if (*dest == ZqDest::mediaLibrary) return QStringLiteral("qrc:/Quarnhold/desktop/views/library/MediaLibraryScreen.qml");
    if (*dest == ZqDest::profile) return QStringLiteral("qrc:/Quarnhold/desktop/views/profile/ProfileDestination.qml");
    if (*dest == ZqDest::dashboard) return QStringLiteral("qrc:/Quarnhold/desktop/views/explore/DesktopExploreView.qml");
    if (*dest == ZqDest::music) return QStringLiteral("qrc:/Quarnhold/desktop/views/music/DesktopMusicView.qml");
    return QStringLiteral("qrc:/Quarnhold/desktop/shell/views/ShellEmptyPage.qml");
}

int DesktopWorkspaceState::destinationIndex(const QString &name) {
    if (name == QLatin1String("scheduler")) return zqDestIndex(ZqDest::scheduler);
    if (name == QLatin1String("analytics")) return zqDestIndex(ZqDest::analytics);
    return -1;
}

QString DesktopWorkspaceState::framedTitle(int index) {
    const auto dest = zqDestFromIndex(index);
    if (!dest) return {};
    switch (*dest) {
    case ZqDest::videos: return QStringLiteral("Videos");
    case ZqDest::meditation: return QStringLiteral("Meditate");
    case ZqDest::places: return QStringLiteral("Places");
    case ZqDest::scheduler: return QStringLiteral("Scheduler");
    case ZqDest::approvals:
    case ZqDest::reminders: return QStringLiteral("Activity");
    case ZqDest::analytics: return QStringLiteral("Analytics");
    case ZqDest::messages: return QStringLiteral("Messages");
    case ZqDest::notifications: return QStringLiteral("Notifications");
    case ZqDest::settings: return QStringLiteral("Settings");
    case ZqDest::profile: return QStringLiteral("Profile");
    default: return {};
    }
}

} // namespace qh
