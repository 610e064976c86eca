// What a screen reader is told when the live region speaks. Qt tells assistive technology
// anything only while accessibility is on, which a bridge turns on: so the checks run in a
// child of this program on a private X display, D-Bus session and accessibility bus, where the
// AT-SPI bridge is live. There they record Qt's accessibility events in the process, then a
// listener on the accessibility bus (pyatspi, as a screen reader listens) hears what the
// bridge published.
#include <gtest/gtest.h>
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <poll.h>

#include "own_x_server.h"
#include "platform/registry/navigator.h"
#include "platform/time/clock.h"
#include "qml_harness.h"
#include "run_task.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

constexpr const char *kChildFlag = "QH_LIVE_REGION_CHILD";

struct Heard {
    QAccessible::Event type;
    QAccessible::Role role;
    QString name;
};

QList<Heard> *g_heard = nullptr;

void hear(QAccessibleEvent *event) {
    QAccessibleInterface *node = event->accessibleInterface();
    if (g_heard && node && (event->type() == QAccessible::ObjectShow || event->type() == QAccessible::ObjectHide))
        g_heard->append(Heard{event->type(), node->role(), node->text(QAccessible::Name)});
    // The bridge still hears everything: the handler stands in for it only while it runs.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(hear);
}

// Runs only inside LiveRegion.IsSpokenOverTheAccessibilityBus, which starts it.
class LiveRegionInASession : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty(kChildFlag)) GTEST_SKIP() << "runs inside LiveRegion.IsSpokenOverTheAccessibilityBus";
        ASSERT_TRUE(test::waitUntil([] { return QAccessible::isActive(); }, 10s)) << "the AT-SPI bridge did not turn accessibility on";
        g_heard = &heard;
        QAccessible::installUpdateHandler(hear);
    }
    void TearDown() override {
        QAccessible::installUpdateHandler(nullptr);
        g_heard = nullptr;
    }
    // The notifications that became showing, in order.
    QStringList spoken() const {
        QStringList out;
        for (const Heard &h : heard)
            if (h.type == QAccessible::ObjectShow && h.role == QAccessible::Notification) out << h.name;
        return out;
    }
    int notificationsHidden() const {
        int n = 0;
        for (const Heard &h : heard) n += h.type == QAccessible::ObjectHide && h.role == QAccessible::Notification;
        return n;
    }
    QList<Heard> heard;
};

TEST_F(LiveRegionInASession, EachThingSaidShowsANotificationWithItsWordsAndNoneIsHidden) {
    platform::Announcer announcer;
    test::QmlHarness h;
    QObject *region = h.load(QStringLiteral("ZqLiveRegion.qml"), {{"announcer", QVariant::fromValue<QObject *>(&announcer)}});
    ASSERT_TRUE(region) << h.errors().join('\n').toStdString();
    announcer.say(QStringLiteral("Copied to the clipboard"));
    announcer.say(QStringLiteral("Copied to the clipboard"));
    announcer.say(QStringLiteral("Waiting on you: Delete old notes.txt?"));
    EXPECT_EQ(spoken(), (QStringList{"Copied to the clipboard", "Copied to the clipboard", "Waiting on you: Delete old notes.txt?"}));
    // Some screen readers speak a notification again when it hides: the old one is destroyed instead.
    EXPECT_EQ(notificationsHidden(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int kept = 0;
    for (QQuickItem *child : qobject_cast<QQuickItem *>(region)->childItems()) kept += child->objectName() == u"zqUtterance";
    EXPECT_EQ(kept, 1);
}

// The path the app takes: a toast shown through the navigator reaches the window's region.
TEST_F(LiveRegionInASession, AToastReachesTheRegionThroughTheNavigator) {
    platform::ScopedManualClock clock;
    test::QmlHarness h;
    QObject *region = h.load(QStringLiteral("ZqLiveRegion.qml"),
                             {{"announcer", QVariant::fromValue<QObject *>(&platform::Navigator::instance().announcer())}});
    ASSERT_TRUE(region) << h.errors().join('\n').toStdString();
    platform::Navigator::instance().snackbar().show(platform::Message{.kind = "success", .title = "Saved", .text = "Entry saved"});
    EXPECT_EQ(spoken(), QStringList{"Saved. Entry saved"});
    platform::Navigator::instance().snackbar().dismiss();
}

// Says two things for the listener, then stays up (it answers the listener's questions about
// the nodes) until the parent closes its input.
TEST_F(LiveRegionInASession, SpeaksForTheListener) {
    QAccessible::installUpdateHandler(nullptr);
    platform::Announcer announcer;
    test::QmlHarness h;
    ASSERT_TRUE(h.load(QStringLiteral("ZqLiveRegion.qml"), {{"announcer", QVariant::fromValue<QObject *>(&announcer)}}))
        << h.errors().join('\n').toStdString();
    h.waitForFrames(1);
    announcer.say(QStringLiteral("Entry saved"));
    test::waitUntil([] { return false; }, 300ms);  // the listener reads the first node before it goes
    announcer.say(QStringLiteral("Waiting on you: Delete old notes.txt?"));
    test::waitUntil([] {
        pollfd in{0, POLLIN, 0};
        return ::poll(&in, 1, 0) > 0 && (in.revents & (POLLHUP | POLLIN));
    }, 30s);
}

// A screen reader's view: what reaches the accessibility bus.
const char *kListener = R"(
import sys, pyatspi
from gi.repository import GLib
def heard(e):
    try:
        print("%s|%s|%d|%s" % (e.type, e.source.getRoleName(), e.detail1, e.source.name), flush=True)
    except Exception as x:
        print("error|%s" % x, flush=True)
pyatspi.Registry.registerEventListener(heard, "object:state-changed:showing")
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, lambda *a: pyatspi.Registry.stop())
GLib.timeout_add(60000, lambda: pyatspi.Registry.stop())
GLib.idle_add(lambda: print("ready", flush=True))
pyatspi.Registry.start()
)";

QString program(const QString &name, const QStringList &extra = {}) {
    for (const QString &p : QStringList{name} + extra)
        if (QString found = p.startsWith(u'/') ? (QFile::exists(p) ? p : QString()) : QStandardPaths::findExecutable(p); !found.isEmpty())
            return found;
    return {};
}

TEST(LiveRegion, IsSpokenOverTheAccessibilityBus) {
    const QString daemon = program(QStringLiteral("dbus-daemon"));
    const QString launcher = program(QStringLiteral("/usr/libexec/at-spi-bus-launcher"));
    const QString python = program(QStringLiteral("/usr/bin/python3"), {QStringLiteral("python3")});
    if (daemon.isEmpty() || launcher.isEmpty() || python.isEmpty()) GTEST_SKIP() << "needs dbus, at-spi2-core and python3";
    if (QProcess::execute(python, {QStringLiteral("-c"), QStringLiteral("import pyatspi")}) != 0) GTEST_SKIP() << "needs python3-pyatspi";
    test::OwnXServer x;
    if (x.display.isEmpty()) GTEST_SKIP() << "needs Xvfb";

    QProcess bus;
    bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForStarted());
    ASSERT_TRUE(test::waitUntil([&] { return bus.canReadLine(); }, 10s)) << "the session bus gave no address";
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    env.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(x.display));
    env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    QProcess a11y;
    a11y.setProcessEnvironment(env);
    a11y.start(launcher, {QStringLiteral("--launch-immediately")});
    ASSERT_TRUE(a11y.waitForStarted());

    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("listen.py"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kListener);
    }
    QProcess listener;
    listener.setProcessEnvironment(env);
    listener.start(python, {script});
    QStringList lines;
    const auto readLines = [&] {
        while (listener.canReadLine()) lines << QString::fromUtf8(listener.readLine()).trimmed();
    };
    ASSERT_TRUE(test::waitUntil([&] { readLines(); return lines.contains(QStringLiteral("ready")); }, 20s))
        << "the listener did not start: " << listener.readAllStandardError().toStdString();

    QProcess child;
    QProcessEnvironment childEnv = env;
    childEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    childEnv.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    childEnv.insert(QString::fromLatin1(kChildFlag), QStringLiteral("1"));
    child.setProcessEnvironment(childEnv);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=LiveRegionInASession.*")});
    ASSERT_TRUE(child.waitForStarted());

    const QString second = QStringLiteral("object:state-changed:showing|notification|1|Waiting on you: Delete old notes.txt?");
    const bool both = test::waitUntil([&] { readLines(); return lines.contains(second); }, 30s);
    child.closeWriteChannel();
    ASSERT_TRUE(test::waitUntil([&] { return child.state() == QProcess::NotRunning; }, 30s));
    const QString childOut = QString::fromUtf8(child.readAll());
    listener.closeWriteChannel();
    listener.waitForFinished(5000);
    readLines();
    a11y.terminate();
    a11y.waitForFinished(5000);
    bus.terminate();
    bus.waitForFinished(5000);

    EXPECT_EQ(child.exitCode(), 0) << childOut.toStdString();
    EXPECT_TRUE(childOut.contains(QStringLiteral("[  PASSED  ] 3 tests"))) << childOut.toStdString();
    EXPECT_TRUE(both) << "heard on the bus:\n" << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("object:state-changed:showing|notification|1|Entry saved"))) << lines.join('\n').toStdString();
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(QStringLiteral("|notification|0|"))) << "a notification hid, which some readers speak again: " << line.toStdString();
}

} // namespace
