/*
 * Holds the switch state of the sheet and talks to the health service through a table of
 * functions, so that every call can be replaced. load(), toggleHealth() and installHealthConnect()
 * each start a coroutine and return at once. Each coroutine collects its answers in locals, checks
 * after waiting that the object still exists and the sheet is still open, and then writes the
 * members together with a single changed().
 */
#include "features/avatar_setup/context_sense_sheet_state.h"

#include <QPointer>
#include "platform/async/fire_and_forget.h"
#include "platform/async/sleep_for.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "services/health/health_service.h"

namespace qh {

ContextSenseSheetState::Health ContextSenseSheetState::Health::service() {
    Health h;
    h.isConnected = [] { return HealthService::instance().isConnected(); };
    h.isAvailable = [] { return HealthService::instance().isAvailable(); };
    h.needsInstall = [] { return HealthService::instance().needsHealthConnectInstall(); };
    h.requestAuthorization = [] { return HealthService::instance().requestAuthorization(); };
    h.disconnect = [] { return HealthService::instance().disconnect(); };
    h.refresh = [] {
        // This coroutine takes the service as an argument and captures nothing: the closure is
        // gone once refresh() returns, while the coroutine may still be running.
        auto refreshing = [](HealthService &service) -> QCoro::Task<> { co_await service.refresh(true); };
        platform::fireAndForget(refreshing(HealthService::instance()), QStringLiteral("[context sense] refresh"));
    };
    // This computer has no health provider to install.
    h.install = []() -> QCoro::Task<> { co_return; };
    return h;
}

ContextSenseSheetState::ContextSenseSheetState(QObject *parent) : ContextSenseSheetState(Health::service(), parent) {}

ContextSenseSheetState::ContextSenseSheetState(Health health, QObject *parent) : QObject(parent), _health(std::move(health)) {}

// _available starts false, so the text for missing health data is shown until the first _load()
// has finished.
QString ContextSenseSheetState::subtitle() const {
    return _available ? QStringLiteral("Read-only sleep, steps and energy from Health Connect — so it can tell a rough night from a "
                                       "strong morning and meet you accordingly.")
                      : QStringLiteral("Health data isn't available on this device.");
}

void ContextSenseSheetState::load() { platform::fireAndForget(_load(), QStringLiteral("[context sense] load")); }

QCoro::Task<> ContextSenseSheetState::_load() {
    QPointer self(this);
    const bool connected = _health.isConnected();
    auto asking = _health.isAvailable();
    const bool available = co_await std::move(asking);
    if (!self) co_return;
    bool install = false;
    // The install question is asked only when health data is unavailable; otherwise install stays
    // false.
    if (!available) {
        auto checking = _health.needsInstall();
        install = co_await std::move(checking);
        if (!self) co_return;
    }
    if (!_shown) co_return;
    // A stored connection alone does not turn the switch on: connected true with available false
    // gives off.
    _switchValue = connected && available;
    _available = available;
    _needsInstall = install;
    emit changed();
}

void ContextSenseSheetState::toggleHealth(bool wanted) {
    platform::fireAndForget(_toggleHealth(wanted), QStringLiteral("[context sense] switch"));
}

QCoro::Task<> ContextSenseSheetState::_toggleHealth(bool wanted) {
    if (_busy) co_return;
    QPointer self(this);
    // Set before the first wait, so a second tap during the permission request or the disconnect
    // returns at once.
    _busy = true;
    emit changed();
    bool value = _switchValue;
    try {
        if (wanted) {
            auto asking = _health.requestAuthorization();
            const HealthPermission answer = co_await std::move(asking);
            if (!self) co_return;
            // Any answer other than granted turns the switch off, even if it was on before.
            if (answer == HealthPermission::granted) {
                value = true;
                _health.refresh();
            } else {
                value = false;
                if (_shown) {
                    platform::Message m;
                    m.kind = QStringLiteral("snackbar");
                    m.text = NeedsAccess;
                    m.duration = std::chrono::seconds(4);
                    platform::Navigator::instance().snackbar().show(std::move(m));
                }
            }
        } else {
            auto stopping = _health.disconnect();
            co_await std::move(stopping);
            if (!self) co_return;
            value = false;
        }
    } catch (const std::exception &) {
        // The switch keeps what it showed; the failure is not shown.
        if (!self) co_return;
        value = _switchValue;
    }
    if (!_shown) co_return;
    _switchValue = value;
    _busy = false;
    emit changed();
}

void ContextSenseSheetState::installHealthConnect() {
    platform::fireAndForget(_installHealthConnect(), QStringLiteral("[context sense] install"));
}

QCoro::Task<> ContextSenseSheetState::_installHealthConnect() {
    QPointer self(this);
    auto installing = _health.install();
    co_await std::move(installing);
    // The pause of 400 ms comes before _load() asks about availability again. InstallSettle is
    // static, so the object is not used between the two waits and one check after them is enough.
    co_await platform::sleepFor(InstallSettle);
    if (!self) co_return;
    auto loading = _load();
    co_await std::move(loading);
}

} // namespace qh
