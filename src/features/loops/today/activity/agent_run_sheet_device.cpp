// The run sheet's device panel (on which computer or browser tab the run is carried out,
// and the way to watch it live) and the media of its question.
#include "features/loops/today/activity/agent_run_sheet_state.h"
#include "features/loops/board/loops_controller.h"
#include "services/loops/model/loop.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "services/requests/review_media.h"
#include "services/cloud/node_nicknames.h"

namespace qh {

using LoopPtr = std::shared_ptr<const Loop>;

// Works from its arguments and the WatchLive lookups alone, so panel() has to gather the roster,
// nicknames and own identities first. `nicknames` may be null; both nickname lookups are then
// skipped.
AgentRunSheetState::DevicePanel AgentRunSheetState::devicePanelOf(const Loop &card, const QString &device,
                                                                  const QList<CloudComputer> &computers, bool refreshing,
                                                                  const QMap<QString, QString> *nicknames,
                                                                  const WatchLive::Identities &self) {
    DevicePanel p;
    p.browserTab = device.startsWith(QLatin1String("web:"));
    const std::optional<CloudComputer> computer = WatchLive::computerFor(device, computers);
    p.watchable = WatchLive::watchable(device, computers, self);

    // The first name that isn't empty wins: the nickname stored for the device id, the nickname of
    // the matching computer, then that computer's node.
    QString name;
    if (nicknames) name = nicknames->value(NodeNicknames::keyForDevice(device));
    if (name.isEmpty() && computer && nicknames) name = nicknames->value(NodeNicknames::keyFor(computer->node, computer->name));
    if (name.isEmpty() && computer) name = computer->node;
    // The run's "executor_name" describes its executor device only, so it is not used when the
    // panel is about another device.
    if (name.isEmpty() && device == card.runExecutorDevice()) name = json::text(card.runMap(), "executor_name").trimmed();

    // The id's prefix picks the suffix, and the fallback name gets it too: a "zqd_" device without
    // a name reads "Your computer (Quarnhold app)". A browser tab shows neither name nor suffix.
    QString suffix;
    if (device.startsWith(QLatin1String("zqd_"))) suffix = QStringLiteral(" (Quarnhold app)");
    else if (device.startsWith(QLatin1String("node-"))) suffix = QStringLiteral(" (Quarnhold node)");
    p.label = p.browserTab ? QStringLiteral("A browser tab")
                           : (name.isEmpty() ? QStringLiteral("Your computer") : name) + suffix;

    // Watching goes before refreshing. A browser tab that can't be watched gets no action, so its
    // `action` stays empty.
    if (p.watchable) p.action = QStringLiteral("watch");
    else if (!p.browserTab) p.action = QStringLiteral("refresh");

    // The order decides which note shows: a refresh in progress hides the live view notes, though
    // `action` may already be "watch" from the computers known so far.
    if (p.browserTab)
        p.note = QStringLiteral("A Quarnhold tab in a browser is doing this work. Keep that tab open until it finishes. "
                                "Live view is not available for a browser tab.");
    else if (refreshing) p.note = QStringLiteral("Checking connection…");
    else if (!p.watchable)
        p.note = QStringLiteral("Live view needs screen sharing on that computer. Work stays on it so its local files "
                                "remain available.");
    else p.note = QStringLiteral("Online · live view available. In the viewer you can take control, and Stop is below.");
    return p;
}

QVariantList AgentRunSheetState::questionMedia() const {
    // The local shared pointer keeps the card alive while its run map is read below.
    const LoopPtr c = card();
    if (!c) return {};
    QVariantList out;
    const Json &run = c->runMap();
    for (const ReviewMediaItem &item : ReviewMedia::runQuestionMedia(&run))
        out << QVariantMap{{QStringLiteral("type"), item.type},
                           {QStringLiteral("url"), item.url},
                           {QStringLiteral("label"), item.label},
                           {QStringLiteral("poster"), item.poster}};
    return out;
}

void AgentRunSheetState::setRoster(CloudComputers *roster) {
    // Drops every connection from the old roster to this object, so its changes no longer reach
    // the sheet and setting the same roster twice doesn't double the signals.
    if (_roster) disconnect(_roster, nullptr, this, nullptr);
    // A null roster is allowed: panel() then works with an empty computer list and no refresh in
    // progress.
    _roster = roster;
    if (roster) {
        connect(roster, &CloudComputers::computersChanged, this, &AgentRunSheetState::changed);
        connect(roster, &CloudComputers::loadingChanged, this, &AgentRunSheetState::changed);
    }
    emit changed();
}

const WatchLive::Identities &AgentRunSheetState::self() const {
    // Asked for on first use and then reused; a missing hook is remembered as empty identities.
    // `_self` is mutable because this const getter fills it.
    if (!_self) _self = WatchLive::selfIds ? WatchLive::selfIds() : WatchLive::Identities{};
    return *_self;
}

std::optional<AgentRunSheetState::DevicePanel> AgentRunSheetState::panel() const {
    const LoopPtr c = card();
    if (!c) return std::nullopt;
    const QString device = WatchLive::clientOf(*c, steps());
    // No device named means no panel: device() then gives an empty map and watchDevice() does
    // nothing.
    if (device.isEmpty()) return std::nullopt;
    const NodeNicknames *names = NodeNicknames::instance();
    const QList<CloudComputer> computers = _roster ? _roster->computers() : QList<CloudComputer>{};
    return devicePanelOf(*c, device, computers, _roster && _roster->loading(), names ? &names->map() : nullptr, self());
}

QVariantMap AgentRunSheetState::device() const {
    const std::optional<DevicePanel> p = panel();
    if (!p) return {};
    return {{QStringLiteral("browserTab"), p->browserTab},
            {QStringLiteral("line"), QStringLiteral("Running on: ") + p->label},
            {QStringLiteral("action"), p->action},
            {QStringLiteral("note"), p->note}};
}

void AgentRunSheetState::watchDevice() {
    // The panel is worked out again at the click, since the roster may have changed after the
    // button was drawn.
    const std::optional<DevicePanel> p = panel();
    if (!p || !p->watchable) return;
    platform::fireAndForget(WatchLive::open(this, *p->watchable), QStringLiteral("[run sheet] watch live"));
}

void AgentRunSheetState::refreshDevices() {
    // Nothing waits for the result here; it reaches the panel through the roster signals connected
    // in setRoster().
    if (_roster) platform::fireAndForget(_roster->refresh(true), QStringLiteral("[run sheet] roster"));
}

} // namespace qh
