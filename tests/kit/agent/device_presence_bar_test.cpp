/*
 * Checks the pill that shows a person's online devices and the roster that opens from it, first on
 * the bar's model alone and then on the loaded QML. Most tests feed a DevicePresence with a
 * connection flag and a roster, then read back the state, texts, colours and rows the model
 * derives from them. The tests of the data link, the server's refusal and unsent changes also put
 * a local CloudDb into AppCloud, and unset it at their end because AppCloud is shared by the whole
 * process. The two view tests work on DevicePresence::instance(), so they set its connection state
 * at the start and leave it disconnected.
 */
#include <gtest/gtest.h>
#include <QKeyEvent>
#include <QTcpServer>
#include <QTcpSocket>
#include "shell/shell_controller.h"

#include "kit/agent/device_presence_bar_model.h"
#include "services/cloud/cloud_computers.h"
#include "services/device/channel/device_presence.h"
#include "services/device/channel/editor_presence.h"
#include <QQuickWindow>
#include "qml_harness.h"
#include "run_task.h"
#include "base/cloud/app_cloud.h"
#include "base/cloud/cloud_link_watch.h"
#include "platform/time/clock.h"
#include "cloud_admin.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/db_core.h"
#include "temp_home.h"

using namespace qh;

namespace {

// Builds one roster entry in the form applyRoster takes. Without the last argument the device is
// not the one that runs tasks.
Json device(const char *id, const char *name, bool target = false) {
    return Json{{"id", id}, {"name", name}, {"platform", "linux"}, {"target", target}};
}

class PresenceBarTest : public ::testing::Test {
protected:
    // Both bars are built on these two objects, so they stay declared above the bars: members are
    // made in this order and destroyed in reverse.
    DevicePresence presence;
    EditorPresence editors;
    DevicePresenceBarModel full{presence, editors};
    DevicePresenceBarModel compact{presence, editors};
    // Every frame the presence sends ends up here, so a test can check both what was sent and that
    // nothing was.
    QList<Json> frames;

    PresenceBarTest() {
        compact.setCompact(true);
        // The hooks stand in for the machine and the channel: the host is called "box", saving the
        // preferred computer finishes at once and stores nothing, and each send succeeds.
        presence.hostName = [] { return std::optional<QString>("box"); };
        presence.savePreferredComputer = [](DevicePresence::Target) -> QCoro::Task<> { co_return; };
        presence.sendFrame = [this](const Json &f) {
            frames << f;
            return true;
        };
    }
    QStringList rowNames(const DevicePresenceBarModel &m) const {
        QStringList out;
        for (const QVariant &r : m.deviceRows()) out << r.toMap().value("name").toString();
        return out;
    }
    // Gives the flags in the same order as rowNames, so position i in both lists is the same row
    // on screen.
    QList<bool> rowClicks(const DevicePresenceBarModel &m) const {
        QList<bool> out;
        for (const QVariant &r : m.deviceRows()) out << r.toMap().value("clickable").toBool();
        return out;
    }
};

} // namespace

TEST_F(PresenceBarTest, PillStates) {
    EXPECT_EQ(full.state(), "offline");
    EXPECT_EQ(full.label(), "Offline");
    EXPECT_EQ(full.detail(), "Not connected to Quarnhold");
    EXPECT_EQ(full.dotColor(false), QColor("#8A94A2"));
    EXPECT_EQ(full.dotColor(true), QColor("#6B7684"));
    // False tells the caller not to open the roster: a click on an offline pill opens nothing.
    EXPECT_FALSE(full.pillClicked());

    // Connected with an empty roster is a state of its own: the pill waits for the first roster
    // before it turns green.
    presence.setConnected(true);
    EXPECT_EQ(full.label(), "Connecting…");
    EXPECT_EQ(full.detail(), "Registering this device");
    EXPECT_EQ(full.dotColor(false), QColor("#E2A03F"));
    EXPECT_FALSE(full.clickable());

    presence.applyRoster(Json::array({device("a", "Alpha")}));
    EXPECT_EQ(full.dotColor(false), QColor("#30A46C"));
    EXPECT_EQ(full.label(), "Alpha");
    EXPECT_FALSE(full.chevron());
    // The compact bar has room for the count only, where the full one gives the name.
    EXPECT_EQ(compact.label(), "1");
    EXPECT_EQ(full.detail(), "Only this device is online");
    EXPECT_EQ(full.spokenName(), "Your devices: Alpha, Only this device is online");
}

// The pill follows the link that carries the person's writes: "Offline" within a second of that
// link going, though the device channel has not noticed yet (its ping takes up to 25 s), and
// back as soon as the server answers again.
TEST_F(PresenceBarTest, TheOfflineSignFollowsTheDataLink) {
    // Time is moved by hand, so the link watch's interval passes at once instead of being waited
    // for.
    platform::ScopedManualClock clock;
    platform::cloud::CloudDb db(test::TempHome::current()->path() + QStringLiteral("/clouddb"));
    test::CloudAdmin admin(db);
    AppCloud::setDb(&db);
    {
        // The inner block ends the bar while the database is still set and alive.
        DevicePresenceBarModel bar{presence, editors};
        int told = 0;
        QObject::connect(&bar, &DevicePresenceBarModel::changed, [&] { ++told; });
        presence.setConnected(true);
        presence.applyRoster(Json::array({device("a", "Alpha")}));
        EXPECT_EQ(bar.state(), "online");

        admin.goOffline();
        // Counting starts again here, so the changes from connecting and from the first roster do
        // not pass for news of the lost link.
        told = 0;
        clock->advance(CloudLinkWatch::Interval);
        test::drainEvents();
        EXPECT_EQ(bar.state(), "offline") << "the channel still says connected";
        EXPECT_EQ(bar.label(), "Offline");
        EXPECT_GE(told, 1) << "the pill is told";

        // The channel is dropped before the link returns; left connected with its roster, the bar
        // would go straight back to "online". With the link up and the channel down it reads
        // "connecting", whereas PillStates, which sets no database, reads "offline" for a channel
        // that is down.
        presence.setConnected(false);
        admin.goOnline();
        clock->advance(CloudLinkWatch::Interval);
        test::drainEvents();
        EXPECT_EQ(bar.state(), "connecting") << "the server answers; the channel is on its way back";
        presence.setConnected(true);
        presence.applyRoster(Json::array({device("a", "Alpha")}));
        EXPECT_EQ(bar.state(), "online");
    }
    AppCloud::setDb(nullptr);
}

// Refused by the server in words (too many connections from this office's address), the pill
// says them where it would say only that it is not connected.
TEST_F(PresenceBarTest, OfflineItSaysWhyTheServerRefused) {
    // The words travel as the reason phrase of the HTTP status line, after the 503, since the
    // reply has no body.
    const QByteArray busy = "Too many connections from this address are waiting to be served; try again in a moment.";
    QTcpServer refusing;
    // No port is named, so the system picks a free one; the stream URL below takes it from
    // serverPort().
    ASSERT_TRUE(refusing.listen(QHostAddress::LocalHost));
    QObject::connect(&refusing, &QTcpServer::newConnection, &refusing, [&] {
        // One signal may stand for several waiting connections, so all of them are taken;
        // nextPendingConnection() returns null when none is left.
        while (QTcpSocket *c = refusing.nextPendingConnection()) {
            c->write("HTTP/1.1 503 " + busy + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            c->disconnectFromHost();
        }
    });
    platform::cloud::CloudDbSettings settings;
    platform::cloud::RemoteDbSettings remote;
    remote.streamUrl = QUrl(QStringLiteral("ws://127.0.0.1:%1/cloud/v1/db").arg(refusing.serverPort()));
    remote.idToken = []() -> QCoro::Task<QString> { co_return QStringLiteral("token"); };
    settings.remote = remote;
    platform::cloud::CloudDb db(test::TempHome::current()->path() + QStringLiteral("/refused"), settings);
    AppCloud::setDb(&db);
    {
        DevicePresenceBarModel bar{presence, editors};
        EXPECT_EQ(bar.detail(), "Not connected to Quarnhold");
        // The connection is started only now, after the plain text was checked, so the change of
        // detail comes from the refusal. The answer arrives through the event loop, hence the wait
        // that follows.
        platform::cloud::AdminAccess::core(db).ensureOpen();
        EXPECT_TRUE(test::waitUntil([&] { return bar.detail() == QString::fromUtf8(busy); })) << bar.detail().toStdString();
        EXPECT_EQ(bar.refusalText(), QString::fromUtf8(busy)) << "shown beside the label";
        EXPECT_EQ(bar.label(), "Offline");
    }
    AppCloud::setDb(nullptr);
}

TEST_F(PresenceBarTest, ThreeDevicesWithTheSecondAsTarget) {
    presence.setConnected(true);
    presence.applyRoster(Json::array({device("a", "Alpha"), device("b", "Beta", true), device("c", "Gamma")}));
    // The target's name leads and the rest are counted: three devices less Beta leaves +2.
    EXPECT_EQ(full.label(), "Beta  +2");
    EXPECT_TRUE(full.chevron());
    EXPECT_FALSE(compact.chevron());
    EXPECT_EQ(compact.label(), "3");
    // The rows stand in the reverse of the roster's order, and the target's row cannot be clicked
    // because it is already chosen.
    EXPECT_EQ(rowNames(full), (QStringList{"Gamma", "Beta", "Alpha"}));
    EXPECT_EQ(rowClicks(full), (QList<bool>{true, false, true}));
    EXPECT_EQ(full.footer(), "3 devices online · click one to run tasks there");

    full.choose(1);  // the target: nothing
    EXPECT_TRUE(frames.isEmpty());
    // The index counts in the roster's order, not in that of the rows: 2 is Gamma, though Gamma is
    // the first row and Alpha the one at position 2.
    full.choose(2);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0], (Json{{"type", "set_target"}, {"device", "c"}, {"name", "Gamma"}}));

    // A roster replaces the one before it. Beta and its target mark are gone, so the last entry,
    // Gamma, leads with one other counted.
    presence.applyRoster(Json::array({device("a", "Alpha"), device("c", "Gamma")}));
    EXPECT_EQ(full.label(), "Gamma  +1") << "with no target the last device is shown";
}

TEST_F(PresenceBarTest, OnePopupInTheAppAndTheRosterItOpenedWith) {
    presence.setConnected(true);
    // Puts this computer in the list under the name hostName gives, before any roster has come
    // from the server.
    presence.seedSelf();
    // The click only answers whether the roster should open; openPopup() then does it, registers
    // the bar as the single open one and takes a reference on the editors' presence.
    ASSERT_TRUE(full.pillClicked());
    full.openPopup();
    EXPECT_EQ(DevicePresenceBarModel::openOne(), &full);
    EXPECT_EQ(editors.references(), 1);
    EXPECT_EQ(rowClicks(full), QList<bool>{false}) << "one device: nothing to choose";
    EXPECT_EQ(full.footer(), "Only this device is online");

    presence.onDisconnected();
    EXPECT_EQ(rowNames(full), QStringList{"box"}) << "rows fall back to the devices the popup opened with";
    EXPECT_EQ(full.footer(), "Only this device is online") << "the detail the pill had at opening";

    EXPECT_FALSE(compact.pillClicked()) << "the other bar's click closes the open popup";
    EXPECT_FALSE(full.popupOpen());
    EXPECT_EQ(DevicePresenceBarModel::openOne(), nullptr);
    // The popup is already closed by the click on the other bar. This second call must not give
    // back the reference again, or the count would no longer match the popups that are open.
    full.closePopup();
    EXPECT_EQ(editors.references(), 0) << "closing runs once";
}

// The height left is the window's less the top and a margin of 8: 800 - 50 - 8 = 742. In the third
// case a roster 300 wide starting at 1000 would reach 1300 in a window of 1200, so it ends at the
// pill's right edge instead: 1000 + 180 - 300 = 880. In the last, 150 - 60 - 8 = 82 is raised to
// 120.
TEST(DevicesRosterPlacement, FitsTheWindow) {
    struct Case {
        double ow, oh, left, width, top;
        RosterPlacement want;
    } cases[] = {
        {1200, 800, 100, 120, 50, {100, 742, 300}},
        {300, 600, 40, 80, 50, {8, 542, 284}},     // narrower than 316: window width less 16 from x = 8
        {1200, 800, 1000, 180, 50, {880, 742, 300}},  // near the right edge: right edges line up
        {1200, 150, 100, 120, 60, {100, 120, 300}},   // never below 120 high
    };
    for (const Case &c : cases) {
        const RosterPlacement p = devicesRosterPlacement(c.ow, c.oh, c.left, c.width, c.top);
        EXPECT_DOUBLE_EQ(p.left, c.want.left) << c.ow << "x" << c.oh << " at " << c.left;
        EXPECT_DOUBLE_EQ(p.maxHeight, c.want.maxHeight);
        EXPECT_DOUBLE_EQ(p.width, c.want.width);
    }
}

TEST(DevicePresenceBarRows, Sublines) {
    ZqDevice self{.isThisDevice = true};
    self.target = true;
    self.apps = {"a", "b"};
    self.skills = 3;
    EXPECT_EQ(DevicePresenceBarModel::sublineOf(self), "This device · Runs tasks · 2 apps · 3 skills");
    // A platform of "unknown" is passed over and the form is shown in its place.
    EXPECT_EQ(DevicePresenceBarModel::sublineOf(ZqDevice{.platform = "unknown", .form = "web"}), "web");
    EXPECT_EQ(DevicePresenceBarModel::sublineOf(ZqDevice{.platform = "linux"}), "linux desktop");
    EXPECT_EQ(DevicePresenceBarModel::iconOf(ZqDevice{.form = "mobile"}), "phone_iphone_rounded");
    EXPECT_EQ(DevicePresenceBarModel::iconOf(ZqDevice{.platform = "macos"}), "laptop_mac_rounded");
    EXPECT_EQ(DevicePresenceBarModel::iconOf(ZqDevice{.platform = "linux"}), "desktop_windows_rounded");
}

// A desktop in the roster that shares its screen is listed once, as a device with its screen
// to watch; only screens of no roster device stay under the cloud computers.
TEST(DevicePresenceBarRows, ADesktopInTheRosterIsListedOnceWithItsScreen) {
    // The ids are what ties a screen to a device: nodeId is the main one, and nodeIds holds others
    // the same computer is known by.
    const auto screen = [](const char *kind, const char *node, const char *nodeId, QStringList nodeIds = {}) {
        CloudComputer c;
        c.kind = QString::fromLatin1(kind);
        c.node = QString::fromLatin1(node);
        c.nodeId = QString::fromLatin1(nodeId);
        c.nodeIds = nodeIds;
        c.name = c.node;
        c.state = QStringLiteral("running");
        return c;
    };
    ZqDevice self{.id = "d1", .name = "studio", .isThisDevice = true};
    ZqDevice other{.id = "d2", .name = "laptop", .ids = {"old-id"}};
    const CloudComputer selfScreen = screen("desktop.screen", "studio", "d1");
    // With no main id, this screen can be matched only through "old-id", which the laptop also
    // lists among its ids.
    const CloudComputer otherScreen = screen("desktop.screen", "laptop", "", {"old-id"});
    // It carries the laptop's own id and name, so only its kind keeps it from being taken for the
    // laptop's screen.
    const CloudComputer phone = screen("android.instance", "laptop", "d2");
    const CloudComputer gone = screen("desktop.screen", "attic", "d9");
    const QList<CloudComputer> computers{gone, otherScreen, phone, selfScreen};

    EXPECT_EQ(DevicePresenceBarModel::screenOf(self, computers), selfScreen);
    EXPECT_EQ(DevicePresenceBarModel::screenOf(other, computers), otherScreen) << "found by another id of the device";
    EXPECT_EQ(DevicePresenceBarModel::screenOf(ZqDevice{.id = "d3"}, computers), std::nullopt);
    EXPECT_EQ(DevicePresenceBarModel::screenOf(ZqDevice{.id = "d2"}, {phone}), std::nullopt) << "a cloud computer is no desktop's screen";
    EXPECT_EQ(DevicePresenceBarModel::watchableScreenOf(self, computers), std::nullopt)
        << "this computer's row offers no watch: it would mirror the screen into itself";
    EXPECT_EQ(DevicePresenceBarModel::watchableScreenOf(other, computers), otherScreen);
    // What is left keeps the order it came in: gone, then phone, with the two roster screens taken
    // out from between and after them.
    EXPECT_EQ(DevicePresenceBarModel::cloudOnly({self, other}, computers), (QList<CloudComputer>{gone, phone}))
        << "nor is its screen listed as a cloud computer";
    // With an empty roster no screen belongs to a listed device, so nothing is taken out.
    EXPECT_EQ(DevicePresenceBarModel::cloudOnly({}, computers), computers);
}

// Only a running cloud computer can be watched; its button wears the colour theme's accent.
TEST(DevicePresenceBarRows, TheWatchButtonIsForRunningComputersOnly) {
    struct Case {
        bool running, dark, enabled;
        QColor fill, text;
    };
    // QColor made from a plain 0xRRGGBB number is opaque, so the alpha is not part of the value.
    const QColor amber(0xD4944A);
    // A running computer keeps the accent in both themes and only the text changes; a stopped one
    // drops the accent for a faint grey, a little stronger in the dark theme.
    const Case cases[] = {
        {true, false, true, amber, QColor(Qt::white)},
        {true, true, true, amber, QColor(0x06121C)},
        {false, false, false, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.12f), QColor(0x8A94A2)},
        {false, true, false, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.16f), QColor(0x6B7684)},
    };
    for (const Case &c : cases) {
        const QVariantMap look = DevicePresenceBarModel::watchLook(c.running, amber, c.dark);
        EXPECT_EQ(look.value("enabled").toBool(), c.enabled) << c.running << c.dark;
        EXPECT_EQ(look.value("fill").value<QColor>(), c.fill) << c.running << c.dark;
        EXPECT_EQ(look.value("text").value<QColor>(), c.text) << c.running << c.dark;
    }
}

// The bar as the window shows it, made before the device channel connects (a restart): the dot
// follows the state instead of keeping the colour it was first drawn with.
TEST(PresenceBarView, TheDotFollowsTheConnection) {
    DevicePresence &presence = DevicePresence::instance();
    // Must come before the load, so that the dot is first drawn in its disconnected colour and has
    // something to change from.
    presence.setConnected(false);
    test::QmlHarness h;
    ASSERT_TRUE(h.load("kit/agent/ZqDevicePresenceBar.qml")) << h.errors().join('\n').toStdString();
    QObject *dot = h.findObject("presenceDot");
    ASSERT_TRUE(dot);
    const QColor grey = dot->property("color").value<QColor>();
    presence.setConnected(true);
    presence.applyRoster(Json::array({device("a", "Alpha")}));
    h.waitForFrames(1);
    EXPECT_EQ(dot->property("color").value<QColor>(), QColor(0x30A46C)) << "was " << grey.name().toStdString();
    presence.setConnected(false);
    // Read after the last disconnect, so QML errors raised by any of the state changes are caught
    // as well as those from loading.
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// The roster closes on Escape, and when another section is shown under it.
TEST(PresenceBarView, TheRosterClosesOnEscapeAndWhenTheSectionChanges) {
    DevicePresence &presence = DevicePresence::instance();
    presence.setConnected(true);
    presence.applyRoster(Json::array({device("a", "Alpha"), device("b", "Beta")}));
    auto &shell = DesktopShellController::ensureRegistered();
    // Sets a known section to start from, so that going to settings later is a real change.
    shell.go(ZqDest::journal);
    test::QmlHarness h;
    ASSERT_TRUE(h.load("kit/agent/ZqDevicePresenceBar.qml")) << h.errors().join('\n').toStdString();
    QObject *roster = h.findObject("presenceRoster");
    ASSERT_TRUE(roster);
    h.window()->requestActivate();
    // Qt Quick hands keys to the item with active focus, which needs an active window; without
    // this wait the Escape below could be lost.
    ASSERT_TRUE(test::waitUntil([&] { return h.window()->isActive(); }));
    // Waits until the roster reports itself opened, so neither Escape nor the change of section
    // comes while it is still opening. A wait that runs out gives false and stops the test.
    const auto open = [&] {
        QMetaObject::invokeMethod(h.root(), "toggle");
        return test::waitUntil([&] { return roster->property("opened").toBool(); });
    };
    ASSERT_TRUE(open());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, which is why both events can live on
    // the stack.
    QCoreApplication::sendEvent(h.window(), &press);
    QCoreApplication::sendEvent(h.window(), &release);
    EXPECT_TRUE(test::waitUntil([&] { return !roster->property("visible").toBool(); })) << "Escape";
    // Escape closed the roster, so it is opened again to test the other way of closing by itself.
    ASSERT_TRUE(open());
    shell.go(ZqDest::settings);
    EXPECT_TRUE(test::waitUntil([&] { return !roster->property("visible").toBool(); })) << "another section";
    presence.setConnected(false);
}

// A change that waits for the server says so on the pill, and the words go once it is sent.
TEST(PresenceBarUnsent, TheChangesWaitingToBeSentShowUntilTheyAreSent) {
    EXPECT_EQ(DevicePresenceBarModel::unsentTextFor(0), "");
    EXPECT_EQ(DevicePresenceBarModel::unsentTextFor(1), "1 change waiting to be sent");
    EXPECT_EQ(DevicePresenceBarModel::unsentTextFor(3), "3 changes waiting to be sent");

    platform::cloud::CloudDb db(test::TempHome::current()->path() + QStringLiteral("/pill-db"));
    test::CloudAdmin admin(db);
    AppCloud::setDb(&db);
    // This presence is never connected, so the count of waiting changes is shown to come from the
    // database and not from the device channel.
    DevicePresence presence;
    EditorPresence editors;
    DevicePresenceBarModel pill(presence, editors);
    admin.goOffline();
    // Both writes start while offline and are not awaited, since they stay queued until
    // goOnline(). They go to two documents and count as two changes.
    [[maybe_unused]] auto first = db.doc("users/ada/entries/e1").set({{"text", "one"}});
    [[maybe_unused]] auto second = db.doc("users/ada/entries/e2").set({{"text", "two"}});
    EXPECT_TRUE(test::waitUntil([&] { return pill.unsentText() == "2 changes waiting to be sent"; }, std::chrono::seconds(5)));
    // The waiting changes come last in the spoken name, after the device's label and detail, so a
    // screen reader's user hears them too.
    EXPECT_TRUE(pill.spokenName().endsWith(", 2 changes waiting to be sent"));
    admin.goOnline();
    EXPECT_TRUE(test::waitUntil([&] { return pill.unsentText().isEmpty(); }, std::chrono::seconds(5)));
    AppCloud::setDb(nullptr);
}
