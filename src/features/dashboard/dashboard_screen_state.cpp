/*
 * Mirrors two outside values, the current avatar id and whether the full player is open, into
 * properties that signal only on a real change, and turns links and button presses into navigation
 * or dialogs. componentComplete() wires the sources and takes the first readings. Link payloads
 * arrive by two ways, the route's arguments through afterFirstFrame() and the dashboard intent,
 * and both end in DashboardLinks. Link and route tasks are started here without waiting for them.
 */
#include "features/dashboard/dashboard_screen_state.h"

#include "base/state/app_state_service.h"
#include "base/state/tab_intent.h"
#include "features/dashboard/dashboard_links.h"
#include "features/home/home_controller.h"
#include "features/music/side_menu_routing.h"
#include "features/characters/character_scenario_creation.h"
#include "features/music/music_library_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"

namespace qh {

namespace {
const QVariantMap Fade{{QStringLiteral("transition"), QStringLiteral("fade")}};

void push(const QString &route, QVariantMap arguments = Fade) {
    platform::fireAndForget(platform::Navigator::instance().push(route, arguments), QStringLiteral("[dashboard] open"));
}
} // namespace

DashboardScreenState::DashboardScreenState(QObject *parent) : QObject(parent) {}

void DashboardScreenState::componentComplete() {
    AppStateService::saveLastScreen(QStringLiteral("dashboard"));
    connect(&MusicLibraryController::getOrCreate(), &MusicLibraryController::changed, this,
            &DashboardScreenState::readPlayerExpanded);
    // The connection reports later changes only, so the present value has to be read once by hand;
    // the same goes for the avatar key below.
    readPlayerExpanded();
    connect(&dashboardIntent(), &TabIntent::valueChanged, this, &DashboardScreenState::onDashboardIntent);
    if (auto home = platform::Registry::instance().tryFind<HomeController>())
        connect(home.get(), &HomeController::avatarVersionChanged, this, &DashboardScreenState::readAvatarKey);
    readAvatarKey();
}

void DashboardScreenState::readAvatarKey() {
    auto home = platform::Registry::instance().tryFind<HomeController>();
    const std::optional<QString> id = home ? home->currentAvatarIdSync() : std::nullopt;
    // With no controller or no avatar the key is the text "null", which is also the initial value,
    // so that case emits nothing at start.
    const QString key = id.value_or(QStringLiteral("null"));
    if (key == _avatarKey) return;
    _avatarKey = key;
    emit avatarKeyChanged();
}

void DashboardScreenState::readPlayerExpanded() {
    const bool expanded = MusicLibraryController::getOrCreate().playerExpanded();
    if (expanded == _playerExpanded) return;
    _playerExpanded = expanded;
    emit playerExpandedChanged();
}

void DashboardScreenState::setArguments(const QVariantMap &arguments) {
    if (arguments == _arguments) return;
    _arguments = arguments;
    emit argumentsChanged();
}

void DashboardScreenState::afterFirstFrame() {
    // The flag is set even when there are no arguments, so arguments assigned after the first
    // frame are stored and signalled but not run as a link.
    if (_firstFrameSeen) return;
    _firstFrameSeen = true;
    if (!_arguments.isEmpty())
        platform::fireAndForget(DashboardLinks::handleDeepLinkArguments(_arguments), QStringLiteral("[dashboard] link"));
}

void DashboardScreenState::onDashboardIntent() {
    platform::fireAndForget(DashboardLinks::handleDeepLinkArguments(dashboardIntent().payload()), QStringLiteral("[dashboard] intent"));
}

void DashboardScreenState::openMore(const QString &section) {
    if (section == QLatin1String("music")) {
        // The empty map replaces the default argument, so this route gets no fade entry.
        push(QStringLiteral("/music-library"), {});
        return;
    }
    QVariantMap arguments = Fade;
    // "scenes" opens tab 1; "characters" and every other text open tab 0.
    arguments.insert(QStringLiteral("initialTab"), section == QLatin1String("scenes") ? 1 : 0);
    push(QStringLiteral("/characters-scenarios"), arguments);
}

void DashboardScreenState::create(const QString &section) {
    if (section == QLatin1String("scenes")) CharacterScenarioCreation::showCreateScenarioDialog();
    else CharacterScenarioCreation::showCreateCharacterDialog();
}

void DashboardScreenState::menuSelected(const QString &item) {
    SideMenuRouting::open(item);
}

} // namespace qh
