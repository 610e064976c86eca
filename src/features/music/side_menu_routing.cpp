/*
 * Turns a side menu entry's name into navigation. open asks routeOf for a path and then either
 * pushes that page or, on an empty path, shows the journal's feed. The empty string is thus the
 * agreed sign between the two methods, not an error.
 */
#include "features/music/side_menu_routing.h"

#include <QHash>
#include <QVariantMap>
#include "base/state/main_tab_shell.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"

namespace qh {

QString SideMenuRouting::routeOf(const QString &item) {
    // Built once, on the first call, and shared by later ones.
    static const QHash<QString, QString> routes{
        {QStringLiteral("messages"), QStringLiteral("/messages")},
        {QStringLiteral("videoReviews"), QStringLiteral("/video-reviews")},
        {QStringLiteral("meditations"), QStringLiteral("/meditation")},
        {QStringLiteral("recordings"), QStringLiteral("/recordings")},
        {QStringLiteral("places"), QStringLiteral("/map")},
        {QStringLiteral("reminders"), QStringLiteral("/today")},
        {QStringLiteral("notificationHistory"), QStringLiteral("/notification-history")},
        {QStringLiteral("connections"), QStringLiteral("/connections")},
        {QStringLiteral("postCreator"), QStringLiteral("/post-creator")},
        {QStringLiteral("musicStudio"), QStringLiteral("/music-studio")},
        {QStringLiteral("characterScenarioLibrary"), QStringLiteral("/characters-scenarios")},
        {QStringLiteral("scheduler"), QStringLiteral("/scheduled-posts")},
        {QStringLiteral("postAnalytics"), QStringLiteral("/post-analytics")},
        {QStringLiteral("lifeModel"), QStringLiteral("/life-model")},
    };
    // Has to come before the lookup, whose default would send the feed to the settings page.
    if (item == QLatin1String("feed")) return {};
    // A name without an entry opens the settings: "places" gives "/map", while "profile" gives
    // "/settings".
    return routes.value(item, QStringLiteral("/settings"));
}

void SideMenuRouting::open(const QString &item) {
    const QString route = routeOf(item);
    auto &nav = platform::Navigator::instance();
    if (route.isEmpty()) {
        // Only when the shell reports that it did not switch does the journal page have to be
        // opened by route.
        if (MainTabShell::switchTo(QStringLiteral("journal"), 1)) return;
        // The journal's feed tab is its second one.
        platform::fireAndForget(nav.replace(QStringLiteral("/journal"), QVariantMap{{QStringLiteral("initialTab"), 1}}),
                                QStringLiteral("[music_library] menu"));
        return;
    }
    platform::fireAndForget(nav.push(route, QVariantMap{{QStringLiteral("transition"), QStringLiteral("fade")}}),
                            QStringLiteral("[music_library] menu"));
}

} // namespace qh
