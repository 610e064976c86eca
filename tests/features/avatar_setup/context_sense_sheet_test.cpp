/*
 * Tests the health switch of the context sense sheet with a scripted health service in place of
 * the platform's. A test sets what the service reports, runs the sheet's load, toggle or install
 * task, and compares the switch, the busy flag and the snackbar with the number of calls the
 * service counted. Nothing is on until a load has finished, so most steps follow a _load(). One
 * test uses the real service instead and shows what this computer offers.
 */
#include <gtest/gtest.h>

#include "features/avatar_setup/context_sense_sheet_state.h"
#include "platform/async/result_slot.h"
#include "platform/prefs/kv_box.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/health/health_service.h"
#include "temp_home.h"

using namespace qh;
using namespace qh::test;
using SenseSheet = ContextSenseSheetState;

namespace {

// A health service the test scripts: what it reports and what it was asked.
struct ScriptedHealth {
    // These are read at the moment of each call, so a test can alter them between two calls on a
    // sheet that is already open.
    bool connected = false, available = true, install = false;
    HealthPermission permission = HealthPermission::granted;
    bool failDisconnect = false;
    int refreshes = 0, disconnects = 0, authorizations = 0, installs = 0;
    // An answer to requestAuthorization that the test releases.
    std::shared_ptr<platform::ResultSlot<HealthPermission>> held;

    // The returned functions hold a pointer to this object, not copies of its fields, so it must
    // outlive each sheet that was given them. In the fixture it is a member and the sheets are
    // locals, which keeps that order.
    SenseSheet::Health access() {
        SenseSheet::Health h;
        h.isConnected = [this] { return connected; };
        h.isAvailable = [this]() -> QCoro::Task<bool> { co_return available; };
        h.needsInstall = [this]() -> QCoro::Task<bool> { co_return install; };
        h.requestAuthorization = [this]() -> QCoro::Task<HealthPermission> {
            ++authorizations;
            // With a slot set, the call stays suspended until the test puts a value in, and that
            // value is the answer; permission is then not consulted. This keeps a toggle in flight
            // for as long as needed.
            if (held) co_return co_await held->take();
            co_return permission;
        };
        h.disconnect = [this]() -> QCoro::Task<> {
            ++disconnects;
            // Thrown after the count went up, so disconnects counts attempts and not successes.
            // The exception reaches whoever awaits the task.
            if (failDisconnect) throw std::runtime_error("store gone");
            co_return;
        };
        h.refresh = [this] { ++refreshes; };
        h.install = [this]() -> QCoro::Task<> {
            ++installs;
            // A finished install no longer asks for one, but available is left alone: the test
            // decides when the service can be reached.
            install = false;
            co_return;
        };
        return h;
    }
};

class ContextSenseTest : public ::testing::Test {
protected:
    // Time moves when a test advances it, so the wait after an install can be checked without real
    // delay.
    platform::ScopedManualClock clock;
    platform::Registry registry;
    platform::Navigator nav{registry};
    ScriptedHealth health;
    ContextSenseTest() { platform::Navigator::setInstance(&nav); }
    ~ContextSenseTest() override { platform::Navigator::setInstance(nullptr); }
    QString snack() { return nav.snackbar().showing() ? nav.snackbar().current().text : QString(); }
};

// Uses the real service, so the stored "connected" flag alone must not turn the switch on where
// health data is unavailable.
TEST(ContextSenseOnThisComputer, UnavailableAndOffEvenWhenTheStoredFlagIsOn) {
    auto &box = platform::prefs::KvBox::instance();
    box.setBool(QString::fromLatin1(HealthService::ConnectedKey), true);
    SenseSheet sheet(SenseSheet::Health::service(), nullptr);
    runTask(sheet._load());
    EXPECT_FALSE(sheet.available());
    EXPECT_FALSE(sheet.switchValue());
    EXPECT_FALSE(sheet.needsInstall());
    EXPECT_EQ(sheet.subtitle(), "Health data isn't available on this device.");
    // The box is one shared instance for the process; a flag left behind would leak into later
    // tests.
    box.remove(QString::fromLatin1(HealthService::ConnectedKey));
}

TEST_F(ContextSenseTest, ASwitchOpensOnWhenConnectedAndAvailable) {
    // The switch needs both conditions: connected but unavailable is off, and so is available but
    // not connected.
    struct Case {
        bool connected, available, on;
    } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
    for (const Case &c : cases) {
        health.connected = c.connected;
        health.available = c.available;
        SenseSheet sheet(health.access(), nullptr);
        EXPECT_FALSE(sheet.switchValue()) << "off until loaded";
        runTask(sheet._load());
        EXPECT_EQ(sheet.switchValue(), c.on) << c.connected << c.available;
        EXPECT_EQ(sheet.available(), c.available);
    }
}

TEST_F(ContextSenseTest, TurningOnAsksAndRefreshesOnceAndARefusalSaysSo) {
    SenseSheet sheet(health.access(), nullptr);
    runTask(sheet._load());
    runTask(sheet._toggleHealth(true));
    EXPECT_TRUE(sheet.switchValue());
    EXPECT_EQ(health.refreshes, 1);
    EXPECT_FALSE(sheet.busy());

    // Turning off calls disconnect and does not refresh, and the refusal below does not either, so
    // the refresh count is still 1 at the end.
    runTask(sheet._toggleHealth(false));
    EXPECT_FALSE(sheet.switchValue());
    EXPECT_EQ(health.disconnects, 1);

    health.permission = HealthPermission::denied;
    runTask(sheet._toggleHealth(true));
    EXPECT_FALSE(sheet.switchValue());
    EXPECT_EQ(snack(), "Health needs access in the Health app.");
    EXPECT_EQ(health.refreshes, 1);
}

TEST_F(ContextSenseTest, ASecondChangeDuringTheFirstIsIgnoredAndAFailureKeepsTheSwitch) {
    SenseSheet sheet(health.access(), nullptr);
    runTask(sheet._load());
    health.held = std::make_shared<platform::ResultSlot<HealthPermission>>();
    auto first = sheet._toggleHealth(true);
    bool done = false;
    // The lambda is a coroutine that uses its captures after it has been suspended, and those live
    // in the lambda object. It therefore needs a name that lasts until done is set; a temporary
    // called on the spot would be gone by then.
    const auto wait = [&]() -> QCoro::Task<> {
        co_await std::move(first);
        done = true;
    };
    auto waiting = wait();
    // Lets the toggle run up to the held authorization, so that the busy check and the second
    // toggle happen while the first is still open.
    drainEvents();
    EXPECT_TRUE(sheet.busy()) << "the row shows the spinner";
    runTask(sheet._toggleHealth(false));
    EXPECT_EQ(health.disconnects, 0) << "ignored while busy";
    health.held->setValue(HealthPermission::granted);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(sheet.switchValue());
    EXPECT_FALSE(sheet.busy());

    health.held.reset();
    // The switch is on at this point and turning it off throws. It must stay on, since the
    // connection was not ended, and no message appears.
    health.failDisconnect = true;
    runTask(sheet._toggleHealth(false));
    EXPECT_TRUE(sheet.switchValue()) << "a failed call keeps what the switch showed";
    EXPECT_FALSE(sheet.busy());
    EXPECT_EQ(snack(), "");
}

TEST_F(ContextSenseTest, AnInstallWaitsThenLoadsAgain) {
    health.available = false;
    health.install = true;
    SenseSheet sheet(health.access(), nullptr);
    runTask(sheet._load());
    EXPECT_TRUE(sheet.needsInstall());
    auto installing = sheet._installHealthConnect();
    bool done = false;
    const auto wait = [&]() -> QCoro::Task<> {
        co_await std::move(installing);
        done = true;
    };
    auto waiting = wait();
    drainEvents();
    EXPECT_EQ(health.installs, 1);
    EXPECT_TRUE(sheet.needsInstall()) << "not loaded again before 400 ms";
    // Availability changes during the wait, after the install and before the second load; if the
    // sheet loaded at once, it would have read the old value.
    health.available = true;
    clock->advance(SenseSheet::InstallSettle);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(sheet.needsInstall());
    EXPECT_TRUE(sheet.available());
}

TEST_F(ContextSenseTest, AClosedSheetIsNotChanged) {
    health.connected = true;
    SenseSheet sheet(health.access(), nullptr);
    // Closed before the load runs. The service reports connected and available, which would turn
    // both checks below to true if the result were still applied.
    sheet.close();
    runTask(sheet._load());
    EXPECT_FALSE(sheet.switchValue());
    EXPECT_FALSE(sheet.available());
}

} // namespace
