// This computer's screen watched live from the app itself, through the real application: from
// an empty home folder a new person signs up, opens the device roster, watches this computer
// among their computers while the banner says it is shared, clicks into the picture (the X
// pointer moves there), types and pastes into a program on the shared screen, and ends it with
// Stop sharing. Full screen, and the other monitor picked from the map. Screenshots in both looks.
#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>
#include <QClipboard>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include "kit/agent/device_presence_bar_model.h"
#include "own_x_server.h"
#include "services/cloud/cloud_computers.h"
#include "services/cloud/cloud_screen_launcher.h"
#include "services/device/channel/device_presence.h"
#include "platform/registry/registry.h"
#include "services/screen_share/gst_rtc.h"
#include "services/screen_share/screen_share_service.h"
#include "services/screen_share/xtest_input_backend.h"
#include "services/theme/app_theme_service.h"
#include "temp_home.h"
#include "walk.h"
// Last: Xlib's macros must not meet Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

void screenShareShots(Walk &walk, const QString &name) {
    auto theme = platform::Registry::instance().tryFind<AppThemeService>();
    if (!theme) return walk.shot(name);
    const auto look = [&] { return name + (theme->isLightMode() ? QStringLiteral("-light") : QStringLiteral("-dark")); };
    walk.shot(look());
    const int was = theme->brightnessModeIndex();
    theme->setBrightnessModeIndex(int(theme->isLightMode() ? AppBrightnessMode::dark : AppBrightnessMode::light));
    walk.shot(look());
    theme->setBrightnessModeIndex(was);
}

// The shared computer's two monitors, side by side on its X display: 1280×720 (primary) and
// 1024×720 to its right.
const QRect kLeftMonitor(0, 0, 1280, 720), kRightMonitor(1280, 0, 1024, 720);

// A program on the shared screen: a window with colour bands over both monitors that has the
// keyboard focus and writes down what is typed into it, and pastes this display's clipboard on
// Ctrl+V. It also holds that clipboard for the host, as a desktop's clipboard manager would.
class SharedScreenProgram {
public:
    explicit SharedScreenProgram(const QByteArray &display) : _d(XOpenDisplay(display.constData())) {
        if (!_d) return;
        const int screen = DefaultScreen(_d);
        const Window root = RootWindow(_d, screen);
        const int width = kRightMonitor.right() + 1;
        const Pixmap bands = XCreatePixmap(_d, root, width, 720, DefaultDepth(_d, screen));
        GC gc = XCreateGC(_d, bands, 0, nullptr);
        const unsigned long colours[] = {0x2f6fdf, 0xf2a93b, 0x3bb273, 0xe15554, 0x7768ae, 0x1fb5c9, 0xd96ab4, 0x8fbf3f, 0x5a6472};
        for (int i = 0; i < 9; ++i) {
            XSetForeground(_d, gc, colours[i]);
            XFillRectangle(_d, bands, gc, i * 256, 0, 256, 720);
        }
        XFreeGC(_d, gc);
        _window = XCreateSimpleWindow(_d, root, 0, 0, width, 720, 0, 0, 0);
        XSetWindowBackgroundPixmap(_d, _window, bands);
        XFreePixmap(_d, bands);
        XSelectInput(_d, _window, KeyPressMask);
        XMapRaised(_d, _window);
        _owner = XCreateSimpleWindow(_d, root, 0, 0, 1, 1, 0, 0, 0);
        _clipboard = XInternAtom(_d, "CLIPBOARD", False);
        _utf8 = XInternAtom(_d, "UTF8_STRING", False);
        _targets = XInternAtom(_d, "TARGETS", False);
        _into = XInternAtom(_d, "QH_PASTED", False);
        XSync(_d, False);
        XSetInputFocus(_d, _window, RevertToParent, CurrentTime);
        XSync(_d, False);
        _pump.setInterval(10);
        QObject::connect(&_pump, &QTimer::timeout, [this] { pump(); });
        _pump.start();
    }
    ~SharedScreenProgram() {
        if (_d) XCloseDisplay(_d);
    }
    bool ok() const { return _d != nullptr; }
    const QString &typed() const { return _typed; }

    // The host's clipboard.
    std::optional<QString> owned() const { return _owned; }
    bool own(const QString &text) {
        _owned = text;
        ++_changes;
        XSetSelectionOwner(_d, _clipboard, _owner, CurrentTime);
        XFlush(_d);
        return XGetSelectionOwner(_d, _clipboard) == _owner;
    }
    quint64 changes() const { return _changes; }

private:
    void pump() {
        while (XPending(_d)) {
            XEvent e;
            XNextEvent(_d, &e);
            if (e.type == KeyPress) {
                char text[16] = {};
                KeySym sym = 0;
                const int n = XLookupString(&e.xkey, text, sizeof text - 1, &sym, nullptr);
                if ((e.xkey.state & ControlMask) && (sym == XK_v || sym == XK_V)) {
                    XConvertSelection(_d, _clipboard, _utf8, _into, _window, CurrentTime);
                } else if (n > 0 && !(e.xkey.state & ControlMask)) {
                    _typed += QString::fromLatin1(text, n);
                }
            } else if (e.type == SelectionRequest) {
                answer(e.xselectionrequest);
            } else if (e.type == SelectionNotify && e.xselection.property != None) {
                Atom type = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char *data = nullptr;
                XGetWindowProperty(_d, _window, _into, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after, &data);
                if (data) {
                    _typed += QString::fromUtf8(reinterpret_cast<const char *>(data), int(count));
                    XFree(data);
                }
            }
        }
    }
    void answer(const XSelectionRequestEvent &r) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = r.requestor;
        reply.selection = r.selection;
        reply.target = r.target;
        reply.time = r.time;
        reply.property = None;
        if (_owned && (r.target == _utf8 || r.target == XA_STRING)) {
            const QByteArray bytes = _owned->toUtf8();
            XChangeProperty(_d, r.requestor, r.property, r.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(bytes.constData()), int(bytes.size()));
            reply.property = r.property;
        } else if (r.target == _targets) {
            const Atom offered[] = {_targets, _utf8, XA_STRING};
            XChangeProperty(_d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char *>(offered), 3);
            reply.property = r.property;
        }
        XSendEvent(_d, r.requestor, False, 0, reinterpret_cast<XEvent *>(&reply));
        XFlush(_d);
    }

    Display *_d = nullptr;
    Window _window = 0, _owner = 0;
    Atom _clipboard = 0, _utf8 = 0, _targets = 0, _into = 0;
    QTimer _pump;
    QString _typed;
    std::optional<QString> _owned;
    quint64 _changes = 0;
};

// Whether the pointer rests on the full-screen view's floating bar, which holds it shown.
bool barHeld(QQuickItem *bar) {
    for (QObject *handler : bar->children())
        if (handler->inherits("QQuickHoverHandler")) return handler->property("hovered").toBool();
    return false;
}

QString textOf(Walk &walk, const QString &name) {
    QQuickItem *item = walk.find(name);
    return item ? item->property("text").toString() : QString();
}

} // namespace

TEST(ScreenShareWalk, WatchThisComputerClickTypeAndStop) {
    QStringList lacking = gst_rtc::missingForHost() + gst_rtc::missingForViewer();
    lacking.removeDuplicates();
    if (!lacking.isEmpty()) GTEST_SKIP() << "GStreamer plug-ins missing here: " << lacking.join(", ").toStdString();
    const QByteArray display = lastingXDisplay(QStringLiteral("2304x720x24"));
    if (display.isEmpty()) GTEST_SKIP() << "no Xvfb on this machine";
    const QString home = TempHome::current()->path();
    ASSERT_TRUE(QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << "the walk starts from an empty home folder";
    qputenv("DISPLAY", display);
    SharedScreenProgram program(display);
    ASSERT_TRUE(program.ok());
    struct LetGo {
        ~LetGo() { ScreenShareService::instance().closeAll(); }
    } letGo;

    // The window itself is offscreen: the shared screen is the walk's X display.
    ScreenShareService &host = ScreenShareService::instance();
    host.setScreensForTesting([] {
        return QList<ScreenShareService::Screen>{{"0", "DP-1", kLeftMonitor, true}, {"1", "HDMI-1", kRightMonitor, false}};
    });
    // This computer's server offers no relay, and the walk reaches no public STUN server.
    host.setIceServersForTesting([]() -> QCoro::Task<Json> { co_return Json::array(); });
    // The host's clipboard is the shared display's, held by the program there.
    host.setClipboard({[&] { return program.owned(); }, [&](const QString &text) { return program.own(text); },
                       [&] { return program.changes(); }});

    ConfiguredModelEndpoint endpoint;
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("screen.walk@example.com"));
    if (HasFatalFailure()) return;

    // The roster lists this computer once, among the person's devices, and offers no Watch on
    // its own row: watching it would mirror the screen into itself.
    ASSERT_TRUE(walk.wait("titleBarPresence"));
    walk.click(walk.find("presencePill", walk.find("titleBarPresence")));
    ASSERT_TRUE(walk.wait("rosterHeader"));
    std::optional<CloudComputer> ownScreen;
    ASSERT_TRUE(walk.waitFor([&] {
        for (const ZqDevice &d : DevicePresence::instance().devices())
            if (d.isThisDevice) ownScreen = DevicePresenceBarModel::screenOf(d, CloudComputers::instance().computers());
        return ownScreen.has_value();
    }, 40s)) << "this computer's screen never joined the person's computers";
    EXPECT_FALSE(walk.find("rosterDeviceWatch")) << "this computer's own row offers to watch itself";
    EXPECT_FALSE(walk.find("rosterCloudComputer")) << "this computer is listed again as a cloud computer";
    screenShareShots(walk, "s01-roster");
    // As Watch does: the list closes, then the viewer opens.
    QObject *bar = walk.find("titleBarPresence")->property("model").value<QObject *>();
    ASSERT_TRUE(bar && QMetaObject::invokeMethod(bar, "closePopup"));
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("rosterHeader") == nullptr; })) << "the device list stays open";
    // The viewer is the one another computer's Watch opens; here it watches this computer's own
    // display, which the walk owns, so one process shows both ends.
    CloudScreenLauncher::instance().open(ownScreen->toMap());

    // Live, while the banner says this computer is shared.
    ASSERT_TRUE(walk.wait("cloudScreenPage"));
    ASSERT_TRUE(walk.waitFor([&] { return textOf(walk, "cloudScreenStatus").startsWith(QStringLiteral("Live")); }, 60s))
        << "status: " << textOf(walk, "cloudScreenStatus").toStdString() << "\n  " << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *banner = walk.find("remoteSessionBanner");
        return banner && banner->isVisible();
    }));
    EXPECT_TRUE(host.sharing());
    // The overlay leaves the banner in sight.
    QQuickItem *page = walk.find("cloudScreenPage");
    QQuickItem *banner = walk.find("remoteSessionBanner");
    ASSERT_TRUE(page && banner);
    EXPECT_GE(page->mapToScene(QPointF(0, 0)).y(), banner->mapToScene(QPointF(0, banner->height())).y() - 1);
    // The host's statistics reach the status line.
    EXPECT_TRUE(walk.waitFor([&] { return textOf(walk, "cloudScreenStatus").contains(QStringLiteral("1280×720")); }, 20s))
        << "status: " << textOf(walk, "cloudScreenStatus").toStdString();
    screenShareShots(walk, "s02-live");

    // A click in the middle of the picture moves this display's pointer there.
    XTestInputBackend pointer;
    walk.click("cloudScreenPointer");
    EXPECT_TRUE(walk.waitFor([&] {
        const std::optional<QPoint> at = pointer.pointer();
        return at && std::abs(at->x() - 640) <= 3 && std::abs(at->y() - 360) <= 3;
    }, 10s)) << "pointer at " << (pointer.pointer() ? pointer.pointer()->x() : -1) << "," << (pointer.pointer() ? pointer.pointer()->y() : -1);

    // Typing over the picture types into the program on the shared screen.
    for (const QChar c : QStringLiteral("hello remote")) QTest::keyClick(app.window, c.toLatin1());
    EXPECT_TRUE(walk.waitFor([&] { return program.typed() == QStringLiteral("hello remote"); }, 10s))
        << "typed there: " << program.typed().toStdString();
    // Text copied on this computer is pasted there with Ctrl+V.
    QGuiApplication::clipboard()->setText(QStringLiteral(" and what I copied"));
    QTest::keyClick(app.window, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(walk.waitFor([&] { return program.typed() == QStringLiteral("hello remote and what I copied"); }, 10s))
        << "typed there: " << program.typed().toStdString();
    EXPECT_EQ(program.owned(), QStringLiteral(" and what I copied")) << "the shared display's clipboard holds it too";

    // Full screen: the shell's own chrome goes, the floating bar hides after a while and comes
    // back from the handle.
    ASSERT_TRUE(walk.find("desktopTitleBar"));
    walk.click("cloudScreenFullScreen");
    ASSERT_TRUE(walk.wait("cloudScreenImmersiveBar"));
    EXPECT_TRUE(walk.waitFor([&] { return walk.find("desktopTitleBar") == nullptr; })) << "the title bar stays in full screen";
    screenShareShots(walk, "s02b-full-screen");
    EXPECT_TRUE(walk.waitFor([&] { return walk.find("cloudScreenHandle") != nullptr; }, 10s)) << "the bar hides by itself";
    walk.hover("cloudScreenHandle");
    EXPECT_TRUE(walk.waitFor([&] { return walk.find("cloudScreenImmersiveBar") != nullptr; }, 5s)) << "the handle brings it back";
    // The bar hides again 3 s after it was woken or the pointer left it, which a busy machine
    // can take between two steps: as a person would, the walk wakes it from the handle and
    // rests the pointer on it, which holds it, before it reads or clicks it.
    const auto holdBar = [&] {
        return walk.waitFor([&] {
            if (QQuickItem *handle = walk.find("cloudScreenHandle")) walk.click(handle);
            QQuickItem *bar = walk.find("cloudScreenImmersiveBar");
            if (!bar) return false;
            walk.hover(bar);
            return barHeld(bar) && walk.find("cloudScreenImmersiveBar") == bar;
        });
    };
    const auto barStatus = [&] { return holdBar() ? textOf(walk, "cloudScreenImmersiveStatus") : QString(); };
    // The map's two monitor tiles, once the dialog has laid them out.
    const auto monitorTiles = [&] {
        QList<QQuickItem *> tiles;
        walk.waitFor([&] {
            tiles.clear();
            visit(walk.find("cloudScreenSourceDialog"), [&](QQuickItem *item) {
                if (item->objectName() == QLatin1String("cloudScreenMonitorTile")) tiles << item;
                return false;
            });
            return tiles.size() == 2;
        });
        return tiles;
    };

    // The other monitor, chosen from the floating bar on the map of the two as they stand.
    ASSERT_TRUE(holdBar());
    walk.click("cloudScreenImmersiveChoose");
    ASSERT_TRUE(walk.wait("cloudScreenSourceDialog"));
    QList<QQuickItem *> tiles = monitorTiles();
    ASSERT_EQ(tiles.size(), 2) << walk.screen().toStdString();
    const auto sceneRect = [](QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    EXPECT_LT(sceneRect(tiles[0]).right(), sceneRect(tiles[1]).left()) << "the second monitor stands to the right";
    EXPECT_NEAR(sceneRect(tiles[0]).top(), sceneRect(tiles[1]).top(), 1) << "their tops are aligned";
    EXPECT_GT(sceneRect(tiles[0]).width(), sceneRect(tiles[1]).width()) << "the wider monitor is drawn wider";
    screenShareShots(walk, "s02c-source-picker");
    // Cancel leaves the picture as it was; the map opens again as it stood.
    walk.click("cloudScreenSourceCancel");
    EXPECT_TRUE(walk.waitFor([&] { return walk.find("cloudScreenSourceDialog") == nullptr; }));
    ASSERT_TRUE(holdBar());
    EXPECT_TRUE(textOf(walk, "cloudScreenImmersiveStatus").contains(QStringLiteral("1280×720")));
    walk.click("cloudScreenImmersiveChoose");
    ASSERT_TRUE(walk.wait("cloudScreenSourceDialog"));
    tiles = monitorTiles();
    ASSERT_EQ(tiles.size(), 2) << walk.screen().toStdString();
    walk.click(tiles[1]);
    EXPECT_TRUE(walk.waitFor([&] { return walk.find("cloudScreenSourceDialog") == nullptr; }));
    EXPECT_TRUE(walk.waitFor([&] {
        const QString status = barStatus();
        return status.startsWith(QStringLiteral("Live")) && status.contains(QStringLiteral("1024×720"));
    }, 60s)) << "status: " << barStatus().toStdString();
    EXPECT_TRUE(host.sharing());
    screenShareShots(walk, "s02d-other-monitor");

    walk.key(Qt::Key_F11);
    EXPECT_TRUE(walk.waitFor([&] { return walk.find("cloudScreenBar") != nullptr; }));
    EXPECT_TRUE(walk.waitFor([&] { return walk.find("desktopTitleBar") != nullptr; })) << "leaving full screen brings the title bar back";

    // Stop sharing ends it: the viewer says the session ended here.
    walk.click("remoteSessionStop");
    EXPECT_TRUE(walk.waitFor([&] { return !host.sharing(); }));
    EXPECT_TRUE(walk.waitFor([&] { return textOf(walk, "cloudScreenPanelTitle").startsWith(QStringLiteral("The session was ended on ")); }, 20s))
        << "panel: " << textOf(walk, "cloudScreenPanelTitle").toStdString();
    ASSERT_TRUE(walk.wait("cloudScreenReconnect"));
    screenShareShots(walk, "s03-ended");
    // Closed by keyboard: the bar's buttons are Tab stops that Space presses.
    QQuickItem *close = walk.find("cloudScreenClose");
    ASSERT_TRUE(close);
    QQuickItem *press = nullptr;
    for (QQuickItem *child : close->childItems())
        if (child->activeFocusOnTab()) press = child;
    ASSERT_TRUE(press) << "the bar's Close is a Tab stop";
    press->forceActiveFocus(Qt::TabFocusReason);
    walk.key(Qt::Key_Space);
    EXPECT_TRUE(walk.waitFor([&] { return walk.find("cloudScreenPage") == nullptr; }));
}
