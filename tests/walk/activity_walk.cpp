// The Activity page from a new person's first visit: from an empty home folder they sign up,
// open Activity from the rail, see the empty page, add two tasks with "New task", edit one with
// a time and a repeat, mark one done and find it under Done, and follow an agent's job in its
// run sheet.
#include <QColor>
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <QClipboard>
#include <QDate>
#include <QGuiApplication>
#include <QDir>
#include <QLocale>
#include <QQuickItem>
#include <QTest>
#include <QWheelEvent>

#include "features/loops/board/loops_controller.h"
#include "features/loops/today/planner_rail_state.h"
#include "features/loops/today/today_screen_state.h"
#include "platform/registry/registry.h"
#include "services/theme/app_theme_service.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// The card id of the shown tile whose title reads text; empty when none does.
QString tileWithTitle(const Walk &walk, const QString &text, const QString &under = QStringLiteral("todayScreen")) {
    QQuickItem *list = walk.find(under);
    if (!list) return {};
    QList<QQuickItem *> todo{list};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeFirst();
        const QString name = item->objectName();
        if (name.startsWith(QStringLiteral("activityTitle_")) && item->property("text").toString() == text && item->isVisible())
            return name.mid(14);
        todo << item->childItems();
    }
    return {};
}

// The text of the shown item named name; empty when none is shown.
QString shownText(const Walk &walk, const QString &name) {
    QList<QQuickItem *> todo{walk.find(QStringLiteral("todayScreen"))};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeFirst();
        if (!item) continue;
        if (item->objectName() == name && item->isVisible()) return item->property("text").toString();
        todo << item->childItems();
    }
    return {};
}

// Presses on the item, lifts it, then carries it over the target in small steps and lets go
// there. The target is looked up once the card is lifted: the desk opens its drop lines then.
void dragOnto(const Walk &walk, QQuickWindow *window, QQuickItem *from, const QString &target) {
    QPoint a = from->mapToScene(QPointF(from->width() * 0.3, from->height() / 2)).toPoint();
    QTest::mousePress(window, Qt::LeftButton, {}, a);
    for (int i = 1; i <= 6; ++i) {
        QTest::mouseMove(window, a + QPoint(0, 4 * i));
        QTest::qWait(15);
    }
    a += QPoint(0, 24);
    QTest::qWait(50);
    QQuickItem *to = walk.find(target);
    if (!to) {
        QTest::mouseRelease(window, Qt::LeftButton, {}, a);
        return;
    }
    const QPoint b = to->mapToScene(QPointF(to->width() / 2, to->height() / 2)).toPoint();
    for (int i = 1; i <= 24; ++i) {
        QTest::mouseMove(window, a + (b - a) * i / 24);
        QTest::qWait(15);
    }
    QTest::qWait(50);
    QTest::mouseRelease(window, Qt::LeftButton, {}, b);
}

// Lifts the item and holds it over the band at the right end of the row, nudging the pointer as
// a hand does, until the target has scrolled fully into view; then lets go over the target.
// False when the row never brought the target in.
// whileCarried: called once the card is held at the edge, before the row has scrolled.
bool carryPastTheEdge(const Walk &walk, QQuickWindow *window, QQuickItem *from, QQuickItem *row, const QString &target,
                      const std::function<void()> &whileCarried = {}) {
    QPoint a = from->mapToScene(QPointF(from->width() * 0.3, from->height() / 2)).toPoint();
    QTest::mousePress(window, Qt::LeftButton, {}, a);
    for (int i = 1; i <= 6; ++i) {
        QTest::mouseMove(window, a + QPoint(0, 4 * i));
        QTest::qWait(15);
    }
    a += QPoint(0, 24);
    const QRectF view = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
    const QPoint edge = QPointF(view.right() - 14, view.center().y()).toPoint();
    for (int i = 1; i <= 16; ++i) {
        QTest::mouseMove(window, a + (edge - a) * i / 16);
        QTest::qWait(15);
    }
    if (whileCarried) whileCarried();
    const auto inView = [&] {
        QQuickItem *to = walk.find(target);
        if (!to) return false;
        const QRectF box = to->mapRectToScene(QRectF(0, 0, to->width(), to->height()));
        return box.left() >= view.left() && box.right() <= view.right();
    };
    for (int nudge = 0; nudge < 400 && !inView(); ++nudge) {
        QTest::mouseMove(window, edge + QPoint(0, nudge % 2 ? 2 : -2));
        QTest::qWait(20);
    }
    QQuickItem *to = walk.find(target);
    const bool reached = inView();
    const QPoint b = reached ? to->mapToScene(QPointF(to->width() / 2, to->height() / 2)).toPoint() : edge;
    for (int i = 1; i <= 12; ++i) {
        QTest::mouseMove(window, edge + (b - edge) * i / 12);
        QTest::qWait(15);
    }
    QTest::qWait(50);
    QTest::mouseRelease(window, Qt::LeftButton, {}, b);
    return reached;
}

// Whether a shown tile of the card wears the focus highlight.
bool highlighted(const Walk &walk, const QString &cardId) {
    QQuickItem *root = walk.find(QStringLiteral("todayScreen"));
    QList<QQuickItem *> todo{root};
    while (root && !todo.isEmpty()) {
        QQuickItem *item = todo.takeFirst();
        if (item->objectName().startsWith(QStringLiteral("activityRow_")) && item->property("cardId").toString() == cardId &&
            item->property("selected").toBool() && item->isVisible())
            return true;
        todo << item->childItems();
    }
    return false;
}

bool shownByName(const Walk &walk, const QString &name) {
    QQuickItem *item = walk.find(name);
    return item && item->isVisible();
}

// Turns the wheel sideways over the row, as a touchpad's swipe does, until the item is in view.
void scrollSidewaysTo(QQuickWindow *window, QQuickItem *row, QQuickItem *item) {
    static ulong at = 5'000'000;
    for (int turn = 0; row && item && turn < 60; ++turn) {
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QRectF view = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
        if (box.left() >= view.left() && box.right() <= view.right()) return;
        const QPointF middle = view.center();
        QWheelEvent wheel(middle, window->mapToGlobal(middle), QPoint(), QPoint(box.right() > view.right() ? -120 : 120, 0),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        wheel.setTimestamp(at += 60);
        QCoreApplication::sendEvent(window, &wheel);
        QTest::qWait(60);
    }
    ADD_FAILURE() << "could not scroll sideways to " << (item ? item->objectName().toStdString() : std::string("nothing"));
}

// The first shown item, in the window's drawing tree, whose name passes.
QQuickItem *shownNamed(QQuickWindow *window, const std::function<bool(const QString &)> &passes) {
    QList<QQuickItem *> todo{window->contentItem()};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeFirst();
        if (!item->isVisible()) continue;
        if (passes(item->objectName())) return item;
        todo << item->childItems();
    }
    return nullptr;
}

void otherBrightnessShot(Walk &walk, const QString &name) {
    AppThemeService &look = AppThemeService::fromRegistry();
    const int was = look.brightnessModeIndex();
    look.setBrightnessModeIndex(look.isLightMode() ? 0 : 1);
    walk.shot(name + QStringLiteral("-other-brightness"));
    look.setBrightnessModeIndex(was);
}

void addTask(Walk &walk, const QString &text) {
    walk.click("activity_new");
    walk.type("loopEditorTitle", text);
    walk.click("loopEditorSave");
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *sheet = walk.find(QStringLiteral("loopEditorTitle"));
        return !sheet || !sheet->isVisible();
    })) << "the editor closes after Add";
}

TEST(ActivityWalk, NewTasksShowOnTheBoardAndDoneListsWhatEnded) {
    const QString home = TempHome::current()->path();
    ASSERT_TRUE(QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << "the walk starts from an empty home folder";

    ConfiguredModelEndpoint endpoint;
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("activity.board@example.com"));
    if (HasFatalFailure()) return;

    walk.click("railItem_15");
    ASSERT_TRUE(walk.wait("todayScreen")) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("This is your Activity"); }, 30s)) << walk.screen().toStdString();
    walk.shot("t01-empty");

    addTask(walk, QStringLiteral("Buy milk"));
    ASSERT_TRUE(walk.waitFor([&] { return !tileWithTitle(walk, QStringLiteral("Buy milk")).isEmpty(); }, 30s))
        << walk.screen().toStdString();
    addTask(walk, QStringLiteral("Call the bank"));
    ASSERT_TRUE(walk.waitFor([&] { return !tileWithTitle(walk, QStringLiteral("Call the bank")).isEmpty(); }, 30s))
        << walk.screen().toStdString();
    walk.shot("t02-two-tasks");

    // Holding a tile down spreads its ripple from the press point inside the tile's frame; letting
    // go away from the tile opens nothing and the ripple fades.
    {
        const QString bank = tileWithTitle(walk, QStringLiteral("Call the bank"));
        QQuickItem *tile = walk.find("activityTile_" + bank);
        QQuickItem *frame = walk.find("tileFrame_" + bank);
        ASSERT_TRUE(tile && frame);
        auto *ripple = frame->findChild<QQuickItem *>(QStringLiteral("tileFrameRipple"));
        ASSERT_TRUE(ripple);
        EXPECT_FALSE(ripple->isVisible());
        const QPoint at = tile->mapToScene(QPointF(tile->width() * 0.55, tile->height() / 2)).toPoint();
        QTest::mousePress(app.window, Qt::LeftButton, {}, at);
        ASSERT_TRUE(walk.waitFor([&] { return frame->property("rippleSpread").toDouble() >= 1.0; }, 10s));
        EXPECT_TRUE(ripple->isVisible());
        walk.shot("t02p-pressed-tile");
        otherBrightnessShot(walk, "t02p-pressed-tile");
        QTest::mouseRelease(app.window, Qt::LeftButton, {}, QPoint(4, app.window->height() - 4));
        EXPECT_TRUE(walk.waitFor([&] { return !ripple->isVisible(); }, 10s));
        EXPECT_FALSE(shownByName(walk, "loopEditorSheet")) << "a press let go off the tile opens nothing";
    }

    // The desk at a wide window: the three groups and the Done rail, and a card carried from
    // Anytime to Later takes tomorrow morning.
    ASSERT_TRUE(shownByName(walk, "activityDeskHeader")) << walk.screen().toStdString();
    for (const char *group : {"desk_waiting", "desk_working", "desk_upnext", "done_rail"})
        EXPECT_TRUE(shownByName(walk, QString::fromLatin1(group))) << group;
    EXPECT_FALSE(shownByName(walk, "activity_new_bar")) << "the desk has its own New button";
    {
        const QString milk = tileWithTitle(walk, QStringLiteral("Buy milk"));
        QQuickItem *tile = walk.find("activityTile_" + milk);
        ASSERT_TRUE(tile);
        dragOnto(walk, app.window, tile, QStringLiteral("activityDrop_label_later"));
        ASSERT_TRUE(walk.waitFor([&] {
            QQuickItem *due = walk.find("activityDue_" + milk);
            return due && due->isVisible() && due->property("text").toString().startsWith("Tomorrow");
        }, 30s)) << "the card dropped on Later is due tomorrow; " << walk.screen().toStdString();
        walk.shot("t02a-dragged-to-later");
    }

    // "+" on the Anytime label opens its composer; "Add card" writes the card and keeps the
    // composer open for the next one; Close folds it away.
    // A section with cards offers its "+" only while the pointer is over its label.
    walk.hover("section_anytime");
    ASSERT_TRUE(walk.waitFor([&] { return shownByName(walk, "add_Anytime"); }, 10s)) << walk.screen().toStdString();
    EXPECT_EQ(walk.find(QStringLiteral("add_Anytime"))->property("tooltip").toString(), "Add a card to Anytime");
    walk.click("add_Anytime");
    walk.type("composer_field_anytime", QStringLiteral("Water the plants"));
    walk.shot("t02i-composer");
    {
        AppThemeService &look = AppThemeService::fromRegistry();
        const int was = look.brightnessModeIndex();
        look.setBrightnessModeIndex(look.isLightMode() ? 0 : 1);
        walk.shot("t02i-composer-other-brightness");
        look.setBrightnessModeIndex(was);
    }
    walk.click("composer_add_anytime");
    ASSERT_TRUE(walk.waitFor([&] { return !tileWithTitle(walk, QStringLiteral("Water the plants")).isEmpty(); }, 30s))
        << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *field = walk.find(QStringLiteral("composer_field_anytime"));
        return field && field->property("text").toString().isEmpty();
    }, 10s)) << "the field empties for the next card";
    walk.click("composer_close_anytime");
    ASSERT_TRUE(walk.waitFor([&] { return !shownByName(walk, "composer_anytime"); }, 10s));

    // A column of the person's own: "More" → "Add column" names it; the desk grows a sideways
    // row with the column right of the groups. A card is typed into it and another carried in.
    walk.click("activity_more");
    walk.click("deskMenu_column");
    walk.type("activityColumnName", QStringLiteral("Errands"));
    walk.click("activityColumnSave");
    ASSERT_TRUE(walk.waitFor([&] { return shownByName(walk, "add_column") && walk.findPrefix("column_head_"); }, 30s))
        << walk.screen().toStdString();
    const QString errands = walk.findPrefix("column_head_")->objectName().mid(12);
    scrollSidewaysTo(app.window, walk.find(QStringLiteral("desk_sideways")), walk.find("column_" + errands));
    walk.click("add_card_" + errands);
    walk.type("composer_field_" + errands, QStringLiteral("Post the parcel"));
    walk.click("composer_add_" + errands);
    ASSERT_TRUE(walk.waitFor([&] { return !tileWithTitle(walk, QStringLiteral("Post the parcel"), "column_" + errands).isEmpty(); }, 30s))
        << "the composed card is filed in its column; " << walk.screen().toStdString();
    walk.click("composer_close_" + errands);
    {
        const QString bank = tileWithTitle(walk, QStringLiteral("Call the bank"));
        ASSERT_FALSE(bank.isEmpty());
        dragOnto(walk, app.window, walk.find("activityTile_" + bank), "column_body_" + errands);
        ASSERT_TRUE(walk.waitFor([&] { return !tileWithTitle(walk, QStringLiteral("Call the bank"), "column_" + errands).isEmpty(); }, 30s))
            << "the carried card is filed in the column; " << walk.screen().toStdString();
    }
    walk.shot("t02j-own-column");
    otherBrightnessShot(walk, "t02j-own-column");

    // A second column, renamed from its menu, then carried by its header before the first.
    walk.click("add_column");
    walk.type("activityColumnName", QStringLiteral("Reading"));
    walk.click("activityColumnSave");
    QString reading;
    ASSERT_TRUE(walk.waitFor([&] {
        if (QQuickItem *head = shownNamed(app.window, [&](const QString &n) {
                return n.startsWith("column_head_") && n != "column_head_" + errands;
            }))
            reading = head->objectName().mid(12);
        return !reading.isEmpty();
    }, 30s)) << walk.screen().toStdString();
    scrollSidewaysTo(app.window, walk.find(QStringLiteral("desk_sideways")), walk.find("column_" + reading));
    walk.click("column_more_" + reading);
    walk.click("deskMenu_rename");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find(QStringLiteral("activityColumnName"))->property("text").toString() == "Reading"; }, 10s))
        << "the name dialog opens on the column's name";
    walk.type("activityColumnName", QStringLiteral(" list"));
    walk.click("activityColumnSave");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Reading list"); }, 30s)) << walk.screen().toStdString();
    scrollSidewaysTo(app.window, walk.find(QStringLiteral("desk_sideways")), walk.find("column_" + reading));
    dragOnto(walk, app.window, walk.find("column_head_" + reading), "column_head_" + errands);
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *a = walk.find("column_" + reading), *b = walk.find("column_" + errands);
        return a && b && a->mapToScene(QPointF()).x() < b->mapToScene(QPointF()).x();
    }, 30s)) << "the carried column stands before the other; " << walk.screen().toStdString();
    walk.shot("t02k-columns-moved");

    // Carried to the right end of the row, a card scrolls the row on to the last column.
    {
        QQuickItem *row = walk.find(QStringLiteral("desk_sideways"));
        scrollSidewaysTo(app.window, row, walk.find(QStringLiteral("desk_groups")));
        ASSERT_LT(row->property("contentX").toDouble(), 1.0) << "the row starts at the groups";
        const QString plants = tileWithTitle(walk, QStringLiteral("Water the plants"), "desk_upnext");
        ASSERT_FALSE(plants.isEmpty()) << walk.screen().toStdString();
        // While carried, the card is drawn as its own tile, as wide as the list's tiles.
        const auto carried = [&] {
            QQuickItem *ghost = walk.find(QStringLiteral("activityDragGhost"));
            ASSERT_TRUE(ghost) << "no carried tile is shown";
            QQuickItem *tile = walk.find(QStringLiteral("activityDragGhostTile"), ghost);
            ASSERT_TRUE(tile) << "the carried card is not drawn as a tile";
            EXPECT_EQ(tile->property("cardId").toString(), plants);
            EXPECT_TRUE(Walk::says(tile, QStringLiteral("Water the plants"))) << "the carried tile lacks the card's title";
            EXPECT_TRUE(walk.find("activityDone_" + plants, tile)) << "the carried tile lacks its tick";
            EXPECT_TRUE(walk.find(QStringLiteral("row_anytime"), tile)) << "the carried tile shows the full time block";
            EXPECT_EQ(ghost->width(), 320) << "a card from the groups is carried at their tiles' width";
            EXPECT_GT(ghost->height(), 52) << "the carried tile is a title chip, not the card's tile";
            const double right = ghost->mapToScene(QPointF(ghost->width(), 0)).x();
            EXPECT_LE(right, app.window->width()) << "the carried tile runs past the window's right edge";
            walk.shot("t02k1-carried-tile");
            otherBrightnessShot(walk, "t02k1-carried-tile");
        };
        EXPECT_TRUE(carryPastTheEdge(walk, app.window, walk.find("activityTile_" + plants), row, "column_body_" + errands, carried))
            << "the band at the row's end never scrolled the last column in";
        ASSERT_TRUE(walk.waitFor([&] { return !tileWithTitle(walk, QStringLiteral("Water the plants"), "column_" + errands).isEmpty(); }, 30s))
            << "the card carried past the edge is filed in the column; " << walk.screen().toStdString();
        walk.shot("t02k2-carried-past-the-edge");
        const double stopped = row->property("contentX").toDouble();
        QTest::qWait(200);
        EXPECT_EQ(row->property("contentX").toDouble(), stopped) << "the row stops once the card is let go";
    }

    // Deleting the columns sends their cards back to their home groups.
    for (const QString &id : {reading, errands}) {
        scrollSidewaysTo(app.window, walk.find(QStringLiteral("desk_sideways")), walk.find("column_" + id));
        walk.click("column_more_" + id);
        walk.click("deskMenu_delete");
        ASSERT_TRUE(walk.waitFor([&] { return !walk.find("column_" + id); }, 30s)) << walk.screen().toStdString();
    }
    ASSERT_TRUE(walk.waitFor([&] { return !shownByName(walk, "add_column"); }, 30s)) << "no own column, no sideways row";
    ASSERT_TRUE(walk.waitFor([&] { return !tileWithTitle(walk, QStringLiteral("Call the bank"), "desk_upnext").isEmpty(); }, 30s))
        << "the card is back in Up next";

    // Another board is a sideways row of its own columns.
    walk.click("board_switcher");
    walk.click("board_new");
    walk.type("activityColumnName", QStringLiteral("Garden"));
    walk.click("activityColumnSave");
    walk.click("board_switcher");
    const auto garden = [&] {
        return shownNamed(app.window, [](const QString &n) { return n.startsWith("board_row_") && n != "board_row_main"; });
    };
    ASSERT_TRUE(walk.waitFor([&] { return garden() != nullptr; }, 30s)) << walk.screen().toStdString();
    walk.clickFound(garden, "the Garden board");
    ASSERT_TRUE(walk.waitFor([&] { return shownByName(walk, "board_columns_row") && walk.showsText("Doing"); }, 30s))
        << walk.screen().toStdString();
    EXPECT_FALSE(shownByName(walk, "desk_groups")) << "another board has no desk groups";
    walk.shot("t02l-other-board");
    otherBrightnessShot(walk, "t02l-other-board");
    walk.click("board_switcher");
    walk.click("board_row_main");
    ASSERT_TRUE(walk.waitFor([&] { return shownByName(walk, "desk_groups"); }, 30s)) << walk.screen().toStdString();

    // The Schedule segment opens the day beside the board; "Open" closes it.
    walk.click("tab_schedule");
    ASSERT_TRUE(walk.wait("plannerRail")) << walk.screen().toStdString();
    ASSERT_TRUE(walk.find(QStringLiteral("plannerTitle")));
    EXPECT_EQ(walk.find(QStringLiteral("plannerTitle"))->property("text").toString(), "Today");
    EXPECT_FALSE(shownByName(walk, "activity_new")) << "no New button while a panel is open";
    {
        // Beside the board the rail is narrow: the switch has its own row under the title,
        // its segments share it, and the title keeps the row with the buttons.
        QQuickItem *rail = walk.find(QStringLiteral("plannerRail"));
        QQuickItem *day = walk.find(QStringLiteral("plannerView_day"));
        QQuickItem *month = walk.find(QStringLiteral("plannerView_month"));
        QQuickItem *next = walk.find(QStringLiteral("plannerNext"));
        QQuickItem *title = walk.find(QStringLiteral("plannerTitle"));
        ASSERT_TRUE(rail && day && month && next && title);
        ASSERT_LT(rail->width(), 560);
        EXPECT_TRUE(day->isVisible() && month->isVisible());
        EXPECT_NEAR(day->width(), month->width(), 1.0);
        EXPECT_GT(day->width() * 3, rail->width() * 0.8) << "the segments fill the row";
        const QPointF titleAt = title->mapToScene({0, title->height() / 2});
        const QPointF dayAt = day->mapToScene({0, 0});
        const QPointF nextAt = next->mapToScene({0, next->height() / 2});
        EXPECT_GT(dayAt.y(), titleAt.y()) << "the switch is under the title";
        EXPECT_NEAR(nextAt.y(), titleAt.y(), 2.0) << "the buttons share the title's row";
        EXPECT_EQ(next->width(), 30);
        EXPECT_EQ(next->property("radius").toReal(), 15);
    }
    walk.shot("t02d-schedule");
    {
        AppThemeService &look = AppThemeService::fromRegistry();
        const int was = look.brightnessModeIndex();
        look.setBrightnessModeIndex(look.isLightMode() ? 0 : 1);
        walk.shot("t02d-schedule-other-brightness");
        look.setBrightnessModeIndex(was);
    }
    // A post and a plan from the calendar open the scheduler's sheets through the slot the app
    // fills at start, read only: no publish, reschedule, cancel or Edit.
    {
        const auto sheets = platform::Registry::instance().tryFind<PlannerRailState::Sheets>();
        ASSERT_TRUE(sheets && sheets->openPost && sheets->openPlan) << "the app fills the planner's sheets";
        const std::string at = QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODate).toStdString();
        sheets->openPost(Json{{"draft_id", "walk-post"}, {"status", "approved_scheduled"}, {"content_type", "text"},
                              {"content", "Spring market this Saturday"}, {"platforms", {"reddit"}}, {"publish_at_utc", at}});
        ASSERT_TRUE(walk.waitFor([&] { return shownByName(walk, "postDetailStatus") && shownByName(walk, "postDetailContent"); }, 10s))
            << walk.screen().toStdString();
        EXPECT_TRUE(walk.showsText("Spring market this Saturday"));
        EXPECT_FALSE(shownByName(walk, "postDetailPublishNow"));
        EXPECT_FALSE(shownByName(walk, "postDetailReschedule"));
        EXPECT_FALSE(shownByName(walk, "postDetailCancel"));
        walk.shot("t02h-post-sheet");
        walk.click("postDetailCopy");
        EXPECT_TRUE(walk.waitFor([] { return QGuiApplication::clipboard()->text() == "Spring market this Saturday"; }, 5s));
        {
            AppThemeService &look = AppThemeService::fromRegistry();
            const int was = look.brightnessModeIndex();
            look.setBrightnessModeIndex(look.isLightMode() ? 0 : 1);
            walk.shot("t02h-post-sheet-other-brightness");
            look.setBrightnessModeIndex(was);
        }
        walk.click("sheetClose");
        ASSERT_TRUE(walk.waitFor([&] { return !shownByName(walk, "postDetailStatus") && !shownByName(walk, "plannerSheetHost"); }, 10s));
        sheets->openPlan(Json{{"plan_id", "walk-plan"}, {"status", "planned"}, {"brief", "A photo of the first tulips"},
                              {"content_type", "image"}, {"platforms", {"reddit"}}, {"scheduled_date", at.substr(0, 10)}});
        ASSERT_TRUE(walk.waitFor([&] { return shownByName(walk, "planStatus"); }, 10s)) << walk.screen().toStdString();
        EXPECT_TRUE(walk.showsText("A photo of the first tulips"));
        EXPECT_FALSE(shownByName(walk, "planEdit"));
        walk.shot("t02h-plan-sheet");
        walk.click("sheetClose");
        ASSERT_TRUE(walk.waitFor([&] { return !shownByName(walk, "planStatus") && !shownByName(walk, "plannerSheetHost"); }, 10s));
    }
    // The week and the month of the same day, then back to the day.
    walk.click("plannerView_week");
    ASSERT_TRUE(walk.waitFor([&] { return shownByName(walk, "plannerWeek") && shownByName(walk, "plannerWeekDay_6"); }, 10s))
        << walk.screen().toStdString();
    EXPECT_TRUE(walk.find(QStringLiteral("plannerTitle"))->property("text").toString().contains(QStringLiteral("–")));
    // Week tiles are the compact form: the time, or "All day", over the title. "Buy milk" is due
    // tomorrow at 9:00, in this week unless today is Sunday.
    if (QDate::currentDate().dayOfWeek() != Qt::Sunday) {
        QQuickItem *time = walk.findPrefix(QStringLiteral("plannerCompactTime_"));
        ASSERT_TRUE(time && time->isVisible()) << walk.screen().toStdString();
        EXPECT_TRUE(time->property("text").toString().contains(QStringLiteral("9:00"))) << time->property("text").toString().toStdString();
    }
    walk.shot("t02f-week");
    walk.click("plannerView_month");
    ASSERT_TRUE(walk.waitFor([&] { return shownByName(walk, "plannerMonth"); }, 10s)) << walk.screen().toStdString();
    EXPECT_EQ(walk.find(QStringLiteral("plannerTitle"))->property("text").toString(),
              QLocale().toString(QDate::currentDate(), QStringLiteral("MMMM yyyy")));
    {
        // The panel beside the board is narrow: the short form of the day.
        const QString day = walk.find(QStringLiteral("plannerMonthDayLabel"))->property("text").toString();
        EXPECT_TRUE(day == QLocale().toString(QDate::currentDate(), QStringLiteral("ddd d MMM")) ||
                    day == QLocale().toString(QDate::currentDate(), QStringLiteral("dddd d MMMM")))
            << day.toStdString();
    }
    walk.shot("t02g-month");
    {
        AppThemeService &look = AppThemeService::fromRegistry();
        const int was = look.brightnessModeIndex();
        look.setBrightnessModeIndex(look.isLightMode() ? 0 : 1);
        walk.shot("t02g-month-other-brightness");
        look.setBrightnessModeIndex(was);
    }
    // Expanded, the rail is wide: each of the week's seven columns scrolls its own list under
    // its head down to the rail's foot, and the month's day list scrolls under its grid.
    walk.click("activityPanelExpand");
    walk.click("plannerView_week");
    ASSERT_TRUE(walk.waitFor([&] { return shownByName(walk, "plannerWeekList_6"); }, 10s)) << walk.screen().toStdString();
    {
        QQuickItem *rail = walk.find(QStringLiteral("plannerRail"));
        ASSERT_TRUE(rail);
        ASSERT_GE(rail->width(), 820);
        const qreal foot = rail->mapToScene({0, rail->height()}).y();
        for (int i = 0; i < 7; ++i) {
            QQuickItem *list = walk.find(QStringLiteral("plannerWeekList_%1").arg(i));
            QQuickItem *head = walk.find(QStringLiteral("plannerWeekHead_%1").arg(i));
            ASSERT_TRUE(list && head && list->isVisible()) << i;
            EXPECT_TRUE(list->inherits("QQuickFlickable")) << i;
            EXPECT_GE(list->mapToScene({0, 0}).y(), head->mapToScene({0, head->height()}).y()) << "column " << i << ": the list is under its head";
            EXPECT_NEAR(list->mapToScene({0, list->height()}).y(), foot, 1.0) << "column " << i << " reaches the foot";
        }
        EXPECT_FALSE(shownByName(walk, "plannerWeekRows"));
    }
    walk.shot("t02m-week-wide");
    otherBrightnessShot(walk, "t02m-week-wide");
    walk.click("plannerView_month");
    ASSERT_TRUE(walk.waitFor([&] { return shownByName(walk, "plannerMonthList"); }, 10s)) << walk.screen().toStdString();
    {
        QQuickItem *rail = walk.find(QStringLiteral("plannerRail"));
        QQuickItem *list = walk.find(QStringLiteral("plannerMonthList"));
        QQuickItem *label = walk.find(QStringLiteral("plannerMonthDayLabel"));
        ASSERT_TRUE(rail && list && label);
        EXPECT_TRUE(list->inherits("QQuickFlickable"));
        EXPECT_GT(list->mapToScene({0, 0}).y(), label->mapToScene({0, 0}).y()) << "the list is under the day's label";
        EXPECT_LE(list->mapToScene({0, list->height()}).y(), rail->mapToScene({0, rail->height()}).y() + 0.5);
        EXPECT_EQ(label->property("text").toString(), QLocale().toString(QDate::currentDate(), QStringLiteral("dddd d MMMM")))
            << "wide, the day's long form";
    }
    walk.shot("t02n-month-wide");
    otherBrightnessShot(walk, "t02n-month-wide");
    walk.click("activityPanelExpand");
    walk.click("plannerView_day");
    ASSERT_TRUE(walk.waitFor([&] { return shownByName(walk, "plannerDay"); }, 10s));
    walk.click("tab_open");
    ASSERT_TRUE(walk.waitFor([&] { return !walk.find(QStringLiteral("plannerRail")); }, 10s));

    // The editor on an existing card: tomorrow at nine, every week.
    // Opened from the keyboard: Return on the card's tile.
    const QString bank = tileWithTitle(walk, QStringLiteral("Call the bank"));
    QQuickItem *bankTile = walk.wait("activityTile_" + bank)->parentItem();
    ASSERT_TRUE(bankTile && bankTile->activeFocusOnTab());
    bankTile->forceActiveFocus(Qt::TabFocusReason);
    walk.key(Qt::Key_Return);
    QQuickItem *title = walk.wait("loopEditorTitle");
    ASSERT_TRUE(title);
    ASSERT_TRUE(walk.waitFor([&] { return title->isVisible() && title->property("text").toString() == "Call the bank"; }))
        << "the editor opens on the card's own words";
    walk.click("loopEditorWhen_2");
    walk.click("loopEditorRepeat_weekly");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find(QStringLiteral("loopEditorWeekdays"))->isVisible(); }));
    walk.shot("t02b-editor");
    {
        AppThemeService &look = AppThemeService::fromRegistry();
        const int was = look.brightnessModeIndex();
        look.setBrightnessModeIndex(look.isLightMode() ? 0 : 1);
        walk.shot("t02b-editor-other-brightness");
        look.setBrightnessModeIndex(was);
    }
    // Saved from the keyboard: the keyboard goes back to the card, as it would after Cancel.
    walk.wait("loopEditorSave")->forceActiveFocus(Qt::TabFocusReason);
    walk.key(Qt::Key_Return);
    ASSERT_TRUE(walk.waitFor([&] { return !title->isVisible(); }, 30s)) << "Save closes the editor";
    const auto onBankTile = [&] {
        for (QQuickItem *up = app.window->activeFocusItem(); up; up = up->parentItem())
            if (QQuickItem *tap = walk.find("activityTile_" + bank); tap && up == tap->parentItem()) return true;
        return false;
    };
    EXPECT_TRUE(walk.waitFor(onBankTile, 5s)) << "after Save the keyboard is on "
                                                << (app.window->activeFocusItem() ? app.window->activeFocusItem()->objectName().toStdString() : "nothing");
    QQuickItem *due = nullptr;
    ASSERT_TRUE(walk.waitFor([&] {
        due = walk.find("activityDue_" + bank);
        return due && due->isVisible() && !due->property("text").toString().isEmpty();
    }, 30s)) << "the tile shows its new time";
    walk.shot("t02c-edited");

    // A notification about the card brings it forward: its tile is highlighted for a moment.
    platform::Registry::instance().tryFind<LoopsController>()->focusApproval({}, bank);
    ASSERT_TRUE(walk.waitFor([&] { return highlighted(walk, bank); }, 10s)) << walk.screen().toStdString();
    walk.shot("t02e-focused");
    {
        // Up next's rows sit flat in their section: only the focused one draws a frame, in the accent.
        QQuickItem *focused = walk.find("tileFrame_" + bank);
        QQuickItem *other = walk.find("tileFrame_" + tileWithTitle(walk, QStringLiteral("Buy milk")));
        ASSERT_TRUE(focused && other);
        EXPECT_TRUE(focused->property("flat").toBool());
        EXPECT_TRUE(focused->property("sides").toBool() && focused->property("topEdge").toBool() && focused->property("bottomEdge").toBool());
        EXPECT_EQ(focused->property("lineColor").value<QColor>(), focused->property("accentColor").value<QColor>());
        EXPECT_TRUE(other->property("flat").toBool());
        EXPECT_FALSE(other->property("sides").toBool() || other->property("topEdge").toBool()) << "a flat row draws no border";
    }
    ASSERT_TRUE(walk.waitFor([&] { return !highlighted(walk, bank); }, 10s)) << "the highlight ends";
    EXPECT_FALSE(walk.find(QStringLiteral("loopEditorTitle")) && walk.find(QStringLiteral("loopEditorTitle"))->isVisible())
        << "a plain card opens nothing by itself";

    // Done: the tile leaves the open list for "Done today", and the Done segment lists it.
    const QString milk = tileWithTitle(walk, QStringLiteral("Buy milk"));
    walk.click("activityDone_" + milk);
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Done today · 1"); }, 30s)) << walk.screen().toStdString();
    AppThemeService &theme = AppThemeService::fromRegistry();
    const int brightness = theme.brightnessModeIndex();
    theme.setBrightnessModeIndex(theme.isLightMode() ? 0 : 1);
    walk.shot("t03-done-today-other-brightness");
    theme.setBrightnessModeIndex(brightness);

    walk.click("tab_done");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Done") && tileWithTitle(walk, QStringLiteral("Call the bank")).isEmpty(); }, 30s))
        << walk.screen().toStdString();
    EXPECT_FALSE(tileWithTitle(walk, QStringLiteral("Buy milk")).isEmpty());
    // A finished tile says when it was done, by the clock for today.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{1,2}:\\d\\d [AP]M$")).match(shownText(walk, "activityStatus_" + milk)).hasMatch())
        << shownText(walk, "activityStatus_" + milk).toStdString();
    walk.shot("t04-done");

    // A job for the agent: assigned through "Assign to", then started; the tile leaves the plain
    // task behind and the toast says what happens next.
    // The agent on this computer takes the job at once, and the model would answer it at once:
    // the job's model call waits until the walk has followed the job on the board and the run
    // sheet, as a slow model keeps a job open while the person looks.
    endpoint.provider().completions().handle([](const RecordedRequest &request) {
        ProviderChunks reply;
        if (request.body.contains("Draft the newsletter")) reply.editStream().hold();
        reply.role().text(QStringLiteral("Here is a first draft.")).finish(QStringLiteral("stop")).done();
        return FakeReply::streamed(reply.stream());
    });
    struct LetTheJobEnd {
        FakeModelProvider &provider;
        ~LetTheJobEnd() { provider.release(); }
    } letTheJobEnd{endpoint.provider()};
    walk.click("tab_open");
    addTask(walk, QStringLiteral("Draft the newsletter"));
    ASSERT_TRUE(walk.waitFor([&] { return !tileWithTitle(walk, QStringLiteral("Draft the newsletter")).isEmpty(); }, 30s));
    const QString job = tileWithTitle(walk, QStringLiteral("Draft the newsletter"));
    // From 620 pixels on the tile shows its more-actions button while the pointer is over it.
    walk.hover("activityTile_" + job);
    walk.click("activityActions_" + job);
    walk.click("cardAction_assign");
    ASSERT_TRUE(walk.wait("assignRow_primary")) << walk.screen().toStdString();
    walk.shot("t05-assign-to");
    walk.click("assignRow_primary");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Assigned. Your desktop app will pick it up."); }, 30s))
        << walk.screen().toStdString();
    walk.shot("t06-assigned");

    // The run sheet follows the job: its status, and Stop while it is still open.
    walk.click("activityTile_" + job);
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *status = walk.find(QStringLiteral("agentRunStatusText"));
        QQuickItem *question = walk.find(QStringLiteral("job_question"));
        return (status && status->isVisible() && !status->property("text").toString().isEmpty()) ||
               (question && question->isVisible());
    }, 30s)) << walk.screen().toStdString();
    EXPECT_EQ(walk.find(QStringLiteral("agentRunTitle"))->property("text").toString(), "Draft the newsletter");
    walk.shot("t07-run-sheet");
    // This computer takes the job (its model call held open above): the device panel names the
    // computer it runs on once the claim is in, never an empty one; and this computer can take
    // the work, so the queued-work notice stays away.
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *line = walk.find(QStringLiteral("job_device_line"));
        return shownByName(walk, "job_device") && line && line->property("text").toString().startsWith("Running on: ") &&
               line->property("text").toString().size() > QStringLiteral("Running on: ").size();
    }, 30s)) << walk.screen().toStdString();
    EXPECT_FALSE(shownByName(walk, "activity_executor_notice")) << "this computer coordinates activity";
    theme.setBrightnessModeIndex(theme.isLightMode() ? 0 : 1);
    walk.shot("t08-run-sheet-other-brightness");
    theme.setBrightnessModeIndex(brightness);
    if (QQuickItem *stop = walk.find(QStringLiteral("agentRunStop")); stop && stop->isVisible()) {
        walk.click(stop);
        ASSERT_TRUE(walk.waitFor([&] {
            QQuickItem *message = walk.find(QStringLiteral("agentRunMessage"));
            return message && message->isVisible() && !message->property("text").toString().isEmpty();
        }, 30s)) << walk.screen().toStdString();
        walk.shot("t09-stopped");
        // Continued here, the job now answers at once: the sheet says where it goes on, then
        // shows it done with its result, and the words about continuing go with the run's end.
        endpoint.provider().completions().handle([](const RecordedRequest &) {
            ProviderChunks reply;
            reply.role().text(QStringLiteral("Here is a first draft.")).finish(QStringLiteral("stop")).done();
            return FakeReply::streamed(reply.stream());
        });
        endpoint.provider().release();
        ASSERT_TRUE(walk.wait("job_resume")) << walk.screen().toStdString();
        walk.click("job_resume");
        const auto sheetSays = [&](const char *name) {
            QQuickItem *item = walk.find(QString::fromLatin1(name));
            return item && item->isVisible() ? item->property("text").toString() : QString();
        };
        ASSERT_TRUE(walk.waitFor([&] { return sheetSays("agentRunStatusText") == QLatin1String("Done"); }, 30s))
            << walk.screen().toStdString();
        ASSERT_TRUE(walk.waitFor([&] { return sheetSays("agentRunMessage").isEmpty(); }, 10s)) << sheetSays("agentRunMessage").toStdString();
        walk.shot("t09b-continued-and-done");
    }
    walk.click("agentRunClose");
    endpoint.provider().reply(FakeModelProvider::textReply({QStringLiteral("Hi")}));
    endpoint.provider().release();

    // A scheduled card says why it cannot be archived; a done one goes to Archived from its menu.
    walk.hover("activityTile_" + bank);
    walk.click("activityActions_" + bank);
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Remove the schedule before archiving."); })) << walk.screen().toStdString();
    EXPECT_FALSE(walk.find(QStringLiteral("cardAction_archive")));
    walk.key(Qt::Key_Escape);
    // On the desk what ended today waits in the Done rail.
    walk.click("done_rail");
    ASSERT_TRUE(walk.wait("done_close")) << walk.screen().toStdString();
    walk.hover("activityTile_" + milk);
    walk.click("activityActions_" + milk);
    ASSERT_TRUE(walk.wait("cardAction_archive")) << walk.screen().toStdString();
    walk.shot("t10-card-menu");
    walk.click("cardAction_archive");
    ASSERT_TRUE(walk.waitFor([&] { return tileWithTitle(walk, QStringLiteral("Buy milk")).isEmpty(); }, 30s))
        << walk.screen().toStdString();
    walk.click("activity_more");
    walk.click("deskMenu_archived");
    // The desk browses archived cards in a dialog over the board.
    ASSERT_TRUE(walk.waitFor([&] { return shownByName(walk, "activityArchiveList") && !tileWithTitle(walk, QStringLiteral("Buy milk"), QStringLiteral("activityArchiveList")).isEmpty(); }, 30s))
        << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Archived cards stay saved. Restore a card to return it to Activity."));
    walk.shot("t11-archived");
    walk.click("activityArchiveClose");
    ASSERT_TRUE(walk.waitFor([&] { return !shownByName(walk, "activityArchiveList"); }, 10s));

    // A page under 620 wide in a wider window: the narrow bar over the list, and the schedule
    // over the whole body.
    app.window->resize(820, 900);
    ASSERT_TRUE(walk.waitFor([&] { return shownByName(walk, "activityNarrowBar"); }, 10s)) << walk.screen().toStdString();
    EXPECT_FALSE(shownByName(walk, "activityDeskHeader"));
    EXPECT_FALSE(shownByName(walk, "activity_new_bar")) << "the narrow bar makes no cards";
    EXPECT_TRUE(shownByName(walk, "tab_open") && shownByName(walk, "tab_done")) << "the list under the narrow bar has Open and Done";
    walk.shot("t12a-narrow-bar");
    walk.click("activityToggleSchedule");
    ASSERT_TRUE(walk.wait("plannerRail")) << walk.screen().toStdString();
    EXPECT_FALSE(shownByName(walk, "activityList")) << "the schedule fills the body";
    EXPECT_FALSE(shownByName(walk, "activityPanelExpand")) << "no Expand in a narrow body";
    walk.shot("t12b-narrow-schedule");
    walk.click("activityPanelClose");
    ASSERT_TRUE(walk.waitFor([&] { return shownByName(walk, "activityList"); }, 10s));

    // A window under 620 wide has the phone layout: the list with "New task" at the bottom.
    app.window->resize(560, 900);
    ASSERT_TRUE(walk.waitFor([&] { return shownByName(walk, "activity_new_bar"); }, 10s)) << walk.screen().toStdString();
    EXPECT_FALSE(shownByName(walk, "activityDeskHeader"));
    // The list reads a timed card's clock first and the day under it; its status says it repeats.
    ASSERT_TRUE(walk.waitFor([&] { return shownText(walk, "activityDue_" + bank) == "9:00 AM"; }, 10s))
        << shownText(walk, "activityDue_" + bank).toStdString();
    EXPECT_EQ(shownText(walk, "activityStatus_" + bank), "Every week");
    walk.shot("t12-phone");

    // The large title heads the list; once the list is scrolled the top bar's small title fades in.
    EXPECT_TRUE(shownByName(walk, "activityBoardTitle"));
    EXPECT_FALSE(shownByName(walk, "activityBarTitle")) << "at rest the top bar has no title";
    QQuickItem *list = walk.find("activityList");
    ASSERT_NE(list, nullptr);
    const double rest = list->property("originY").toDouble() - list->property("topMargin").toDouble();
    // Held there while waiting: a rebuilt row model puts the list back at its start.
    ASSERT_TRUE(walk.waitFor([&] {
        if (list->property("contentY").toDouble() < rest + 100) list->setProperty("contentY", rest + 120);
        QQuickItem *t = walk.find("activityBarTitle");
        return t && t->isVisible() && t->opacity() > 0.99;
    }, 10s));
    EXPECT_FALSE(shownText(walk, "activityBarTitle").isEmpty());
    walk.shot("t12b-phone-scrolled");
    list->setProperty("contentY", rest);
    ASSERT_TRUE(walk.waitFor([&] { return !shownByName(walk, "activityBarTitle"); }, 10s)) << "back at rest it fades out";

    // The phone's top bar: the schedule toggle, and "More" with Places and Archived; Archived
    // lists the archived cards in place of the dialog.
    EXPECT_TRUE(shownByName(walk, "activityPhoneSchedule"));
    // The schedule takes the list's place, and "New task" steps aside while it is open.
    walk.click("activityPhoneSchedule");
    ASSERT_TRUE(walk.wait("plannerRail")) << walk.screen().toStdString();
    EXPECT_FALSE(shownByName(walk, "activityList")) << "the schedule fills the body";
    EXPECT_FALSE(shownByName(walk, "activity_new_bar")) << "no New task while a panel is open";
    // Every hour's label in view ends before its tiles, the bold current one too.
    ASSERT_TRUE(walk.waitFor([&] { return walk.findPrefix(QStringLiteral("plannerHourLabel_")); }, 10s)) << walk.screen().toStdString();
    int labels = 0;
    for (int hour = 0; hour <= 23; ++hour) {
        QQuickItem *label = walk.find(QStringLiteral("plannerHourLabel_%1").arg(hour));
        if (!label) continue;
        // An hour without entries has an empty (unshown) column: read it from the row.
        auto *tiles = label->parentItem()->findChild<QQuickItem *>(QStringLiteral("plannerHourTiles_%1").arg(hour));
        ASSERT_NE(tiles, nullptr) << hour;
        ++labels;
        EXPECT_LE(label->x() + label->property("contentWidth").toDouble(), tiles->x() - 2)
            << label->property("text").toString().toStdString();
    }
    EXPECT_GE(labels, 8) << "the rail shows most of the day";
    walk.shot("t12d-phone-schedule");
    {
        AppThemeService &look = AppThemeService::fromRegistry();
        const int was = look.brightnessModeIndex();
        look.setBrightnessModeIndex(look.isLightMode() ? 0 : 1);
        walk.shot("t12d-phone-schedule-other-brightness");
        look.setBrightnessModeIndex(was);
    }
    // At 560 the week is one list of seven rows, and the month's day list scrolls under its grid.
    walk.click("plannerView_week");
    ASSERT_TRUE(walk.waitFor([&] { return shownByName(walk, "plannerWeekRows") && shownByName(walk, "plannerWeekDay_6"); }, 10s))
        << walk.screen().toStdString();
    EXPECT_FALSE(walk.find(QStringLiteral("plannerWeekList_0"))) << "no column lists under 820";
    walk.shot("t12e-phone-week");
    otherBrightnessShot(walk, "t12e-phone-week");
    walk.click("plannerView_month");
    ASSERT_TRUE(walk.waitFor([&] { return shownByName(walk, "plannerMonthList"); }, 10s)) << walk.screen().toStdString();
    walk.shot("t12f-phone-month");
    otherBrightnessShot(walk, "t12f-phone-month");
    walk.click("plannerView_day");
    ASSERT_TRUE(walk.waitFor([&] { return shownByName(walk, "plannerDay"); }, 10s));
    walk.click("activityPhoneSchedule");
    ASSERT_TRUE(walk.waitFor([&] { return shownByName(walk, "activityList") && shownByName(walk, "activity_new_bar"); }, 10s))
        << walk.screen().toStdString();
    walk.click("activity_more");
    ASSERT_TRUE(walk.wait("deskMenu_archived")) << walk.screen().toStdString();
    EXPECT_FALSE(shownByName(walk, "deskMenu_column")) << "the phone's menu adds no column";
    walk.shot("t12c-phone-more");
    walk.click("deskMenu_archived");
    ASSERT_TRUE(walk.waitFor([&] { return !tileWithTitle(walk, QStringLiteral("Buy milk")).isEmpty(); }, 10s))
        << "the archived card is listed; " << walk.screen().toStdString();
    EXPECT_FALSE(shownByName(walk, "activityArchiveList")) << "no dialog on the phone";
}

} // namespace
