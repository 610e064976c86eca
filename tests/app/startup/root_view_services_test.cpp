#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QQuickWindow>

#include "app/companion_link/background_service.h"
#include "services/activity/context_signals_service.h"
#include "services/life_track/life_track_service.h"
#include "platform/prefs/kv_box.h"
#include "services/desktop/desktop_autostart_service.h"
#include "services/companion/desktop_companion.h"
#include "kit/player/desktop_media_session.h"
#include "kit/voice/desktop_voice_service.h"
#include "services/loops/loop_scheduler.h"
#include "app/root_view.h"
#include "app/screen_scaler.h"
#include "services/activity/user_activity_service.h"
#include "services/device/files/user_path.h"
#include "kit/core/zq_window_metrics.h"
#include "message_capture.h"
#include "qml_harness.h"
#include <QQmlComponent>
#include "platform/channels/messenger.h"
#include "platform/channels/method_channel.h"
#include "platform/prefs/prefs.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/theme/app_theme_service.h"
#include "startup_fixture.h"

using namespace qh;
using namespace qh::test;
using platform::channels::MethodChannel;
using platform::channels::MethodResult;
using platform::cloud::CloudMap;
using namespace std::chrono_literals;

namespace {

bool logged(const MessageCapture &capture, const QString &text) {
    return capture.texts().contains(text);
}

int countStartingWith(const MessageCapture &capture, const QString &prefix) {
    int n = 0;
    for (const QString &t : capture.texts()) n += t.startsWith(prefix);
    return n;
}

class RootViewServicesTest : public StartupFixture {
protected:
    RootViewServicesTest() {
        cloud();
        root.initializeNotifications = [] { return noop(); };
        root.initializeAppCheck = [] { return noop(); };
        root.initializeAttribution = [] { return noop(); };
    }
    static QCoro::Task<> noop() { co_return; }
    // The channels the executable would answer, on a messenger of this test's own.
    platform::channels::Messenger messenger;
    RootView root;
};

TEST_F(RootViewServicesTest, FirstStateStartsRunInOrderAndAFailingStartLetsTheOthersGoOn) {
    QStringList ran;
    for (RootView::Start &s : root.firstStateStarts()) {
        std::function<void()> work = s.work;
        const QString name = s.name;
        s.work = [&ran, name, work] {
            ran << name;
            if (name == u"UserActivityService.trackAppOpened") throw std::runtime_error("usage store offline");
            work();
        };
    }
    MessageCapture capture;
    test::StdoutCapture printed;
    QGuiApplication::setQuitOnLastWindowClosed(false);
    root.start();
    drainEvents();
    const QStringList expected{"ContextSignalsService.init",       "LifeTrackService.start",
                               "DeviceTimezoneReporter.start",     "ChangesSetAsideNotice.start",
                               "systemBarStyle",
                               "UserActivityService.trackAppOpened", "initMediaSession",
                               "UserPath.value",                   "DesktopTrayService.init",
                               "DesktopMediaSession.initialize",   "DesktopNotificationService.initialize",
                               "DesktopAutostartService.initialize", "DesktopVoiceService.start",
                               "LoopScheduler.start",              "DesktopCompanion.start"};
    EXPECT_EQ(ran, expected);
    EXPECT_TRUE(logged(capture, "[MAIN] UserActivityService.trackAppOpened failed: usage store offline"))
        << capture.texts().join('\n').toStdString();
    // The starts after the failing one really ran.
    EXPECT_TRUE(LoopScheduler::instance().isStarted());
    EXPECT_TRUE(DesktopVoiceService::instance().isStarted());
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed()) << "with no tray icon, closing the window quits";
    // No executable answers the channels here: both take their failure paths.
    EXPECT_EQ(countStartingWith(capture, "[autostart] setup failed (non-fatal): "), 1);
    EXPECT_TRUE(printed.finish().contains("[now-playing] runner has no media session channel — media keys unavailable\n"));
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

TEST_F(RootViewServicesTest, UserActivityAppendsToTheDayDocumentOnlyWhenSignedIn) {
    runTask(UserActivityService::track("app_opened"));
    EXPECT_FALSE(admin().read("users/u1/usage/" + UserActivityService::dayKey()).has_value());

    signIn("u1");
    runTask(UserActivityService::track("app_opened"));
    runTask(UserActivityService::track("app_backgrounded"));
    const QString day = QDateTime::currentDateTime().date().toString(Qt::ISODate);
    const auto doc = admin().read("users/u1/usage/" + day);
    ASSERT_TRUE(doc.has_value()) << day.toStdString();
    const auto activities = doc->value("activities").toArray();
    ASSERT_EQ(activities.size(), 2u);
    EXPECT_EQ(activities[0].toMap().value("action").toString(), "app_opened");
    EXPECT_EQ(activities[1].toMap().value("action").toString(), "app_backgrounded");
    EXPECT_TRUE(platform::text::parseIso(activities[1].toMap().value("timestamp").toString()).has_value());
    EXPECT_TRUE(doc->contains("last_updated"));
}

TEST_F(RootViewServicesTest, LifecycleReactionsReachActivityContextSignalsAndTheBarStyle) {
    signIn("u1");
    QList<Json> sent;
    ContextSignalsService::instance().send = [&sent](Json event) -> QCoro::Task<> {
        sent << event;
        co_return;
    };
    runTask(AppThemeService::fromRegistry().setBrightnessMode(AppBrightnessMode::dark));
    root.didChangeAppLifecycleState(AppLifecycleState::Resumed);
    root.didChangeAppLifecycleState(AppLifecycleState::Paused);
    root.didChangeAppLifecycleState(AppLifecycleState::Inactive);
    ASSERT_TRUE(waitUntil([&] {
        auto doc = admin().read("users/u1/usage/" + UserActivityService::dayKey());
        return doc && doc->value("activities").toArray().size() == 2;
    }));
    const auto activities = admin().read("users/u1/usage/" + UserActivityService::dayKey())->value("activities").toArray();
    QStringList actions;
    for (const auto &a : activities) actions << a.toMap().value("action").toString();
    EXPECT_EQ(actions, (QStringList{"app_resumed", "app_backgrounded"}));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0]["type"], "app_open");
    EXPECT_EQ(sent[1]["type"], "app_background");
    EXPECT_EQ(root.systemBarStyle().systemNavigationBarColor, QColor(Qt::black));
    EXPECT_EQ(root.systemBarStyle().statusBarIconBrightness, Brightness::light);

    runTask(AppThemeService::fromRegistry().setBrightnessMode(AppBrightnessMode::light));
    root.didChangeAppLifecycleState(AppLifecycleState::Resumed);
    EXPECT_EQ(root.systemBarStyle().systemNavigationBarColor, QColor::fromRgba(0xFFF5F5F7));
    EXPECT_EQ(root.systemBarStyle().statusBarIconBrightness, Brightness::dark);
}

TEST_F(RootViewServicesTest, ContextSignalsOpenAtMostOnceAMinuteAndKnowTheFirstOpenOfTheDay) {
    signIn("u1");
    platform::ScopedManualClock clock;
    ContextSignalsService &context = ContextSignalsService::instance();
    QList<Json> sent;
    context.send = [&sent](Json event) -> QCoro::Task<> {
        sent << event;
        co_return;
    };
    auto settle = [] {
        for (int i = 0; i < 20; ++i) drainEvents();
    };
    context.init();
    context.init();
    context.onAppResumed();
    settle();
    ASSERT_EQ(sent.size(), 1) << "init runs once and a resume within the minute sends nothing";
    const QString device = sent[0].value("device_id", std::string()).c_str();
    EXPECT_TRUE(device.startsWith("linux-")) << device.toStdString();
    EXPECT_EQ(sent[0], (Json{{"type", "app_open"}, {"first_of_day", true}, {"device_id", device.toStdString()}}));
    EXPECT_EQ(LifeTrackService::deviceId(), device) << "made once";

    clock->advance(30s);
    context.onAppResumed();
    clock->advance(31s);
    platform::prefs::Prefs::instance().setString(ContextSignalsService::LocationKey, "52.52,13.40");
    context.onAppResumed();
    settle();
    ASSERT_EQ(sent.size(), 2) << "30 s after the first: skipped; 61 s: sent";
    EXPECT_EQ(sent[1]["first_of_day"], false);
    EXPECT_EQ(sent[1]["latitude"], 52.52);
    EXPECT_EQ(sent[1]["longitude"], 13.4);

    // A position that is not two numbers: that resume posts nothing, the day is still kept.
    platform::prefs::Prefs::instance().setString(ContextSignalsService::LocationKey, "here,there");
    clock->advance(61s);
    context.onAppResumed();
    platform::prefs::Prefs::instance().setString(ContextSignalsService::LocationKey, "no comma");
    clock->advance(61s);
    context.onAppResumed();
    settle();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_FALSE(sent[2].contains("latitude"));

    runTask(cloud().auth().signOut());
    context.onAppBackgrounded();
    clock->advance(61s);
    context.onAppResumed();
    settle();
    EXPECT_EQ(sent.size(), 3) << "nobody signed in";
}

TEST_F(RootViewServicesTest, TheHealthAskIsMadeOnceAndEndsAtOnceOnThisComputer) {
    platform::prefs::Prefs &prefs = platform::prefs::Prefs::instance();
    EXPECT_FALSE(runTask(ContextSignalsService::requestHealth()));
    EXPECT_EQ(prefs.getBool(ContextSignalsService::HealthAskedKey), true);
    platform::prefs::KvBox::instance().setBool("health_connected", true);
    EXPECT_TRUE(runTask(ContextSignalsService::requestHealth()));
    ContextSignalsService::noteMotionAskHandled();
    EXPECT_EQ(prefs.getBool(ContextSignalsService::MotionAskedKey), true);
    EXPECT_FALSE(ContextSignalsService::isActivityRecognitionEnabled());
}

TEST_F(RootViewServicesTest, ContextSignalsPostToTheProductServer) {
    server.on("POST", "/api/v1/context-signals/event").replyJson(200, Json{{"ok", true}});
    signIn("u1");
    ContextSignalsService::instance().onAppBackgrounded();
    const auto request = server.waitForRequest("POST", "/api/v1/context-signals/event");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->json()["type"], "app_background");
    EXPECT_TRUE(request->json().contains("device_id"));
}

TEST_F(RootViewServicesTest, AutostartFollowsThePreference) {
    struct Case {
        const char *label;
        std::optional<bool> pref;
        bool registered;
        std::optional<bool> expectedSet;
        bool logsRegistered;
    };
    const Case cases[] = {
        {"absent means on", std::nullopt, false, true, true},
        {"turned off", false, true, false, false},
        {"already matching", true, true, std::nullopt, false},
    };
    for (const Case &c : cases) {
        bool registered = c.registered;
        std::optional<bool> set;
        MethodChannel(DesktopAutostartService::ChannelName, messenger)
            .setMethodCallHandler([&](const QString &method, const QVariant &args, MethodResult result) {
                if (method == u"launchAtStartupIsEnabled") return result.success(registered);
                set = args.toMap().value("setEnabledValue").toBool();
                registered = *set;
                result.success();
            });
        platform::prefs::Prefs &prefs = platform::prefs::Prefs::instance();
        if (c.pref) prefs.setBool(DesktopAutostartService::PrefKey, *c.pref);
        else prefs.remove(DesktopAutostartService::PrefKey);
        MessageCapture capture;
        runTask(DesktopAutostartService::instance().sync());
        EXPECT_EQ(set, c.expectedSet) << c.label;
        EXPECT_EQ(logged(capture, "[autostart] registered — now listed in OS startup apps"), c.logsRegistered) << c.label;
    }
    MethodChannel(DesktopAutostartService::ChannelName, messenger)
        .setMethodCallHandler([](const QString &, const QVariant &, MethodResult result) {
            result.error("login_item", "cannot write the autostart entry");
        });
    MessageCapture capture;
    runTask(DesktopAutostartService::instance().sync());
    EXPECT_EQ(countStartingWith(capture, "[autostart] setup failed (non-fatal): "), 1);
}

TEST_F(RootViewServicesTest, MediaSessionAsksTheExecutableOnceAndStaysOffWhenDeclined) {
    for (bool accepts : {false, true}) {
        int calls = 0;
        MethodChannel("quarnhold/media_session", messenger)
            .setMethodCallHandler([&](const QString &method, const QVariant &, MethodResult result) {
                calls += method == u"enable";
                result.success(accepts);
            });
        platform::Registry::instance().remove<DesktopMediaSession>({}, true);
        test::StdoutCapture printed;
        DesktopMediaSession::instance().initialize();
        DesktopMediaSession::instance().initialize();
        ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
        drainEvents();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(DesktopMediaSession::instance().isEnabled(), accepts);
        const QString out = printed.finish();
        EXPECT_EQ(out.contains("[now-playing] runner declined to enable (media keys unavailable)\n"), !accepts) << out.toStdString();
        EXPECT_EQ(out.contains("[now-playing] media session ready\n"), accepts) << out.toStdString();
    }
}

TEST_F(RootViewServicesTest, VoiceReportsEachHotKeyItCannotRegisterOnce) {
    DesktopVoiceService &voice = DesktopVoiceService::instance();
    voice.removeHotKeys = [] {};
    voice.registerHotKey = [](const QString &, unsigned keysym, unsigned, std::function<void()>) -> QString {
        if (keysym == 'm') return {};  // push-to-talk
        throw std::runtime_error("taken by another app");
    };
    MessageCapture capture;
    voice.start();
    voice.start();
    EXPECT_EQ(countStartingWith(capture, "[voice] push-to-talk unavailable: "), 0);
    EXPECT_EQ(capture.texts().filter("[voice] agent hotkey unavailable: taken by another app").size(), 1);
}

TEST_F(RootViewServicesTest, LoopSweepsEveryThirtySecondsAndSurvivesAFailingSweep) {
    platform::ScopedManualClock clock;
    LoopScheduler &loops = LoopScheduler::instance();
    int sweeps = 0;
    loops.sweepForTesting = [&] {
        if (++sweeps == 1) throw std::runtime_error("loop documents unreadable");
    };
    MessageCapture capture;
    loops.start();
    loops.start();
    clock->advance(29s);
    EXPECT_EQ(sweeps, 0);
    clock->advance(1s);
    EXPECT_EQ(sweeps, 1);
    clock->advance(60s);
    EXPECT_EQ(sweeps, 3) << "one timer, still running after the failure";
    EXPECT_TRUE(logged(capture, "[loops] sweep failed: loop documents unreadable"));
}

TEST(DesktopCompanionSwitches, ReadFromTheEnvironment) {
    struct Case {
        QStringList vars;
        bool enabled, dry, nightNow;
    };
    const Case cases[] = {
        {{}, true, false, false},
        {{"ZQ_COMPANION=0"}, false, false, false},
        {{"ZQ_COMPANION=yes"}, true, false, false},
        {{"ZQ_COMPANION_DRY=1"}, true, true, false},
        {{"ZQ_COMPANION_SEND=1", "ZQ_COMPANION_DRY=1"}, true, true, false},
        {{"ZQ_COMPANION_SEND=1"}, true, false, false},
        {{"ZQ_NIGHT_SHIFT_NOW=1", "ZQ_COMPANION=0"}, false, false, true},
    };
    for (const Case &c : cases) {
        QProcessEnvironment env;
        for (const QString &v : c.vars) env.insert(v.section('=', 0, 0), v.section('=', 1));
        const auto s = DesktopCompanion::readSwitches(env);
        const std::string label = c.vars.join(' ').toStdString();
        EXPECT_EQ(s.enabled, c.enabled) << label;
        EXPECT_EQ(s.dryRun, c.dry) << label;
        EXPECT_EQ(s.nightShiftNow, c.nightNow) << label;
    }
}

TEST_F(RootViewServicesTest, CompanionClaimsRenewsAndTicksOnlyWhenOn) {
    platform::ScopedManualClock clock;
    {
        DesktopCompanion off;
        int claims = 0, nights = 0;
        off.claimLease = [&] { ++claims; };
        off.runNightShift = [&](bool force) {
            ++nights;
            EXPECT_TRUE(force) << "the start's run is the forced one";
        };
        QProcessEnvironment env;
        env.insert("ZQ_COMPANION", "0");
        env.insert("ZQ_NIGHT_SHIFT_NOW", "1");
        MessageCapture capture;
        off.start(env);
        clock->advance(301s);
        EXPECT_EQ(claims, 0);
        EXPECT_EQ(nights, 1) << "the forced night shift runs even when the companion is off";
        EXPECT_TRUE(logged(capture, "[companion] disabled — not claiming the lease; the server keeps this user"));
    }
    DesktopCompanion on;
    int claims = 0, ticks = 0;
    on.claimLease = [&] { ++claims; };
    on.tick = [&] { ++ticks; };
    on.start(QProcessEnvironment());
    on.start(QProcessEnvironment());
    EXPECT_EQ(claims, 1);
    clock->advance(300s);
    EXPECT_EQ(claims, 2);
    EXPECT_EQ(ticks, 5);
}

TEST_F(RootViewServicesTest, TheUserPathResolvesOnceAndIsShared) {
    const QByteArray path = qgetenv("PATH");
    const QString first = runTask(UserPath::value());
    EXPECT_FALSE(first.isEmpty());
    qputenv("PATH", QByteArray("/nonexistent-elsewhere/bin"));
    EXPECT_EQ(runTask(UserPath::value()), first) << "later calls answer the first resolution";
    qputenv("PATH", path);
}

TEST(ScreenScaler, FollowsTheWindowAndPinsADegenerateSize) {
    ScreenScaler scaler(nullptr);
    struct Step {
        QSizeF raw;
        bool rebuilt;
        QSizeF screen;
        bool pinned;
    };
    const Step steps[] = {
        {{1280, 820}, true, {1280, 820}, false},
        {{1280, 820}, false, {1280, 820}, false},  // unchanged: no rebuild
        {{1280, 20}, false, {1280, 820}, true},    // degenerate: the last good metrics, pinned
        {{1280, 820}, false, {1280, 820}, false},  // back: unpinned
        {{1000, 700}, true, {1000, 700}, false},
    };
    for (const Step &s : steps) {
        const std::string label = QStringLiteral("%1x%2").arg(s.raw.width()).arg(s.raw.height()).toStdString();
        EXPECT_EQ(scaler.setWindowSize(s.raw), s.rebuilt) << label;
        EXPECT_EQ(scaler.screenSize(), s.screen) << label;
        EXPECT_EQ(scaler.isPinned(), s.pinned) << label;
        // The design size is the window size on the desktop: a unit is a logical pixel.
        EXPECT_EQ(scaler.designSize(), s.screen) << label;
        EXPECT_DOUBLE_EQ(scaler.scaleWidth(), 1) << label;
        EXPECT_DOUBLE_EQ(scaler.scaleHeight(), 1) << label;
        EXPECT_DOUBLE_EQ(scaler.scaleText(), 1) << label;
    }
    ScreenScaler tiny(nullptr);
    EXPECT_TRUE(tiny.setWindowSize({10, 10}));
    EXPECT_EQ(tiny.screenSize(), QSizeF(1000, 700)) << "a first degenerate size takes the last good one";
    EXPECT_TRUE(tiny.isPinned());
}

TEST_F(RootViewServicesTest, TheWindowFeedsTheScalerAndThePlatformThemeFollowsBrightness) {
    const QPalette original = QGuiApplication::palette();
    AppThemeService &theme = AppThemeService::fromRegistry();
    runTask(theme.setBrightnessMode(AppBrightnessMode::light));
    QQuickWindow window;
    window.resize(1100, 760);
    root.attachWindow(&window);
    EXPECT_EQ(ScreenScaler::instance().screenSize(), QSizeF(1100, 760));
    EXPECT_GT(QGuiApplication::palette().color(QPalette::Window).lightness(), 200);
    window.resize(900, 640);
    ASSERT_TRUE(waitUntil([&] { return ScreenScaler::instance().screenSize() == QSizeF(900, 640); }));
    runTask(theme.setBrightnessMode(AppBrightnessMode::dark));
    const QPalette dark = QGuiApplication::palette();
    EXPECT_LT(dark.color(QPalette::Window).lightness(), 60);
    EXPECT_GT(dark.color(QPalette::WindowText).lightness(), 200);
    QGuiApplication::setPalette(original);
}

} // namespace

namespace {

TEST_F(RootViewServicesTest, AResumeRestartsTheBackgroundLinkOnlyForAStoredDevice) {
    struct Case {
        const char *label;
        std::optional<QString> id, name;
        bool restarted;
    };
    const Case cases[] = {
        {"no stored device", std::nullopt, std::nullopt, false},
        {"empty id", QString(), QStringLiteral("Pendant"), false},
        {"no name", QStringLiteral("AA:BB"), std::nullopt, false},
        {"stored device", QStringLiteral("AA:BB"), QStringLiteral("Pendant"), true},
    };
    for (const Case &c : cases) {
        platform::ScopedManualClock clock;
        qh::test::MessageCapture capture;
        platform::prefs::Prefs &prefs = platform::prefs::Prefs::instance();
        for (const char *key : {"bg_device_id", "bg_device_name", "bg_service_state"}) prefs.remove(key);
        if (c.id) prefs.setString("bg_device_id", *c.id);
        if (c.name) prefs.setString("bg_device_name", *c.name);
        root.didChangeAppLifecycleState(AppLifecycleState::Resumed);
        drainEvents();
        clock->advance(1s);
        drainEvents();
        // The restart stops the service first, which records its state; the start itself takes
        // its failure path here (no notifications on the desktop), which is logged.
        EXPECT_EQ(prefs.getString("bg_service_state").has_value(), c.restarted) << c.label;
        const QStringList logged = capture.texts().filter(QStringLiteral("Error restarting background service: "));
        EXPECT_EQ(logged.size(), c.restarted ? 1 : 0) << c.label;
        if (!logged.isEmpty()) EXPECT_GT(logged.first().size(), QStringLiteral("Error restarting background service: ").size()) << c.label;
        runTask(BackgroundService::stopService());
    }
}

} // namespace

namespace {

TEST(ScreenScaler, QmlReadsTheRegistrysScaler) {
    ScreenScaler::instance().setWindowSize({1200, 800});
    qh::test::QmlHarness h;
    QQmlComponent component(&h.engine());
    component.setData("import QtQuick\nimport Quarnhold\nQtObject { property real side: 58 * ScreenScaler.scaleWidth; "
                      "property real width: ScreenScaler.screenSize.width }",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    EXPECT_DOUBLE_EQ(object->property("side").toDouble(), 58);
    EXPECT_DOUBLE_EQ(object->property("width").toDouble(), 1200);
}

} // namespace
