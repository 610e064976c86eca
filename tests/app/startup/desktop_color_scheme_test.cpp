#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QScopeGuard>
#include <QThread>

#include "app/root_view.h"
#include "kit/theme/desktop_color_scheme.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/platform_brightness.h"
#include "startup_fixture.h"

using namespace qh;
using namespace qh::test;

namespace {

// The settings portal as a desktop runs it, on the test's session bus.
class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 1;
public slots:
    Q_SCRIPTABLE QDBusVariant Read(const QString &group, const QString &key) {
        if (group != "org.freedesktop.appearance" || key != "color-scheme") return QDBusVariant(QVariant());
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }
};

TEST(DesktopColorScheme, ThePortalsValueReadsAsAPreference) {
    struct Case {
        QVariant value;
        std::optional<Brightness> preferred;
    };
    const Case cases[] = {{1u, Brightness::dark},
                          {2u, Brightness::light},
                          {0u, std::nullopt},
                          {QVariant::fromValue(QDBusVariant(1u)), Brightness::dark},
                          {QString("dark"), std::nullopt},
                          {QVariant(), std::nullopt}};
    for (const Case &c : cases) EXPECT_EQ(DesktopColorScheme::fromPortalValue(c.value), c.preferred) << c.value.toString().toStdString();
}

class DesktopColorSchemeWiring : public StartupFixture {};

// "System" brightness follows the desktop while the app runs: the root view reads the
// preference at start and hears its changes.
TEST_F(DesktopColorSchemeWiring, SystemBrightnessFollowsTheDesktop) {
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
    // A peer of its own on the bus, answering from its own thread while the app's call waits.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-portal");
    QThread thread;
    thread.start();
    FakeSettingsPortal portal;
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportScriptableContents));
    portal.moveToThread(&thread);
    const auto cleanup = qScopeGuard([&] {
        bus.unregisterService("org.freedesktop.portal.Desktop");
        bus.unregisterObject("/org/freedesktop/portal/desktop");
        QDBusConnection::disconnectFromBus("fake-portal");
        thread.quit();
        thread.wait();
        PlatformBrightness::setOverride(std::nullopt);
    });
    if (!bus.registerService("org.freedesktop.portal.Desktop")) GTEST_SKIP() << "a settings portal already runs on this bus";
    AppThemeService &look = AppThemeService::fromRegistry();
    const int was = look.brightnessModeIndex();
    look.setBrightnessModeIndex(int(AppBrightnessMode::system));
    int redraws = 0;
    QObject::connect(&look, &AppThemeService::brightnessModeChanged, &look, [&] { ++redraws; });

    RootView root;
    navigator.setRoutes({});
    root.start();
    EXPECT_EQ(look.effectiveBrightness(), Brightness::dark);

    QDBusMessage changed = QDBusMessage::createSignal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                                      "SettingChanged");
    changed << QString("org.freedesktop.appearance") << QString("color-scheme") << QVariant::fromValue(QDBusVariant(2u));
    ASSERT_TRUE(bus.send(changed));
    EXPECT_TRUE(waitUntil([&] { return look.effectiveBrightness() == Brightness::light; }));
    EXPECT_GE(redraws, 1) << "the screens were told";
    look.setBrightnessModeIndex(was);
}

} // namespace

#include "desktop_color_scheme_test.moc"
