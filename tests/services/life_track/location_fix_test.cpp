#include <gtest/gtest.h>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include "platform/prefs/prefs.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/life_track/life_track_service.h"
#include "services/location/geoclue_fix.h"
#include "signed_in_cloud.h"
#include "services/location/location_service.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

const QString kRoot = QStringLiteral("/org/freedesktop/GeoClue2");
const QString kClientPath = kRoot + QStringLiteral("/Client/1");
const QString kLocationPath = kRoot + QStringLiteral("/Client/1/Location/1");

// GeoClue as its D-Bus interface describes it: a manager that hands out one client, which
// refuses to start without a desktop id and shows its fix after a few looks.
class FakeGeoClue : public QDBusVirtualObject {
public:
    QString desktopId;
    unsigned level = 0;
    bool started = false;
    bool stopped = false;
    // Counts down with each look after Start, and the look that finds it at 0 gets the fix. With
    // 2, the first two looks are answered "/" and the third gets the location path.
    int looksBeforeFix = 2;  // -1: never a fix
    int looks = 0;
    double latitude = 38.7223, longitude = -9.1393;

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &m, const QDBusConnection &bus) override {
        const QString member = m.member();
        if (m.path() == kRoot + QStringLiteral("/Manager") && member == u"GetClient")
            return bus.send(m.createReply(QVariant::fromValue(QDBusObjectPath(kClientPath))));
        if (m.path() == kClientPath) {
            if (member == u"Set") {
                // A property Set carries the interface, the property name and the value, and the
                // value is wrapped in a D-Bus variant, so it is unwrapped before use.
                const QVariant v = m.arguments().at(2).value<QDBusVariant>().variant();
                if (m.arguments().at(1).toString() == u"DesktopId") desktopId = v.toString();
                if (m.arguments().at(1).toString() == u"RequestedAccuracyLevel") level = v.toUInt();
                return bus.send(m.createReply());
            }
            if (member == u"Start") {
                if (desktopId.isEmpty()) return bus.send(m.createErrorReply(QDBusError::AccessDenied, "no desktop id"));
                started = true;
                return bus.send(m.createReply());
            }
            if (member == u"Stop") {
                stopped = true;
                return bus.send(m.createReply());
            }
            if (member == u"Get" && m.arguments().at(1).toString() == u"Location") {
                ++looks;
                // The order of the conditions matters: the countdown moves only once the client
                // has started and the value is not negative. A look before Start uses nothing up,
                // and -1 stays -1.
                const bool fixed = started && looksBeforeFix >= 0 && looksBeforeFix-- == 0;
                // The look that matched has just taken the counter from 0 to -1, which would mean
                // "never a fix". Back at 0, later looks keep getting the fix.
                if (fixed) looksBeforeFix = 0;
                return bus.send(m.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusObjectPath(fixed ? kLocationPath : "/"))))));
            }
        }
        if (m.path() == kLocationPath && member == u"Get") {
            const QString name = m.arguments().at(1).toString();
            QVariant v;
            if (name == u"Latitude") v = latitude;
            else if (name == u"Longitude") v = longitude;
            else if (name == u"Accuracy") v = 25.0;
            else if (name == u"Description") v = QStringLiteral("Home");
            return bus.send(m.createReply(QVariant::fromValue(QDBusVariant(v))));
        }
        // False tells Qt that the call was not handled, and Qt then answers the caller with a
        // D-Bus error.
        return false;
    }
};

// A private bus with the fake GeoClue on it, for as long as this lives.
struct GeoClueStandIn {
    QProcess daemon;
    QString address;
    FakeGeoClue geoclue;

    // Empty when this machine has no dbus-daemon.
    QString start() {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) return {};
        // The daemon prints its address on standard output, where the next lines read it. Without
        // --nofork it would detach, and the destructor could no longer kill it through this
        // QProcess.
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!daemon.waitForStarted() || !test::waitUntil([&] { return daemon.canReadLine(); })) return {};
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        // Qt keeps a named connection open until disconnectFromBus, so it outlives this local
        // variable. SubPath lets the one fake answer for the manager, the client and the location,
        // which all lie below kRoot.
        QDBusConnection bus = QDBusConnection::connectToBus(address, "fake-geoclue");
        if (!bus.isConnected() || !bus.registerService("org.freedesktop.GeoClue2")
            || !bus.registerVirtualObject(kRoot, &geoclue, QDBusConnection::SubPath))
            return {};
        return address;
    }
    // The body runs before the members are destroyed, so the bus connection lets go of the fake
    // while it still exists. Only then is the daemon ended.
    ~GeoClueStandIn() {
        QDBusConnection::disconnectFromBus("fake-geoclue");
        if (daemon.state() != QProcess::NotRunning) {
            daemon.kill();
            daemon.waitForFinished();
        }
    }
};

class GeoClueBus : public ::testing::Test {
protected:
    GeoClueStandIn standIn;
    FakeGeoClue &geoclue = standIn.geoclue;
    QString address;

    void SetUp() override {
        address = standIn.start();
        if (address.isEmpty()) GTEST_SKIP() << "no dbus-daemon here";
        // The preferences are shared by the whole process, so what an earlier test stored would
        // show up here. With the consent key gone the default consent applies, which the refresh
        // test counts on.
        auto &prefs = platform::prefs::Prefs::instance();
        for (const char *key : {LocationService::CurrentKey, LocationService::CurrentAtKey, LocationService::SetPlaceKey, "location_consent_mode"})
            prefs.remove(QString::fromLatin1(key));
    }
    std::optional<PositionFix> ask(unsigned level, std::chrono::milliseconds limit = 2s) {
        return test::runTask(GeoClueFix::askAsync(address, level, limit));
    }
    static QString stored() { return platform::prefs::Prefs::instance().getString(LocationService::CurrentKey, QString()); }
};

TEST_F(GeoClueBus, AClientIsNamedStartedAskedAtTheConsentsAccuracyAndStopped) {
    const std::optional<PositionFix> fix = ask(GeoClueFix::ExactLevel);
    ASSERT_TRUE(fix);
    EXPECT_EQ(geoclue.desktopId, GeoClueFix::DesktopId);
    EXPECT_EQ(geoclue.level, GeoClueFix::ExactLevel);
    EXPECT_TRUE(geoclue.stopped) << "a client left running keeps the location service on";
    EXPECT_DOUBLE_EQ(fix->latitude, 38.7223);
    EXPECT_DOUBLE_EQ(fix->accuracyMetres, 25.0);
    EXPECT_EQ(GeoClueFix::textOf(*fix, true), "38.72230, -9.13930 (Home)");
    // Two decimals, rounded to the nearest: -9.1393 becomes -9.14, where cutting the digits off
    // would give -9.13.
    EXPECT_EQ(GeoClueFix::textOf(*fix, false), "38.72, -9.14") << "approximate: about a kilometre, no place name";
}

TEST_F(GeoClueBus, NoFixInTimeOrAnOutOfRangeFixGivesNone) {
    {
        // The looks wait on the app's clock: nothing ends the ask until that clock passes the limit.
        platform::ScopedManualClock clock;
        geoclue.looksBeforeFix = -1;
        // The outer optional tells whether the ask has ended, the inner one whether it brought a
        // fix. Shared ownership keeps the target alive for the coroutine even if a failed
        // assertion leaves the test early.
        auto outcome = std::make_shared<std::optional<std::optional<PositionFix>>>();
        // Address and target are parameters because a coroutine copies its parameters into its own
        // frame, while captures would stay in the lambda object.
        auto asking = [](QString address, auto out) -> QCoro::Task<> {
            *out = co_await GeoClueFix::askAsync(address, GeoClueFix::CityLevel, 400ms);
        };
        asking(address, outcome);
        // The ask's own limit and the wait before its next look.
        ASSERT_TRUE(test::waitUntil([&] { return geoclue.looks >= 1 && clock->pendingTimers() == 2; }));
        test::drainEvents();
        EXPECT_FALSE(outcome->has_value());
        EXPECT_EQ(geoclue.looks, 1);
        clock->advance(100ms);
        ASSERT_TRUE(test::waitUntil([&] { return geoclue.looks == 2 && clock->pendingTimers() == 2; }));
        EXPECT_FALSE(outcome->has_value());
        // 100 ms and 300 ms make up the 400 ms limit. The jump lets one more look through, so the
        // count ends at 3.
        clock->advance(300ms);
        ASSERT_TRUE(test::waitUntil([&] { return outcome->has_value(); }));
        EXPECT_FALSE(**outcome);
        EXPECT_EQ(geoclue.looks, 3);
        EXPECT_TRUE(geoclue.stopped);
    }
    // The fix now comes at the first look, so a missing result is due to latitude 91, beyond the
    // limit of 90, and not to the time running out.
    geoclue.looksBeforeFix = 0;
    geoclue.latitude = 91;
    EXPECT_FALSE(ask(GeoClueFix::CityLevel));
    EXPECT_FALSE(test::runTask(GeoClueFix::askAsync("unix:path=/nonexistent/bus", GeoClueFix::CityLevel, 400ms)));
}

TEST_F(GeoClueBus, TheRefreshStoresTheFixElseTheSetPlaceAndOffStoresNothing) {
    test::runTask(LocationService::refreshLocation(address));
    EXPECT_EQ(stored(), "38.72, -9.14") << "the default consent is approximate";
    EXPECT_EQ(geoclue.level, GeoClueFix::CityLevel);
    EXPECT_TRUE(LocationService::storedFreshLocation(QDateTime::currentDateTimeUtc()));

    // Blanks at the ends go and the line break with its space becomes one space, giving "Porto,
    // Portugal".
    LocationService::setSetPlace("  Porto,\n Portugal ");
    EXPECT_TRUE(stored().isEmpty()) << "a new place drops the old position";
    test::runTask(LocationService::refreshLocation("unix:path=/nonexistent/bus"));
    EXPECT_EQ(stored(), "Porto, Portugal") << "no location service: the place the person set";

    test::runTask(LocationService::setConsent(LocationConsent::off));
    EXPECT_TRUE(stored().isEmpty());
    // The bus works again here, so the empty result comes from the consent and not from an
    // unreachable service.
    test::runTask(LocationService::refreshLocation(address));
    EXPECT_TRUE(stored().isEmpty()) << "off uses neither GeoClue nor the set place";
    EXPECT_FALSE(test::runTask(LocationService::freshLocation()));
}

TEST(LocationFreshness, OnlyAPositionAtMostFifteenMinutesOldCounts) {
    auto &prefs = platform::prefs::Prefs::instance();
    const QDateTime now = QDateTime::fromString("2026-03-01T12:00:00.000Z", Qt::ISODateWithMs);
    prefs.setString(LocationService::CurrentKey, "Lisbon");
    struct Case {
        const char *at;
        bool fresh;
    };
    // At noon UTC the first time is 14 min 59 s old and the second 15 min 1 s. The fourth is
    // 11:44:59 in UTC; read without its offset it would lie ahead of the clock and count as fresh.
    const Case cases[] = {{"2026-03-01T11:45:01.000Z", true},
                          {"2026-03-01T11:44:59.000Z", false},
                          {"2026-03-01T12:30:00.000Z", true},  // a time ahead of the clock
                          {"2026-03-01T13:44:59+02:00", false},
                          {"yesterday", false}};
    for (const Case &c : cases) {
        prefs.setString(LocationService::CurrentAtKey, c.at);
        EXPECT_EQ(LocationService::storedFreshLocation(now).has_value(), c.fresh) << c.at;
    }
    // The time is one minute old, so the blank text alone decides.
    prefs.setString(LocationService::CurrentAtKey, "2026-03-01T11:59:00.000Z");
    prefs.setString(LocationService::CurrentKey, " ");
    EXPECT_FALSE(LocationService::storedFreshLocation(now)) << "a blank text is no position";
}

// The life track with sharing on: the tick takes a GeoClue fix into the buffer and uploads it.
class LifeTrackSampling : public test::SignedInCloudTest {
protected:
    GeoClueStandIn standIn;
    QString address;
    void SetUp() override {
        address = standIn.start();
        if (address.isEmpty()) GTEST_SKIP() << "no dbus-daemon here";
        signIn("ann");
        server.on("GET", "/api/v1/life-track/prefs")
            .replyJson(200, {{"granularity", "balanced"},
                             {"client", {{"collect", true}, {"sample_interval_s", 300}, {"flush_every_s", 900}}}});
        server.on("POST", "/api/v1/life-track/points").reply(200, "{}");
    }
};

TEST_F(LifeTrackSampling, ATickTakesAFixAtTheConsentsAccuracyAndOffTakesNone) {
    // The fix is there at the first look: this test's clock is a manual one that nobody moves.
    standIn.geoclue.looksBeforeFix = 0;
    LifeTrackService service(address);
    test::runTask(service._onTick());
    ASSERT_EQ(server.requestsTo("POST", "/api/v1/life-track/points").size(), 1) << "the first fix goes up at once";
    const Json sent = server.requestsTo("POST", "/api/v1/life-track/points").first().json();
    ASSERT_EQ(sent["points"].size(), 1u);
    EXPECT_DOUBLE_EQ(sent["points"][0]["lat"].get<double>(), 38.72) << "approximate: rounded to about a kilometre";
    EXPECT_DOUBLE_EQ(sent["points"][0]["lng"].get<double>(), -9.14);
    // The fake reports 25 m, but a rounded position is no longer that exact, so the accuracy sent
    // is 1000 m.
    EXPECT_DOUBLE_EQ(sent["points"][0]["acc_m"].get<double>(), 1000.0);
    EXPECT_EQ(standIn.geoclue.level, GeoClueFix::CityLevel);
    EXPECT_TRUE(service.recording());

    // One second past the 300 s sample interval, so a new sample would be due and the consent has
    // to be what stops it.
    clock->advance(std::chrono::seconds(301));
    test::runTask(LocationService::setConsent(LocationConsent::off));
    // Stop does not clear this flag in the fake, so it is still true from the first tick. Cleared,
    // it would show a new Start.
    standIn.geoclue.started = false;
    test::runTask(service._onTick());
    EXPECT_FALSE(standIn.geoclue.started) << "off: GeoClue is not asked";
    EXPECT_EQ(service.buffer().size(), 0);
}

} // namespace
