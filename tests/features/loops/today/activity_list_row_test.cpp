/*
 * Loads ActivityListRow.qml with one set of tile properties and measures where its parts end up.
 * Each test runs a tile at two widths: first as a desk tile against a list row, then with Start
 * task under or beside the time, then without and with the face. Items are found by object name,
 * which carries the card id except for the face, and are measured once frames have been drawn.
 */
#include <gtest/gtest.h>

#include <QQuickItem>

#include "features/loops/today/today_screen_state.h"
#include "qml_harness.h"

using namespace qh;

namespace {

// An open card due tomorrow that can be started. Tests insert their own values over these before
// loading the row. The page goes in as a bare pointer, so it has to outlive the row.
QVariantMap tileProps(TodayScreenState &page, const QString &title) {
    return {{"pageState", QVariant::fromValue(&page)},
            {"rowId", "card:c1"}, {"kind", "card"}, {"title", title}, {"count", 0}, {"dot", false},
            {"cardId", "c1"}, {"status", ""}, {"tone", ""}, {"tileState", "open"}, {"mark", ""},
            {"parts", QVariantList{}}, {"stepText", ""}, {"trailing", "time"}, {"timeMain", "9:00 AM"},
            {"timeSub", "Tomorrow"}, {"timeLate", false}, {"primary", "View task"}, {"done", false},
            {"canStart", true}, {"first", true}, {"last", true}, {"divider", false}, {"slotted", false},
            {"flat", false}, {"group", "today"}, {"note", ""}, {"chatId", ""}, {"watch", ""}};
}

} // namespace

// A desk column is narrow: the time and "Start task" go under the title, which keeps the
// tile's width and wraps rather than being cut after a word.
TEST(ActivityListRowDesk, TheTitleTakesTheTilesWidthAndWraps) {
    TodayScreenState page;
    const QString title = QStringLiteral("Summarise my Drive for the week");
    struct Case {
        const char *what;
        bool onDesk;
    };
    for (const Case c : {Case{"desk", true}, Case{"list", false}}) {
        SCOPED_TRACE(c.what);
        QVariantMap props = tileProps(page, title);
        props.insert("width", c.onDesk ? 300 : 640);
        props.insert("carried", c.onDesk);
        // Each case gets its own harness, declared after the page, so the row is gone before the
        // page it points to and errors do not carry over.
        test::QmlHarness h;
        auto *row = qobject_cast<QQuickItem *>(h.load("ActivityListRow.qml", props));
        ASSERT_TRUE(row) << h.errors().join('\n').toStdString();
        // Widths, line counts and positions settle during layout, so nothing is measured before
        // this.
        ASSERT_TRUE(h.waitForFrames(2));
        auto *text = h.find<QQuickItem>("activityTitle_c1");
        auto *due = h.find<QQuickItem>("activityDue_c1");
        auto *start = h.find<QQuickItem>("activityStart_c1");
        ASSERT_TRUE(text && due && start);
        EXPECT_FALSE(text->property("truncated").toBool()) << "shown: " << text->width() << "x" << text->height() << " px, implicit " << text->implicitWidth() << "x"
            << text->implicitHeight() << ", lines " << text->property("lineCount").toInt() << ", row " << row->height();
        EXPECT_TRUE(due->isVisible());
        EXPECT_TRUE(start->isVisible());
        EXPECT_EQ(due->property("text").toString(), "9:00 AM");
        // An item's x and y are relative to its own parent; mapping both to the row makes them
        // comparable.
        const QPointF titleAt = text->mapToItem(row, QPointF(0, 0));
        const QPointF startAt = start->mapToItem(row, QPointF(0, 0));
        if (c.onDesk) {
            EXPECT_GE(text->width(), 0.6 * row->width()) << "the title keeps most of the tile";
            EXPECT_EQ(text->property("lineCount").toInt(), 2);
            // One pixel of slack allows for fractional positions.
            EXPECT_GT(startAt.y(), titleAt.y() + text->height() - 1) << "Start task sits under the title";
        } else {
            EXPECT_GT(startAt.x(), titleAt.x() + text->width() - 1) << "in the list, Start task ends the row";
        }
        EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
    }
}

// Up next beside an open Done today on a 1000×700 window is about 234 px wide: "Start task" goes
// under the time there instead of past the tile's edge, and beside it where both fit.
TEST(ActivityListRowDesk, StartTaskStaysInsideANarrowColumn) {
    TodayScreenState page;
    struct Case {
        int width;
        bool besideTheTime;
    };
    // The two widths sit on either side of the point where the time and the button stop fitting on
    // one line.
    for (const Case c : {Case{234, false}, Case{360, true}}) {
        SCOPED_TRACE(c.width);
        QVariantMap props = tileProps(page, QStringLiteral("Research a scenic river walking route for Sunday"));
        props.insert("width", c.width);
        props.insert("carried", true);
        test::QmlHarness h;
        auto *row = qobject_cast<QQuickItem *>(h.load("ActivityListRow.qml", props));
        ASSERT_TRUE(row) << h.errors().join('\n').toStdString();
        ASSERT_TRUE(h.waitForFrames(2));
        auto *due = h.find<QQuickItem>("activityDue_c1");
        auto *start = h.find<QQuickItem>("activityStart_c1");
        ASSERT_TRUE(due && start);
        ASSERT_TRUE(start->isVisible());
        // The whole rectangle is mapped, since its edges matter. QRectF puts right() at left plus
        // width, so a button ending at 234 in a 234 px tile touches the edge and passes.
        const QRectF startAt = start->mapRectToItem(row, QRectF(0, 0, start->width(), start->height()));
        const QRectF dueAt = due->mapRectToItem(row, QRectF(0, 0, due->width(), due->height()));
        EXPECT_LE(startAt.right(), row->width()) << "Start task ends at " << startAt.right();
        EXPECT_GE(startAt.left(), dueAt.left());
        EXPECT_LE(startAt.bottom(), row->height()) << "the tile is tall enough for it";
        // Overlapping heights mean one line: a button whose top is above the bottom of the time is
        // beside it, one whose top is at or past that bottom is under it.
        if (c.besideTheTime) EXPECT_LT(startAt.top(), dueAt.bottom()) << "both fit on one line";
        else EXPECT_GE(startAt.top(), dueAt.bottom()) << "under the time";
        EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
    }
}

// Done today opened on a 1000×700 window is 200 px wide: its tiles leave out the face so the
// title is read whole over two lines; a wider column keeps it.
TEST(ActivityListRowDesk, TheNarrowestPanelGivesTheFacesRoomToTheTitle) {
    TodayScreenState page;
    struct Case {
        int width;
        bool face;
    };
    // The face gives way somewhere between these widths: hidden at 200, present at 241.
    for (const Case c : {Case{200, false}, Case{241, true}}) {
        SCOPED_TRACE(c.width);
        QVariantMap props = tileProps(page, QStringLiteral("Stretch for ten minutes"));
        props.insert("width", c.width);
        props.insert("carried", true);
        // This finished tile has neither button nor time, which leaves the face to compete with
        // the title for room.
        props.insert("canStart", false);
        props.insert("trailing", "");
        props.insert("done", true);
        test::QmlHarness h;
        auto *row = qobject_cast<QQuickItem *>(h.load("ActivityListRow.qml", props));
        ASSERT_TRUE(row) << h.errors().join('\n').toStdString();
        ASSERT_TRUE(h.waitForFrames(2));
        auto *face = h.find<QQuickItem>("activityFace");
        auto *title = h.find<QQuickItem>("activityTitle_c1");
        ASSERT_TRUE(face && title);
        // The lookup above needs the face item to exist at both widths; what changes is its
        // visibility.
        EXPECT_EQ(face->isVisible(), c.face);
        if (!c.face) EXPECT_FALSE(title->property("truncated").toBool()) << "the title is " << title->width() << " px wide";
    }
}
