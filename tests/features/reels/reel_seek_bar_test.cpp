// The reel's seek bar under a pointer: a tap seeks without pausing, a drag pauses, follows the
// pointer and asks to play again on release; from the keyboard the arrows step it.
#include <gtest/gtest.h>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QKeyEvent>
#include <QCoreApplication>

#include "pointer_input.h"
#include "qml_harness.h"
#include "temp_home.h"

namespace qh {
namespace {

QStringList eventsOf(QObject *root) { return root->property("events").toStringList(); }

// Sent straight to the window, which passes keys to the item with active focus. The call returns
// after delivery, so the events can be read right away.
void tapKey(QQuickWindow *w, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

TEST(ReelSeekBar, ATapSeeksADragPausesFollowsAndPlaysOnRelease) {
    // The probe is a real file in the temporary home. Its width of 200 turns x into a fraction: 50
    // / 200 gives 0.25.
    const QString file = test::TempHome::current()->path() + QStringLiteral("/seek_bar_probe.qml");
    QFile probe(file);
    ASSERT_TRUE(probe.open(QIODevice::WriteOnly));
    probe.write(R"(import QtQuick
import Quarnhold
ReelSeekBar {
    width: 200
    property var events: []
    onSeek: (f) => events = events.concat(["seek " + f.toFixed(2)])
    onDragStarted: events = events.concat(["pause"])
    onDragEnded: events = events.concat(["play"])
}
)");
    // Closed before loading, so that the engine finds the whole text on disk.
    probe.close();
    test::QmlHarness h;
    QObject *root = h.load(file);
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    ASSERT_TRUE(h.waitForFrames(1));
    QQuickWindow *w = h.window();

    test::click(w, QPoint(50, 20));
    EXPECT_EQ(eventsOf(root), QStringList({"seek 0.25"})) << "a tap seeks to the point and neither pauses nor plays";

    root->setProperty("events", QStringList());
    // The press alone seeks, to 20 / 200 = 0.10; the pause comes only with the first move, just
    // before its seek to 0.50. x = 260 would be 1.30 and is held at 1.00.
    test::move(w, QPoint(20, 20));
    test::press(w, QPoint(20, 20));
    test::move(w, QPoint(100, 20), true);
    test::move(w, QPoint(260, 20), true);
    test::release(w, QPoint(260, 20));
    EXPECT_EQ(eventsOf(root), QStringList({"seek 0.10", "pause", "seek 0.50", "seek 1.00", "play"}))
        << "past the end the drag seeks to the end";
}

TEST(ReelSeekBar, TheArrowsStepItByATwentiethAndStopAtTheEnds) {
    const QString file = test::TempHome::current()->path() + QStringLiteral("/seek_keys_probe.qml");
    QFile probe(file);
    ASSERT_TRUE(probe.open(QIODevice::WriteOnly));
    // The handler writes the new fraction back, so the next key steps on from there.
    probe.write(R"(import QtQuick
import Quarnhold
ReelSeekBar {
    width: 200
    property var events: []
    onSeek: (f) => { events = events.concat([f.toFixed(2)]); fraction = f }
}
)");
    probe.close();
    test::QmlHarness h;
    QObject *root = h.load(file);
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    ASSERT_TRUE(h.waitForFrames(1));
    auto *bar = qobject_cast<QQuickItem *>(root);
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->activeFocusOnTab()) << "Tab reaches the bar";
    bar->forceActiveFocus();

    // The bar starts at 0, so Left still reports a seek, held at 0.00. From 0.98 a step of 0.05
    // would pass the end and gives 1.00; from 0.5 the two keys go to 0.55 and back.
    tapKey(h.window(), Qt::Key_Left);
    root->setProperty("fraction", 0.98);
    tapKey(h.window(), Qt::Key_Right);
    root->setProperty("fraction", 0.5);
    tapKey(h.window(), Qt::Key_Right);
    tapKey(h.window(), Qt::Key_Left);
    EXPECT_EQ(eventsOf(root), QStringList({"0.00", "1.00", "0.55", "0.50"}));
}

} // namespace
} // namespace qh
