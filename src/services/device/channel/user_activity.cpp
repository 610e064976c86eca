#include "services/device/channel/user_activity.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QEvent>
#include <QVariant>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>

#include "platform/time/clock.h"
#include "services/device/channel/x_screen_saver_idle.h"

namespace qh {

namespace {

// Notes the time of every key and pointer event the application delivers.
class OwnInputWatch final : public QObject {
public:
    OwnInputWatch() : _last(platform::now()) {}
    double idleSeconds() const { return double(platform::now().micros() - _last.micros()) / 1e6; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            _last = platform::now();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    platform::Timestamp _last;
};

OwnInputWatch *g_activityOwnInput = nullptr;
// Set once logind could not be asked; it is not asked again.
bool g_activityLogindFailed = false;

bool activityInX11Session() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

std::optional<double> activityX11IdleSeconds() {
    if (!activityInX11Session()) return std::nullopt;
    static XScreenSaverIdle reader;
    const std::optional<qint64> ms = reader.idleMs();
    return ms ? std::optional(double(*ms) / 1000.0) : std::nullopt;
}

std::optional<double> activityLogindIdleSeconds() {
    if (g_activityLogindFailed) return std::nullopt;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        g_activityLogindFailed = true;
        return std::nullopt;
    }
    QDBusInterface session(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1/session/auto"),
                           QStringLiteral("org.freedesktop.login1.Session"), bus);
    session.setTimeout(500);
    const QVariant idle = session.isValid() ? session.property("IdleHint") : QVariant();
    if (!idle.isValid()) {
        // No session of ours (a service, a container): the answer will not change.
        g_activityLogindFailed = true;
        return std::nullopt;
    }
    if (!idle.toBool()) return 0.0;
    const QVariant since = session.property("IdleSinceHintMonotonic");
    if (!since.isValid()) return std::nullopt;
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const double nowUs = double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
    return (nowUs - double(since.toULongLong())) / 1e6;
}

} // namespace

void UserActivity::watchOwnInput() {
    if (g_activityOwnInput || !QCoreApplication::instance()) return;
    g_activityOwnInput = new OwnInputWatch;
    g_activityOwnInput->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(g_activityOwnInput);
    QObject::connect(g_activityOwnInput, &QObject::destroyed, [] { g_activityOwnInput = nullptr; });
}

std::optional<double> UserActivity::ownInputIdleSeconds() {
    watchOwnInput();
    return g_activityOwnInput ? std::optional(g_activityOwnInput->idleSeconds()) : std::nullopt;
}

std::optional<int> UserActivity::wholeSeconds(std::optional<double> seconds) {
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return std::nullopt;
    return int(std::min(std::floor(*seconds), double(std::numeric_limits<int>::max())));
}

std::optional<int> UserActivity::idleSecondsFrom(const Sources &sources) {
    for (const auto *source : {&sources.x11, &sources.logind, &sources.ownInput}) {
        if (!*source) continue;
        if (const std::optional<int> s = wholeSeconds((*source)())) return s;
    }
    return std::nullopt;
}

std::optional<int> UserActivity::idleSeconds() {
    return idleSecondsFrom(Sources{activityX11IdleSeconds, activityLogindIdleSeconds, ownInputIdleSeconds});
}

std::optional<bool> UserActivity::isActive(std::optional<int> idleSeconds) {
    if (!idleSeconds) return std::nullopt;
    return *idleSeconds <= ActiveWithinSeconds;
}

std::optional<bool> UserActivity::isActive() { return isActive(idleSeconds()); }

} // namespace qh
