// What a screen reader is told when the live region speaks. The checks run in a child of this
// program on an accessibility bus of its own (AccessibilityBus), where the AT-SPI bridge is
// live: they record Qt's accessibility events in the process, then a listener on the bus
// (pyatspi, as a screen reader listens) hears what the bridge published.
#include <gtest/gtest.h>
#include <QAccessible>
#include <QProcess>
#include <QQuickItem>

#include "accessibility_bus.h"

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
    test::AccessibilityBus::stayUpUntilInputCloses(30s);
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

TEST(LiveRegion, IsSpokenOverTheAccessibilityBus) {
    test::AccessibilityBus bus;
    if (!bus.missing().isEmpty()) GTEST_SKIP() << bus.missing().toStdString();
    auto &listener = bus.python(kListener);
    ASSERT_TRUE(listener.waitFor(QStringLiteral("ready"), 20s)) << "the listener did not start: " << listener.lines.join('\n').toStdString();
    auto &child = bus.child(QStringLiteral("LiveRegionInASession.*"), QString::fromLatin1(kChildFlag));

    const QString second = QStringLiteral("object:state-changed:showing|notification|1|Waiting on you: Delete old notes.txt?");
    const bool both = listener.waitFor(second, 30s);
    child.process.closeWriteChannel();
    ASSERT_TRUE(test::waitUntil([&] { return child.process.state() == QProcess::NotRunning; }, 30s));
    child.read();
    const QString childOut = child.lines.join('\n') + QString::fromUtf8(child.process.readAll());
    listener.process.closeWriteChannel();
    listener.process.waitForFinished(5000);
    listener.read();
    const QStringList &lines = listener.lines;

    EXPECT_EQ(child.process.exitCode(), 0) << childOut.toStdString();
    EXPECT_TRUE(childOut.contains(QStringLiteral("[  PASSED  ] 3 tests"))) << childOut.toStdString();
    EXPECT_TRUE(both) << "heard on the bus:\n" << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("object:state-changed:showing|notification|1|Entry saved"))) << lines.join('\n').toStdString();
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(QStringLiteral("|notification|0|"))) << "a notification hid, which some readers speak again: " << line.toStdString();
}

} // namespace

namespace {

// A thing said leaves the tree a while after it was told, destroyed and never hidden: an old
// notification left on the bus reads as news that never went (met again through sign-in).
TEST(LiveRegion, WhatWasSaidLeavesTheTreeOnceHeard) {
    platform::Announcer announcer;
    test::QmlHarness h;
    QObject *region = h.load(QStringLiteral("ZqLiveRegion.qml"),
                             {{"announcer", QVariant::fromValue<QObject *>(&announcer)}, {"keptFor", 30}});
    ASSERT_TRUE(region) << h.errors().join('\n').toStdString();
    const auto utterances = [&] {
        int n = 0;
        for (QQuickItem *child : qobject_cast<QQuickItem *>(region)->childItems()) n += child->objectName() == u"zqUtterance";
        return n;
    };
    announcer.say(QStringLiteral("Create Your Avatar"));
    EXPECT_EQ(utterances(), 1);
    EXPECT_TRUE(test::waitUntil([&] { return utterances() == 0; }, 2s)) << "the notification stays in the tree";
}

} // namespace
