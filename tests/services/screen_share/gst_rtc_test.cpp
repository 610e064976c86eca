#include <array>
#include <gtest/gtest.h>
#include <QRegularExpression>
#include <QVideoFrame>
#include <QVideoSink>
#include "own_x_server.h"
#include "run_task.h"
#include "services/screen_share/gst_rtc.h"
#include "services/screen_share/loopback_self_test.h"
#include "services/screen_share/screen_share_service.h"
#include "services/screen_share/xtest_input_backend.h"
#if __has_include(<gst/gst.h>)
#define QH_TEST_GST 1
// GLib names a struct member "signals", which Qt keeps as a macro.
#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#pragma pop_macro("signals")
#endif
// Xlib last: its macros (None, Bool) clash with what comes before.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <cstring>
#include <mutex>

using namespace qh;
using namespace std::chrono_literals;
using test::runTask;

namespace {

// Mean red, green and blue of a block, from any pixel reader.
template <typename Pixel>
std::array<double, 3> meanOf(QRect block, Pixel pixel) {
    std::array<double, 3> sum{};
    for (int y = block.top(); y <= block.bottom(); ++y)
        for (int x = block.left(); x <= block.right(); ++x) {
            const QRgb c = pixel(x, y);
            sum[0] += qRed(c), sum[1] += qGreen(c), sum[2] += qBlue(c);
        }
    for (double &v : sum) v /= double(block.width() * block.height());
    return sum;
}

TEST(GstRtcIce, ServerEntriesBecomeStunAndTurnUris) {
    const Json servers = Json::array({
        Json{{"urls", "stun:stun.example.org:3478"}},
        Json{{"urls", Json::array({"stun:second.example.org", "turn:relay.example.org:3478?transport=udp"})},
             {"username", "u:1@x"},
             {"credential", "p/w"}},
        Json{{"urls", "turns:secure.example.org:5349"}, {"username", "a"}, {"credential", "b"}},
        Json("stun:not-a-map.example.org"),
        Json{{"urls", "http://not-ice.example.org"}},
    });
    const gst_rtc::IceUris uris = gst_rtc::iceUris(servers);
    // The first STUN server only: webrtcbin takes one.
    EXPECT_EQ(uris.stun, "stun://stun.example.org:3478");
    // The user's ':' and '@' stay theirs.
    EXPECT_EQ(uris.turn, QStringList({"turn://u%3A1%40x:p%2Fw@relay.example.org:3478?transport=udp", "turns://a:b@secure.example.org:5349"}));
    EXPECT_TRUE(gst_rtc::iceUris(Json::array()).stun.isEmpty());
    EXPECT_TRUE(gst_rtc::iceUris(Json{{"urls", "stun:x"}}).stun.isEmpty()) << "a map is no list of servers";
}

TEST(GstRtcIce, CandidatesComeFromAddressesBeyondTheirOwnLink) {
    QList<QHostAddress> addresses;
    for (const char *a : {"127.0.0.1", "::1", "fe80::fc:ff:fe00:1", "169.254.7.1", "192.168.1.20", "fd00::2", "2001:db8::5", "192.168.1.20"})
        addresses << QHostAddress(QString::fromLatin1(a));
    EXPECT_EQ(gst_rtc::candidateAddresses(addresses), QStringList({"192.168.1.20", "fd00::2", "2001:db8::5"}));
    EXPECT_TRUE(gst_rtc::candidateAddresses({QHostAddress("fe80::1"), QHostAddress::LocalHost}).isEmpty())
        << "with nothing else the agent gathers as it would";
}

TEST(GstRtcSdp, CandidatesGoIntoTheirOwnSectionOnce) {
    const QString sdp = "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:video0\r\n"
                        "a=candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ host\r\nm=application 0 UDP/DTLS/SCTP webrtc-datachannel\r\n"
                        "a=mid:application1\r\n";
    const QString out = gst_rtc::withCandidates(sdp, {{0, "candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ host"},
                                                       {0, "a=candidate:2 1 UDP 2015363327 10.0.0.2 40002 typ host"},
                                                       {1, "candidate:3 1 UDP 1 127.0.0.1 40004 typ host"},
                                                       {1, "candidate:3 1 UDP 1 127.0.0.1 40004 typ host"},
                                                       {7, "candidate:9 1 UDP 1 127.0.0.1 1 typ host"}});
    const QStringList lines = out.split("\r\n");
    EXPECT_EQ(out.count("candidate:1 "), 1) << "already there";
    EXPECT_EQ(out.count("candidate:3 "), 1) << "given twice";
    EXPECT_FALSE(out.contains("candidate:9")) << "no such section";
    const int second = int(lines.indexOf("a=candidate:2 1 UDP 2015363327 10.0.0.2 40002 typ host"));
    const int application = int(lines.indexOf("m=application 0 UDP/DTLS/SCTP webrtc-datachannel"));
    ASSERT_GE(second, 0);
    EXPECT_LT(second, application);
    EXPECT_GT(int(lines.indexOf("a=candidate:3 1 UDP 1 127.0.0.1 40004 typ host")), application);
    EXPECT_TRUE(out.endsWith("\r\n"));
}

// The remote-session banner on the first screen makes the share service; GStreamer, whose
// first run scans every plug-in, waits for the first share. A fresh process: other tests start it.
TEST(GstRtcStart, MakingTheShareServiceLeavesGStreamerUnstarted) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ScreenShareService::instance();
            std::_Exit(gst_rtc::started() ? 3 : 0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(LoopbackSelfTest, AspectAndLandingVerdicts) {
    struct Case {
        double asked, got;
        bool match;
    };
    for (const Case &c : {Case{1440.0 / 900, 1280.0 / 800, true}, Case{1440.0 / 900, 1280.0 / 720, false}, Case{0, 1.5, true},
                          Case{1.6, 0, true}, Case{1.6, 1.619, true}, Case{1.6, 1.621, false}})
        EXPECT_EQ(ScreenShareLoopbackTest::aspectMatches(c.asked, c.got), c.match) << c.asked << " / " << c.got;
    EXPECT_TRUE(ScreenShareLoopbackTest::landed({320, 540}, {320, 540}));
    EXPECT_TRUE(ScreenShareLoopbackTest::landed({318, 541}, {320, 540}));
    EXPECT_FALSE(ScreenShareLoopbackTest::landed({316, 540}, {320, 540}));
    EXPECT_FALSE(ScreenShareLoopbackTest::landed({0, 0}, {320, 540}));
}

TEST(LoopbackSelfTest, OnlyTheValueThreeRequestsIt) {
    for (const auto &[value, wanted] : std::vector<std::pair<const char *, bool>>{{"3", true}, {" 3", false}, {"03", false}, {"2", false}}) {
        qputenv("QUARNHOLD_SCREENSHARE_SELFTEST", value);
        EXPECT_EQ(ScreenShareLoopbackTest::requested(), wanted) << value;
    }
    qunsetenv("QUARNHOLD_SCREENSHARE_SELFTEST");
    EXPECT_FALSE(ScreenShareLoopbackTest::requested());
}

TEST(LoopbackSelfTest, NoScreenSaysSoAndNothingMore) {
    ScreenShareService service;
    service.setScreensForTesting([] { return QList<ScreenShareService::Screen>(); });
    QStringList lines;
    ScreenShareLoopbackTest::Seams seams;
    seams.service = &service;
    seams.say = [&lines](const QString &line) { lines << line; };
    EXPECT_FALSE(runTask(ScreenShareLoopbackTest::run(seams)));
    EXPECT_EQ(lines, QStringList({"FAIL: no screens"}));
}

// A real share of a private X screen, watched by a viewer in this process over loopback.
class LoopbackShare : public ::testing::Test {
protected:
    void SetUp() override {
        QStringList lacking = gst_rtc::missingForHost() + gst_rtc::missingForViewer();
        lacking.removeDuplicates();
        if (!lacking.isEmpty()) GTEST_SKIP() << "GStreamer plug-ins missing here: " << lacking.join(", ").toStdString();
        display = test::lastingXDisplay(QStringLiteral("1280x720x24"));
        if (display.isEmpty()) GTEST_SKIP() << "no Xvfb on this machine";
        _oldDisplay = qgetenv("DISPLAY");
        qputenv("DISPLAY", display);
        backend = std::make_shared<XTestInputBackend>();
        ASSERT_TRUE(backend->connected());
        service.setScreensForTesting([] { return QList<ScreenShareService::Screen>{{"0", "Xvfb", QRect(0, 0, 1280, 720), true}}; });
        // No ICE server: the two ends meet on this computer's own addresses.
        service.setIceServersForTesting([]() -> QCoro::Task<Json> { co_return Json::array(); });
        service.setRtcFactory(gst_rtc::hostFactory(display));
        service.setInput(std::make_unique<RemoteInput>(std::make_unique<XTestInputBackend>()));
        seams.service = &service;
        seams.viewer = gst_rtc::viewerFactory();
        seams.pointer = [b = backend] { return b->pointer(); };
        seams.say = [this](const QString &line) { lines << line; };
    }
    void TearDown() override {
        if (!_oldDisplay.isNull()) qputenv("DISPLAY", _oldDisplay);
    }

    // One display for the suite: a capture's X connection may outlive its test.
    QByteArray display;
    std::shared_ptr<XTestInputBackend> backend;
    ScreenShareService service;
    ScreenShareLoopbackTest::Seams seams;
    QStringList lines;
    QByteArray _oldDisplay;
};

TEST_F(LoopbackShare, FramesReachTheViewerAndTheTouchMovesThePointer) {
    const bool passed = runTask(ScreenShareLoopbackTest::run(seams), 60s);
    const QString log = lines.join('\n');
    EXPECT_TRUE(passed) << log.toStdString();
    EXPECT_TRUE(lines.contains("ALL SCREENS PASS")) << log.toStdString();
    const QRegularExpressionMatch frames = QRegularExpression("framesDecoded=(\\d+) bytesReceived=(\\d+)").match(log);
    ASSERT_TRUE(frames.hasMatch()) << log.toStdString();
    EXPECT_GT(frames.captured(1).toInt(), 0);
    EXPECT_GT(frames.captured(2).toLongLong(), 0);
    EXPECT_TRUE(log.contains("received 1280x720  codec=video/H264")) << log.toStdString();
    EXPECT_TRUE(log.contains("aspect asked=1.778 got=1.778 MATCH")) << log.toStdString();
    // A quarter across and three quarters down the 1280×720 screen.
    EXPECT_TRUE(log.contains("cursor at 320,540 expected 320,540 LANDED")) << log.toStdString();
    EXPECT_FALSE(service.sharing()) << "the share is closed after the test";
}

TEST_F(LoopbackShare, DecodedFramesReachTheVideoSinkAtTheSharedSize) {
    // A saturated green shows a colour matrix the two ends disagree on; a grey would not.
    Display *painter = XOpenDisplay(display.constData());
    ASSERT_NE(painter, nullptr);
    const Window green = XCreateSimpleWindow(painter, DefaultRootWindow(painter), 560, 280, 160, 160, 0, 0, 0x00ff00);
    XMapRaised(painter, green);
    XSync(painter, False);
    const Json opened = runTask(service.open(10, QStringLiteral("0")), 30s);
    std::unique_ptr<RtcViewer> viewer = seams.viewer(Json::array());
    ASSERT_TRUE(viewer);
    QVideoSink sink;
    QSize seen;
    QVideoFrame last;
    int frames = 0;
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [&](const QVideoFrame &f) {
        ++frames;
        seen = f.size();
        last = f;
    });
    viewer->setVideoSink(&sink);
    const QString answer = runTask(viewer->answer(QString::fromStdString(opened.value("offer", "")), 6s), 10s);
    runTask(service.answer(QString::fromStdString(opened.value("sessionId", "")), answer), 10s);
    EXPECT_TRUE(test::waitUntil([&] { return frames >= 3; }, 20s)) << "frames on the sink: " << frames;
    EXPECT_EQ(seen, QSize(1280, 720));
    // The frame's planes and colour range read back as the screen's own colours.
    const QImage shown = last.toImage();
    ASSERT_EQ(shown.size(), QSize(1280, 720));
    const QRect block(600, 320, 64, 64);
    Display *x = XOpenDisplay(display.constData());
    ASSERT_NE(x, nullptr);
    XImage *grab = XGetImage(x, DefaultRootWindow(x), block.x(), block.y(), block.width(), block.height(), AllPlanes, ZPixmap);
    ASSERT_NE(grab, nullptr);
    const auto screen = meanOf(block, [&](int px, int py) { return QRgb(XGetPixel(grab, px - block.x(), py - block.y())) | 0xff000000u; });
    XDestroyImage(grab);
    XCloseDisplay(x);
    const auto decoded = meanOf(block, [&](int px, int py) { return shown.pixel(px, py); });
    EXPECT_GT(screen[1], 250.0) << "the green window is under the block";
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(decoded[c], screen[c], 12.0) << "channel " << c;
    // The stream names no colours: the frame must say the matrix the host wrote, or a GPU
    // shows that green off by a sixth.
    EXPECT_EQ(last.surfaceFormat().colorSpace(), QVideoFrameFormat::ColorSpace_BT601);
    EXPECT_EQ(last.surfaceFormat().colorRange(), QVideoFrameFormat::ColorRange_Video);
    XDestroyWindow(painter, green);
    XCloseDisplay(painter);
    viewer->setVideoSink(nullptr);
    viewer->close();
    service.closeAll();
}

// A window as a window manager lists it: in the root's client list, named in UTF-8.
struct ListedWindow {
    Display *x = nullptr;
    Window window = 0;
    ListedWindow(const QByteArray &display, QRect at, const char *name) : x(XOpenDisplay(display.constData())) {
        if (!x) return;
        const Window root = DefaultRootWindow(x);
        window = XCreateSimpleWindow(x, root, at.x(), at.y(), unsigned(at.width()), unsigned(at.height()), 0, 0, 0x3bb273);
        XMapRaised(x, window);
        const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
        XChangeProperty(x, window, XInternAtom(x, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(name), int(strlen(name)));
        XChangeProperty(x, root, XInternAtom(x, "_NET_CLIENT_LIST", False), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&window), 1);
        XSync(x, False);
    }
    void close() {
        if (!window) return;
        XDeleteProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_CLIENT_LIST", False));
        XDestroyWindow(x, std::exchange(window, 0));
        XSync(x, False);
    }
    ~ListedWindow() {
        if (!x) return;
        close();
        XCloseDisplay(x);
    }
};

// The "bye" messages among what the viewer heard on the host's channels.
QStringList byesIn(const QStringList &heard) {
    QStringList out;
    for (const QString &m : heard)
        if (m.contains("\"bye\"")) out << m;
    return out;
}

TEST_F(LoopbackShare, AListedWindowIsSharedAtItsOwnSize) {
    ListedWindow shown(display, QRect(200, 100, 400, 300), "Editor — notes");
    ASSERT_NE(shown.x, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return !backend->windows().isEmpty(); }, 5s));
    const QList<InputBackend::Window> listed = backend->windows();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].name, QStringLiteral("Editor — notes"));
    EXPECT_EQ(backend->windowBounds(listed[0].id), QRectF(200, 100, 400, 300));

    const Json opened = runTask(service.open(10, QString::number(listed[0].id)), 30s);
    EXPECT_EQ(opened.value("width", 0), 400);
    EXPECT_EQ(opened.value("source", Json::object()).value("name", ""), "Editor — notes");
    std::unique_ptr<RtcViewer> viewer = seams.viewer(Json::array());
    ASSERT_TRUE(viewer);
    QStringList heard;
    QObject::connect(viewer.get(), &RtcViewer::dataChannel, viewer.get(), [&](RtcDataChannel *channel) {
        QObject::connect(channel, &RtcDataChannel::message, viewer.get(), [&](const QString &text) { heard << text; });
    });
    QVideoSink sink;
    QSize seen;
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [&](const QVideoFrame &f) { seen = f.size(); });
    viewer->setVideoSink(&sink);
    const QString answer = runTask(viewer->answer(QString::fromStdString(opened.value("offer", "")), 6s), 10s);
    runTask(service.answer(QString::fromStdString(opened.value("sessionId", "")), answer), 10s);
    EXPECT_TRUE(test::waitUntil([&] { return seen.isValid(); }, 20s));
    EXPECT_EQ(seen, QSize(400, 300));
    // The window closes while it is shared: the process goes on, the share ends and the viewer hears why.
    shown.close();
    EXPECT_TRUE(test::waitUntil([&] { return !byesIn(heard).isEmpty(); }, 20s)) << heard.join('\n').toStdString();
    const QString bye = byesIn(heard).value(0);
    EXPECT_EQ(parseJson(bye.toUtf8()).value("reason", ""), ScreenShareService::SourceClosedReason) << bye.toStdString();
    EXPECT_FALSE(service.sharing());
    viewer->setVideoSink(nullptr);
    viewer->close();
    service.closeAll();
}

#if QH_TEST_GST
// The X screen grabber, subclassed and registered in its place: it grabs as before, and the
// test can reach the very element a share captures with. Once per process; later shares in
// this process get the same grabber.
struct CaptureSpy {
    static inline std::mutex lock;
    static inline GWeakRef newest;

    static void made(GTypeInstance *instance, gpointer) {
        std::lock_guard guard(lock);
        g_weak_ref_set(&newest, instance);
    }
    static bool install() {
        static const bool done = [] {
            if (!gst_init_check(nullptr, nullptr, nullptr)) return false;
            GstElementFactory *found = gst_element_factory_find("ximagesrc");
            if (!found) return false;
            auto *factory = GST_ELEMENT_FACTORY(gst_plugin_feature_load(GST_PLUGIN_FEATURE(found)));
            gst_object_unref(found);
            if (!factory) return false;
            const GType real = gst_element_factory_get_element_type(factory);
            gst_object_unref(factory);
            GTypeQuery sizes{};
            g_type_query(real, &sizes);
            const GType spied = g_type_register_static_simple(real, "QhTestSpiedCapture", sizes.class_size, nullptr,
                                                               sizes.instance_size, made, GTypeFlags(0));
            g_weak_ref_init(&newest, nullptr);
            return gst_element_register(nullptr, "ximagesrc", GST_RANK_PRIMARY, spied) == TRUE;
        }();
        return done;
    }
    static GstElement *take() {
        std::lock_guard guard(lock);
        return GST_ELEMENT(g_weak_ref_get(&newest));
    }
};

// A monitor unplugged mid-share shows as an error from the capture element; the share ends
// once, telling the viewer why, however often the grabber repeats it.
TEST_F(LoopbackShare, ACaptureErrorEndsTheShareOnceWithABye) {
    ASSERT_TRUE(CaptureSpy::install());
    const Json opened = runTask(service.open(10, QStringLiteral("0")), 30s);
    GstElement *capture = CaptureSpy::take();
    ASSERT_NE(capture, nullptr);
    QStringList heard;
    std::unique_ptr<RtcViewer> viewer = seams.viewer(Json::array());
    ASSERT_TRUE(viewer);
    QObject::connect(viewer.get(), &RtcViewer::dataChannel, viewer.get(), [&](RtcDataChannel *channel) {
        QObject::connect(channel, &RtcDataChannel::message, viewer.get(), [&](const QString &text) { heard << text; });
    });
    QVideoSink sink;
    bool framed = false;
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [&](const QVideoFrame &) { framed = true; });
    viewer->setVideoSink(&sink);
    const QString answer = runTask(viewer->answer(QString::fromStdString(opened.value("offer", "")), 6s), 10s);
    runTask(service.answer(QString::fromStdString(opened.value("sessionId", "")), answer), 10s);
    EXPECT_TRUE(test::waitUntil([&] { return framed; }, 20s));
    ASSERT_TRUE(service.sharing());

    for (int i = 0; i < 2; ++i)
        GST_ELEMENT_ERROR(capture, RESOURCE, READ, ("Could not get image from the screen"), ("the output went away"));
    EXPECT_TRUE(test::waitUntil([&] { return !byesIn(heard).isEmpty(); }, 20s)) << heard.join('\n').toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return !service.sharing(); }, 5s));
    const QStringList byes = byesIn(heard);
    ASSERT_EQ(byes.size(), 1) << byes.join('\n').toStdString();
    EXPECT_EQ(parseJson(byes[0].toUtf8()).value("reason", ""), ScreenShareService::SourceClosedReason) << byes[0].toStdString();
    gst_object_unref(capture);
    viewer->setVideoSink(nullptr);
    viewer->close();
    service.closeAll();
}
#endif

TEST_F(LoopbackShare, AnAnswerThatIsNoDescriptionIsRefused) {
    const Json opened = runTask(service.open(10, QStringLiteral("0")), 30s);
    const QString id = QString::fromStdString(opened.value("sessionId", ""));
    EXPECT_TRUE(QString::fromStdString(opened.value("offer", "")).contains("m=video"));
    EXPECT_TRUE(QString::fromStdString(opened.value("offer", "")).contains("m=application"));
    EXPECT_THROW(runTask(service.answer(id, QStringLiteral("not sdp at all")), 10s), std::exception);
    service.close(id);
    EXPECT_FALSE(service.sharing());
}

} // namespace
