/*
 * Turns the health service's profile into label and value rows for QML, and runs refreshes and the
 * authorization request. The constructor takes the cached profile first, so there can be numbers
 * before any request finishes, and then refreshes if the service is connected. Both coroutines
 * replace _profile only when a new one arrived, so a refresh without a result keeps the old
 * numbers. Connection and availability are not stored here but asked of the service on each read.
 */
#include "features/settings/health_controller.h"

#include <QPointer>
#include <QVariantMap>
#include <cmath>
#include "platform/async/fire_and_forget.h"
#include "services/health/health_service.h"
#include "kit/controls/custom_toast.h"

namespace qh {

namespace {

// Only an absent reading counts as missing. A measured 0 becomes "0 bpm" with missing false, while
// no reading becomes the dash with missing true.
QVariantMap healthRow(const QString &label, const std::optional<double> &value, const QString &unit) {
    return {{QStringLiteral("label"), label},
            {QStringLiteral("value"), HealthController::formatValue(value, unit)},
            {QStringLiteral("missing"), !value.has_value()}};
}

// Turns a fraction into a percentage, 0.85 into 85. An absent value stays absent, so the row shows
// the dash and not "0 %".
std::optional<double> healthPercent(const std::optional<double> &v) {
    if (!v) return std::nullopt;
    return *v * 100.0;
}

} // namespace

HealthController::HealthController(QObject *parent) : QObject(parent) {
    _profile = HealthService::instance().cached();
    // The pointer is a parameter and not a capture: parameters are copied into the coroutine
    // frame, whereas captures live in the lambda object, which is gone once this statement ends.
    platform::fireAndForget([](QPointer<HealthController> self) -> QCoro::Task<> {
        QCoro::Task<bool> asking = HealthService::instance().isAvailable();
        // The answer itself is dropped. What counts is that isConnected() is read only after this
        // call has finished.
        co_await std::move(asking);
        if (self && HealthService::instance().isConnected()) self->reload(false);
    }(QPointer(this)), QStringLiteral("[health] init"));
}

QString HealthController::formatValue(const std::optional<double> &value, const QString &unit) {
    if (!value) return Missing;
    const double v = *value;
    // The test for a whole number comes before rounding: 62 gives "62" and 7.46 gives "7.5", but
    // 61.98 gives "62.0".
    const QString number = v == std::trunc(v) ? QString::number(v, 'f', 0) : QString::number(v, 'f', 1);
    return unit.isEmpty() ? number : number + u' ' + unit;
}

bool HealthController::connected() const { return HealthService::instance().isConnected(); }
bool HealthController::available() const { return HealthService::instance().hasStore(); }

QString HealthController::notConnectedTitle() const {
    return available() ? QStringLiteral("Apple Health isn't connected") : Unavailable;
}

QString HealthController::notConnectedText() const {
    return available() ? QStringLiteral("Connect to let your guide understand your inner state.") : QString();
}

QString HealthController::baselineTitle() const {
    // Without a profile the title falls back to 14 days.
    return QStringLiteral("Baseline · last %1 days").arg(_profile ? _profile->baseline.windowDays : 14);
}

QVariantList HealthController::baselineRows() const {
    // No profile gives an empty list; a profile that lacks single readings still gives all six
    // rows, with dashes in the gaps.
    if (!_profile) return {};
    const HealthBaseline &b = _profile->baseline;
    return {healthRow(QStringLiteral("Resting heart rate"), b.restingHr, QStringLiteral("bpm")),
            healthRow(QStringLiteral("HRV (SDNN)"), b.hrvSdnn, QStringLiteral("ms")),
            healthRow(QStringLiteral("Respiratory rate"), b.respRate, QStringLiteral("/min")),
            healthRow(QStringLiteral("Sleep"), b.sleepHours, QStringLiteral("h/night")),
            healthRow(QStringLiteral("Sleep quality"), healthPercent(b.sleepQuality), QStringLiteral("%")),
            healthRow(QStringLiteral("Mindful minutes"), b.weeklyMindfulMin, QStringLiteral("/week"))};
}

QVariantList HealthController::recentRows() const {
    if (!_profile) return {};
    const HealthSnapshot &s = _profile->recent;
    QVariantList rows{healthRow(QStringLiteral("Resting heart rate"), s.restingHr, QStringLiteral("bpm")),
                      healthRow(QStringLiteral("HRV (SDNN)"), s.hrvSdnn, QStringLiteral("ms")),
                      healthRow(QStringLiteral("Last sleep"), s.lastSleepHours, QStringLiteral("h")),
                      healthRow(QStringLiteral("Sleep quality"), healthPercent(s.lastSleepQuality), QStringLiteral("%")),
                      healthRow(QStringLiteral("Steps today"), s.steps, QString()),
                      healthRow(QStringLiteral("Active energy"), s.activeKcal, QStringLiteral("kcal")),
                      healthRow(QStringLiteral("Exercise"), s.exerciseMin, QStringLiteral("min"))};
    // The row appears only when a workout type is known, and the type travels inside the unit: 30
    // minutes of "Run" reads "30 min · Run". If the minutes are absent, formatValue drops the unit
    // and the type with it.
    if (s.lastWorkoutType) rows << healthRow(QStringLiteral("Last workout"), s.lastWorkoutMin, QStringLiteral("min · ") + *s.lastWorkoutType);
    return rows;
}

// Unlike the reloads, this takes an empty profile too, which clears the page's rows.
void HealthController::setProfile(std::optional<HealthProfile> profile) {
    _profile = std::move(profile);
    emit changed();
}

void HealthController::reload(bool force) { platform::fireAndForget(_reload(force), QStringLiteral("[health] reload")); }

void HealthController::connect() {
    platform::fireAndForget([](QPointer<HealthController> self) -> QCoro::Task<> {
        QCoro::Task<HealthPermission> asking = self->_connect();
        const HealthPermission answer = co_await std::move(asking);
        // _connect() returns its answer even when the controller died meanwhile, so the pointer
        // must be checked again before emitting.
        if (!self) co_return;
        if (answer == HealthPermission::unavailable)
            showBottomSnackbar(Unavailable, QStringLiteral("Unavailable"));
        emit self->connectAnswered(answer == HealthPermission::granted  ? QStringLiteral("granted")
                                   : answer == HealthPermission::denied ? QStringLiteral("denied")
                                                                        : QStringLiteral("unavailable"));
    }(QPointer(this)), QStringLiteral("[health] connect"));
}

QCoro::Task<> HealthController::_reload(bool force) {
    QPointer self(this);
    _loading = true;
    emit changed();
    QCoro::Task<std::optional<HealthProfile>> refreshing = HealthService::instance().refresh(force);
    std::optional<HealthProfile> profile = co_await std::move(refreshing);
    if (!self) co_return;
    // An empty result means nothing new to show, so the present profile stays.
    if (profile) _profile = std::move(profile);
    _loading = false;
    emit changed();
}

QCoro::Task<HealthPermission> HealthController::_connect() {
    QPointer self(this);
    _loading = true;
    emit changed();
    QCoro::Task<HealthPermission> asking = HealthService::instance().requestAuthorization();
    const HealthPermission answer = co_await std::move(asking);
    // A denied request still leads to a forced refresh, just like a granted one; only an
    // unavailable store skips it.
    if (answer != HealthPermission::unavailable) {
        QCoro::Task<std::optional<HealthProfile>> refreshing = HealthService::instance().refresh(true);
        std::optional<HealthProfile> profile = co_await std::move(refreshing);
        if (self && profile) _profile = std::move(profile);
    }
    // There is no early return here, because the caller is still owed the answer. Instead each use
    // of a member after an await is guarded by self.
    if (self) {
        _loading = false;
        emit changed();
    }
    co_return answer;
}

} // namespace qh
