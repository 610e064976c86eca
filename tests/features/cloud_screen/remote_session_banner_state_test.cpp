/*
 * Tests the banner shown while this computer is operated remotely: its elapsed-time text, the
 * state object behind it and the QML itself. Shares are started through ScreenShareService with
 * fakes for the RTC session, screen list, ICE servers and input, all set before open() runs, so
 * that no peer or real pointer is needed. The state test has its own service and a manual clock.
 * The QML test works on the shared service instance, and therefore stops its share and clears the
 * session factory at the end.
 */
#include <gtest/gtest.h>
#include "platform/registry/navigator.h"
#include "features/cloud_screen/remote_session_banner_state.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include <QQuickItem>
#include <QQuickWindow>
#include "qml_harness.h"
#include "services/screen_share/screen_share_service.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

class QuietChannel : public RtcDataChannel {
public:
    QString label() const override { return QStringLiteral("control"); }
    bool isOpen() const override { return true; }
    void send(const QString &text) override { sent << text; }
    void close() override {}
    QStringList sent;
};

// Answers without suspending: the offer is a bare "v=0", the statistics are empty and the state
// stays New, so a share opens but its session never connects.
class QuietRtc : public RtcSession {
public:
    // The session owns the channel and the caller gets a bare pointer, valid until the next call
    // here or the end of the session.
    RtcDataChannel *createDataChannel(const QString &, bool, std::optional<int>) override {
        channel = std::make_unique<QuietChannel>();
        return channel.get();
    }
    QCoro::Task<QString> createOffer(std::chrono::milliseconds) override { co_return QStringLiteral("v=0"); }
    QCoro::Task<> setAnswer(QString) override { co_return; }
    QString tune(int, int, double) override { return QStringLiteral("true"); }
    QCoro::Task<Json> stats() override { co_return Json::array(); }
    void stopPictures() override {}
    void close() override {}
    State state() const override { return State::New; }
    std::unique_ptr<QuietChannel> channel;
};

// Accepts input and drops it. Its display bounds match the 800 by 600 screen offered in the first
// share test.
class NoInput : public InputBackend {
public:
    bool trusted() const override { return true; }
    std::optional<QRectF> mainDisplayBounds() override { return QRectF(0, 0, 800, 600); }
    std::optional<QRectF> windowBounds(qint64) override { return std::nullopt; }
    void moveTo(QPointF) override {}
    void button(int, bool) override {}
    void key(quint32, bool) override {}
    void unicode(char32_t) override {}
};

TEST(RemoteSessionBanner, ElapsedTimeReadsMinutesThenHours) {
    const struct {
        qint64 seconds;
        const char *text;
    } cases[] = {{0, "00:00"}, {247, "04:07"}, {3599, "59:59"}, {3600, "1:00:00"}, {3729, "1:02:09"}, {36000, "10:00:00"}, {-5, "00:00"}};
    // elapsedText takes microseconds, hence the factor. 3729 s is one hour, two minutes and nine
    // seconds, "1:02:09": hours have no leading zero, minutes do. A negative time reads as zero.
    for (const auto &c : cases) EXPECT_EQ(RemoteSessionBannerState::elapsedText(c.seconds * 1'000'000), c.text) << c.seconds;
}

TEST(RemoteSessionBanner, ShowsWhileSharedAndStopSharingEndsTheShare) {
    if (RemoteInput::waylandSession()) GTEST_SKIP() << "the host refuses Wayland sessions";
    platform::ScopedManualClock clock;
    ScreenShareService service;
    service.setRtcFactory([](const RtcSession::Options &) { return std::make_unique<QuietRtc>(); });
    // The screen's name, eDP-1, comes back below in both the announcement and the detail text.
    service.setScreensForTesting([] { return QList<ScreenShareService::Screen>{{"0", "eDP-1", QRect(0, 0, 800, 600), true}}; });
    service.setIceServersForTesting([]() -> QCoro::Task<Json> { co_return Json::array(); });
    service.setInput(std::make_unique<RemoteInput>(std::make_unique<NoInput>()));

    // Built before the share begins, so it has to notice the start by itself; until then it is
    // hidden and its detail is empty.
    RemoteSessionBannerState banner(service);
    EXPECT_FALSE(banner.shown());
    EXPECT_EQ(banner.detail(), "");
    int ticks = 0;
    QObject::connect(&banner, &RemoteSessionBannerState::ticked, &banner, [&] { ++ticks; });
    QStringList said;
    // The announcer belongs to the navigator and outlives this test. Making the banner the context
    // object ends the connection when the banner goes.
    QObject::connect(&platform::Navigator::instance().announcer(), &platform::Announcer::said, &banner,
                     [&](const QString &words) { said << words; });

    test::runTask(service.open(15));
    EXPECT_TRUE(banner.shown());
    // A screen reader hears the take-over once, with where it comes from.
    EXPECT_EQ(said, QStringList{"This computer is being operated remotely from eDP-1"});
    clock->advance(40s);  // inside the link limit of a session that never connects
    EXPECT_EQ(banner.detail(), "  ·  eDP-1  ·  00:40");
    // At least one tick for each of the 40 seconds; the bound is open upwards, so an extra tick
    // does no harm.
    EXPECT_GE(ticks, 40);

    EXPECT_EQ(said.size(), 1) << "said again while the share went on";
    banner.stopSharing();
    EXPECT_FALSE(banner.shown());
    // Checked on the service as well, to show that the session has ended and the banner hasn't
    // merely been hidden.
    EXPECT_EQ(service.sessionCount(), 0);
    const int before = ticks;
    clock->advance(5s);
    EXPECT_EQ(ticks, before);  // the clock stops with the share
}

TEST(RemoteSessionBanner, TakesNoHeightUntilAShareStartsThenShowsStopSharing) {
    if (RemoteInput::waylandSession()) GTEST_SKIP() << "the host refuses Wayland sessions";
    // The QML is loaded without being handed a service, so the fakes go into the shared instance.
    ScreenShareService &service = ScreenShareService::instance();
    service.setRtcFactory([](const RtcSession::Options &) { return std::make_unique<QuietRtc>(); });
    service.setScreensForTesting([] { return QList<ScreenShareService::Screen>{{"0", "HDMI-1", QRect(0, 0, 1920, 1080), true}}; });
    service.setIceServersForTesting([]() -> QCoro::Task<Json> { co_return Json::array(); });
    service.setInput(std::make_unique<RemoteInput>(std::make_unique<NoInput>()));

    test::QmlHarness h;
    auto *banner = qobject_cast<QQuickItem *>(h.load("RemoteSessionBanner.qml"));
    ASSERT_TRUE(banner) << h.errors().join("\n").toStdString();
    // Nothing lays the item out here, so its width, and later its height and the window's size,
    // are set by hand.
    banner->setWidth(900);
    EXPECT_EQ(banner->implicitHeight(), 0);
    EXPECT_FALSE(banner->isVisible());

    test::runTask(service.open(15));
    // Waits for the height to leave zero instead of reading it straight after open(), since the
    // QML may need further turns of the event loop to follow the state.
    ASSERT_TRUE(test::waitUntil([&] { return banner->implicitHeight() > 0; }));
    banner->setHeight(banner->implicitHeight());
    h.window()->resize(900, int(banner->implicitHeight()));
    h.waitForFrames(2);
    EXPECT_TRUE(banner->isVisible());
    ASSERT_TRUE(h.find<QQuickItem>("remoteSessionStop"));
    // Input refused by the display: the banner says so, and stops saying it once input is taken.
    auto *blocked = h.find<QQuickItem>("remoteSessionBlocked");
    ASSERT_TRUE(blocked);
    EXPECT_FALSE(blocked->isVisible());
    // Set directly on the service, because the fake input never refuses anything.
    service.setNeedsAccessibility(true);
    h.waitForFrames(1);
    EXPECT_TRUE(blocked->isVisible());
    // The words are read from the first child, so the text has to stay the first item inside
    // remoteSessionBlocked.
    EXPECT_EQ(blocked->childItems().first()->property("text").toString(),
              "Clicks and typing from your other device are dropped: this display takes no injected input (XTEST).");
    service.setNeedsAccessibility(false);
    h.waitForFrames(1);
    EXPECT_FALSE(blocked->isVisible());
    // A picture is saved only when the environment variable names a folder; the checks don't
    // depend on it.
    if (const QString shots = qEnvironmentVariable("QH_WALK_SHOTS"); !shots.isEmpty()) h.savePng(shots + "/remote-session-banner.png");
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join("\n").toStdString();

    // The service lives on after this test, so the share is ended here, and the banner must fold
    // back to no height.
    service.stop(service.sessionId());
    ASSERT_TRUE(test::waitUntil([&] { return banner->implicitHeight() == 0; }));
    // Keeps later tests in the same process from being given the fake session.
    service.setRtcFactory(nullptr);
}

} // namespace
