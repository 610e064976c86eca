#include "services/companion/desktop_companion.h"

#include <QDebug>

#include "platform/registry/process_instance.h"

namespace qh {

DesktopCompanion &DesktopCompanion::instance() { return platform::processInstance<DesktopCompanion>(); }

DesktopCompanion::~DesktopCompanion() {
    _lease.cancel();
    _tick.cancel();
    _night.cancel();
}

DesktopCompanion::Switches DesktopCompanion::readSwitches(const QProcessEnvironment &env) {
    Switches s;
    const QString on = env.value(QStringLiteral("ZQ_COMPANION"));
    if (on == u"1") s.enabled = true;
    else if (on == u"0") s.enabled = false;
    if (env.value(QStringLiteral("ZQ_COMPANION_SEND")) == u"1") s.dryRun = false;
    if (env.value(QStringLiteral("ZQ_COMPANION_DRY")) == u"1") s.dryRun = true;
    s.nightShiftNow = env.value(QStringLiteral("ZQ_NIGHT_SHIFT_NOW")) == u"1";
    return s;
}

void DesktopCompanion::call(const std::function<void()> &fn, const char *what) {
    if (!fn) return;
    try {
        fn();
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[companion] %1 failed: ").arg(QLatin1String(what)) +
                                  QString::fromUtf8(e.what());
    }
}

void DesktopCompanion::start(const QProcessEnvironment &env) {
    if (std::exchange(_started, true)) return;
    _switches = readSwitches(env);
    platform::Clock &clock = platform::Clock::current();
    // The forced night shift runs whatever the switch and the lease say.
    if (_switches.nightShiftNow)
        _night = clock.singleShot(NightShiftDelay, [this] { call(runNightShift, "night shift"); });
    if (!_switches.enabled) {
        qDebug().noquote() << "[companion] disabled — not claiming the lease; the server keeps this user";
        return;
    }
    call(claimLease, "lease claim");
    _lease = clock.periodic(LeaseRenewal, [this] { call(claimLease, "lease renewal"); });
    _tick = clock.periodic(TickInterval, [this] { call(tick, "tick"); });
}

} // namespace qh
