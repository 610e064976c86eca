#pragma once
#include <QString>
#include <optional>

namespace qh {

// The destinations a top menu can name, in this order.
enum class CommonTopMenuItem {
    feed,
    messages,
    videoReviews,
    meditations,
    recordings,
    places,
    reminders,
    notificationHistory,
    connections,
    postCreator,
    musicStudio,
    characterScenarioLibrary,
    scheduler,
    postAnalytics,
    lifeModel,
    settings,
};

// The value's name ("videoReviews").
QString commonTopMenuItemName(CommonTopMenuItem item);
// "CommonTopMenuItem.videoReviews"
QString commonTopMenuItemText(CommonTopMenuItem item);
// The value of a name; nullopt for anything else.
std::optional<CommonTopMenuItem> commonTopMenuItemNamed(const QString &name);

} // namespace qh
