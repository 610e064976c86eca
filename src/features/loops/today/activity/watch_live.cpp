/*
 * Turns a card's live run into a computer whose screen can be shown, and opens the viewer on it.
 * clientOf gives the device selector, watchable narrows it through mayWatch, computerFor and the
 * running check, and open hands the result to the opener seam. The selection steps take the
 * computers and this computer's identities as arguments; the state shared between calls to open is
 * the _opening flag, which lets one viewer through at a time.
 */
#include "features/loops/today/activity/watch_live.h"
#include <QDebug>
#include <exception>
#include "services/loops/model/loop.h"
#include "platform/async/fire_and_forget.h"
#include "platform/net/signal_latch.h"
#include "services/cloud/cloud_screen_launcher.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/device/channel/device_presence.h"

namespace qh {

namespace {
bool isBrowser(const QString &selector) { return selector.startsWith(QLatin1String("web:")); }
} // namespace

std::function<WatchLive::Identities()> WatchLive::selfIds = &WatchLive::_selfIds;
std::function<QCoro::Task<>(QObject *, CloudComputer)> WatchLive::opener = &WatchLive::_openViewer;
std::function<void()> WatchLive::refreshRoster = [] {
    platform::fireAndForget(CloudComputers::instance().refresh(), QStringLiteral("[watch live] roster"));
};

QString WatchLive::clientOf(const Loop &card, const QList<std::shared_ptr<const Loop>> &steps) {
    if (!card.runActive()) return {};
    // The card's own executor wins. Steps are asked only when the card's run is active but names
    // no device, and then the first active step with a non-blank device decides.
    if (const QString own = card.runExecutorDevice().trimmed(); !own.isEmpty()) return own;
    for (const auto &step : steps) {
        if (!step || !step->runActive()) continue;
        if (const QString device = step->runExecutorDevice().trimmed(); !device.isEmpty()) return device;
    }
    return {};
}

std::optional<CloudComputer> WatchLive::computerFor(const QString &selector, const QList<CloudComputer> &computers) {
    const QString s = selector.trimmed();
    if (s.isEmpty() || isBrowser(s)) return std::nullopt;
    const QString lower = s.toLower();
    for (const CloudComputer &c : computers) {
        const bool screen = c.kind == QLatin1String("desktop.screen") ||
                            (c.kind == QLatin1String("android.instance") && c.name == QLatin1String("desktop"));
        if (!screen) continue;
        // Ids match in their exact case; only the node name also matches regardless of case, so
        // "STUDIO" finds a node named "studio" but not an id "studio".
        if (c.nodeId == s || c.node == s || c.nodeIds.contains(s) || c.node.toLower() == lower) return c;
    }
    return std::nullopt;
}

bool WatchLive::mayWatch(const QString &selector, const Identities &self) {
    const QString s = selector.trimmed();
    if (s.isEmpty() || isBrowser(s)) return false;
    // Both spellings are looked up because _selfIds keeps the device id as it is and the name in
    // lower case: "Studio" is caught by the stored "studio".
    return !self.contains(s) && !self.contains(s.toLower());
}

bool WatchLive::runs(const CloudComputer &computer, const QString &identity) { return computer.runs(identity); }

std::optional<CloudComputer> WatchLive::watchable(const QString &selector, const QList<CloudComputer> &computers,
                                                  const Identities &self) {
    if (!mayWatch(selector, self)) return std::nullopt;
    std::optional<CloudComputer> computer = computerFor(selector, computers);
    if (!computer || !computer->running()) return std::nullopt;
    // The selector may be an alias that mayWatch could not recognise as this computer, so the
    // computer it led to is checked again, against each identity and then by its lower-case node
    // name.
    for (const QString &identity : self)
        if (runs(*computer, identity)) return std::nullopt;
    if (self.contains(computer->node.toLower())) return std::nullopt;
    return computer;
}

WatchLive::Identities WatchLive::_selfIds() {
    Identities ids;
    // Each identity is read in its own try, so a throw from one source still leaves the other in
    // the set. Empty values are left out.
    try {
        if (const QString id = DevicePresence::instance().id(); !id.isEmpty()) ids.insert(id);
    } catch (const std::exception &) {
    }
    try {
        if (const QString name = AgentRunStatus::deviceName().trimmed().toLower(); !name.isEmpty()) ids.insert(name);
    } catch (const std::exception &) {
    }
    return ids;
}

QCoro::Task<> WatchLive::open(QObject *context, CloudComputer computer) {
    if (_opening) co_return;
    // Set before the first suspension, so a second call made while the viewer is up returns at
    // once without an error.
    _opening = true;
    try {
        co_await opener(context, computer);
    } catch (...) {
        // Without this reset a failed opening would make each later call return at the guard
        // above.
        _opening = false;
        throw;
    }
    _opening = false;
}

QCoro::Task<> WatchLive::_openViewer(QObject *context, CloudComputer computer) {
    Q_UNUSED(context);
    // The remote-screen viewer shows over the window; done when the person closes it.
    CloudScreenLauncher &launcher = CloudScreenLauncher::instance();
    launcher.open(computer.toMap());
    // With no viewer up there may be no closing change to wake the wait below, so the coroutine
    // ends here.
    if (!launcher.shown()) co_return;
    // The coroutine and the slot share the latch, so it lives until both have let go of it.
    auto closed = std::make_shared<platform::net::SignalLatch>();
    const QMetaObject::Connection watching = QObject::connect(&launcher, &CloudScreenLauncher::changed, &launcher, [closed] {
        // The signal tells of a change, not of its kind, so the latch fires only once the viewer
        // is really gone.
        if (!CloudScreenLauncher::instance().shown()) closed->fire();
    });
    co_await platform::net::SignalLatch::wait(closed);
    QObject::disconnect(watching);
}

} // namespace qh
