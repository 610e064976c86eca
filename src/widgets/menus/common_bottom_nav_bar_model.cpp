/*
 * Supplies the bottom bar's fixed button list and turns a tapped key into navigation. open()
 * filters out the current page and unknown keys, then tries to switch tabs, and pushes a route
 * only if that does not succeed. The current key is set from outside; open() reads it but does not
 * change it.
 */
#include "widgets/menus/common_bottom_nav_bar_model.h"

#include <QVariantMap>
#include <algorithm>
#include "base/state/main_tab_shell.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"

namespace qh {

CommonBottomNavBarModel::CommonBottomNavBarModel(QObject *parent) : QObject(parent) {}

const QList<CommonBottomNavBarModel::Button> &CommonBottomNavBarModel::buttons() {
    // Built once and kept for the whole run, so the returned reference stays valid.
    static const QList<Button> list{
        {QStringLiteral("home"), QStringLiteral("Chat"), QStringLiteral("chat_bubble_rounded")},
        {QStringLiteral("dashboard"), QStringLiteral("Dashboard"), QStringLiteral("dashboard_rounded")},
        {QStringLiteral("videos"), QStringLiteral("Videos"), QStringLiteral("play_circle_rounded")},
        {QStringLiteral("journal"), QStringLiteral("Journal"), QStringLiteral("auto_stories_rounded")},
        {QStringLiteral("music"), QStringLiteral("Music"), QStringLiteral("music_note_rounded")},
        {QStringLiteral("profile"), QStringLiteral("Profile"), QStringLiteral("person_rounded")},
    };
    return list;
}

QVariantList CommonBottomNavBarModel::buttonsVariant() const {
    QVariantList out;
    for (const Button &b : buttons())
        out.append(QVariantMap{{QStringLiteral("key"), b.key}, {QStringLiteral("label"), b.label},
                               {QStringLiteral("icon"), b.icon}});
    return out;
}

void CommonBottomNavBarModel::setCurrent(const QString &current) {
    if (_current == current) return;
    _current = current;
    emit currentChanged();
}

// Two keys have routes that differ from their names; other keys are used as the path, so "videos"
// gives "/videos".
QString CommonBottomNavBarModel::routeFor(const QString &key) {
    if (key == QLatin1String("home")) return QStringLiteral("/chat-home");
    if (key == QLatin1String("music")) return QStringLiteral("/music-library");
    return QLatin1Char('/') + key;
}

bool CommonBottomNavBarModel::open(const QString &key) {
    if (key == _current) return false;
    // Checked before routeFor(), which would turn any string into a path.
    const bool known = std::any_of(buttons().begin(), buttons().end(), [&](const Button &b) { return b.key == key; });
    if (!known) return false;
    // Being a tab name is not enough: when switchTo() returns false, control falls through to the
    // route.
    if (MainTabShell::tabNames().contains(key) && MainTabShell::switchTo(key)) return true;
    platform::fireAndForget(platform::Navigator::instance().push(routeFor(key)), QStringLiteral("[nav-bar] open"));
    // Reports that navigation was started; the push is not waited for.
    return true;
}

} // namespace qh
