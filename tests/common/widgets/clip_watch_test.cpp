#include <gtest/gtest.h>

#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include "qml_harness.h"
#include "run_task.h"
#include "common/widgets/clip_watch.h"

using namespace qh;

namespace {
QQuickItem *box(QQuickItem *parent, QRectF geometry, bool clip = false) {
    auto *item = new QQuickItem(parent);
    item->setPosition(geometry.topLeft());
    item->setSize(geometry.size());
    item->setClip(clip);
    return item;
}
} // namespace

// A page that clips (a list) inside a shell that clips, as a scrolled card sits in them.
TEST(ClipWatch, EveryClippingAncestorCountsNotOnlyTheNearest) {
    QQuickItem root;
    root.setSize({500, 500});
    QQuickItem *shell = box(&root, {0, 44, 500, 456}, true);
    QQuickItem *plain = box(shell, {0, 0, 500, 456});
    QQuickItem *list = box(plain, {0, 0, 500, 300}, true);
    const struct { QRectF card; QQuickItem *parent; bool clipped; const char *why; } cases[] = {
        {{80, -260, 228, 256}, list, true, "above the list and the shell"},
        {{80, -250, 228, 256}, list, false, "its bottom 6 px inside"},
        {{80, 301, 228, 50}, list, true, "below the list, though inside the shell"},
        {{510, 10, 50, 50}, plain, true, "beside the shell: the unclipped parent does not matter"},
        {{80, -200, 228, 256}, &root, false, "no clip above it"},
        {{80, -400, 0, 0}, list, false, "no area"},
    };
    for (const auto &c : cases) {
        QQuickItem *card = box(c.parent, c.card);
        EXPECT_EQ(ClipWatch::whollyClipped(card), c.clipped) << c.why;
        delete card;
    }
}

TEST(ClipWatch, FollowsItsTargetFrameByFrameInAWindow) {
    QQuickWindow window;
    window.resize(400, 300);
    QQuickItem *list = box(window.contentItem(), {0, 50, 400, 200}, true);
    QQuickItem *card = box(list, {10, 10, 100, 100});
    ClipWatch watch;
    watch.setTarget(card);
    EXPECT_FALSE(watch.outside());
    window.show();

    // Scrolled out of the list: told before the next frame is drawn, and back in again.
    card->setY(-120);
    window.update();
    EXPECT_TRUE(test::waitUntil([&] { return watch.outside(); }));
    card->setY(-90);
    window.update();
    EXPECT_TRUE(test::waitUntil([&] { return !watch.outside(); }));

    // Past the window's edge counts too.
    list->setClip(false);
    card->setPosition({420, 0});
    window.update();
    EXPECT_TRUE(test::waitUntil([&] { return watch.outside(); }));
}

// Spinner rows in a clipped list under a title bar: the list keeps rows past its edges alive
// (its cache), and their arcs must not draw over the bar.
TEST(ClipWatch, SpinnerRowsScrolledOutOfTheirListHideTheirArc) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("SpinnerList.qml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(import QtQuick
import Quarnhold
Item {
    width: 300; height: 400
    ListView {
        objectName: "list"
        y: 44; width: 300; height: 200
        clip: true
        cacheBuffer: 400
        model: 20
        delegate: Item {
            width: 300; height: 40
            ZqSpinner { objectName: "spinner" + index; anchors.centerIn: parent }
        }
    }
}
)");
    file.close();
    test::QmlHarness h;
    ASSERT_TRUE(h.load(file.fileName())) << h.errors().join('\n').toStdString();
    auto *list = h.find<QQuickItem>(QStringLiteral("list"));
    ASSERT_TRUE(list);

    // Each spinner is 13 px in the middle of its 40 px row: rows 13..27 px from their top.
    const struct { double contentY; int row; bool drawn; const char *why; } cases[] = {
        {0, 0, true, "first row, on screen"},
        {0, 5, false, "just below the list's bottom, alive in the cache"},
        {100, 0, false, "scrolled up past the list's top, under the title bar"},
        {100, 2, true, "half its arc still inside the list"},
        {100, 7, true, "reaching up into the list's bottom"},
        {0, 0, true, "back at the top: shown again"},
    };
    for (const auto &c : cases) {
        list->setProperty("contentY", c.contentY);
        auto *spinner = h.find<QQuickItem>(QStringLiteral("spinner%1").arg(c.row));
        ASSERT_TRUE(spinner) << c.why;
        ASSERT_FALSE(spinner->childItems().isEmpty()) << c.why;
        QQuickItem *arc = spinner->childItems().first();
        EXPECT_TRUE(test::waitUntil([&] { h.window()->update(); return arc->isVisible() == c.drawn; })) << c.why;
    }
}
