/*
 * Converts menu items to names and back through one table, indexed by the enum's numeric value.
 */
#include "widgets/menus/common_top_menu_item.h"

#include <array>

namespace qh {

namespace {
// Must keep the enum's order: videoReviews has the value 2, so its name stands third. A name
// inserted out of step would shift those after it.
constexpr std::array<const char *, 16> kNames{
    "feed",        "messages",    "videoReviews", "meditations",              "recordings", "places",
    "reminders",   "notificationHistory", "connections", "postCreator", "musicStudio", "characterScenarioLibrary",
    "scheduler",   "postAnalytics", "lifeModel",  "settings",
};
} // namespace

QString commonTopMenuItemName(CommonTopMenuItem item) {
    return QString::fromLatin1(kNames.at(static_cast<size_t>(item)));
}

QString commonTopMenuItemText(CommonTopMenuItem item) {
    return QStringLiteral("CommonTopMenuItem.") + commonTopMenuItemName(item);
}

// The match is exact and case-sensitive, so "Settings" gives nullopt.
std::optional<CommonTopMenuItem> commonTopMenuItemNamed(const QString &name) {
    for (size_t i = 0; i < kNames.size(); ++i)
        if (name == QLatin1String(kNames[i])) return static_cast<CommonTopMenuItem>(i);
    return std::nullopt;
}

} // namespace qh
