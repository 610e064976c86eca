/*
 * Checks what the context block of a card shows and when it offers to open the plan. Two tests put
 * a card on a controller and select it by id; the last hands the card over as JSON instead. The
 * openPlanWith function takes the place of the browser: it records the board and sheet it gets and
 * answers with the opens flag.
 */
#include <gtest/gtest.h>
#include "features/loops/board/loops_controller.h"
#include "services/loops/model/loop.h"
#include "features/loops/today/activity/activity_context_info_state.h"

using namespace qh;

namespace {

class ContextPlanRow : public ::testing::Test {
protected:
    LoopsController controller;
    ActivityContextInfoState info;
    QStringList opened;
    bool opens = true;

    void SetUp() override {
        info.setController(&controller);
        info.openPlanWith = [this](QString board, QString sheet) -> QCoro::Task<bool> {
            // This coroutine never suspends, so openPlan() has finished when it returns and the
            // tests can check without running the event loop.
            opened << board + "/" + sheet;
            const bool ok = opens;
            co_return ok;
        };
    }
    void show(Json context) {
        const Json doc = {{"text", "Shoot episode 3"}, {"context", std::move(context)}};
        controller._setLoops({std::make_shared<const Loop>(Loop::fromFirestore("c1", doc))});
        info.setCardId("c1");
    }
};

} // namespace

TEST_F(ContextPlanRow, TheButtonNeedsBoardAndSheetAndSaysWhenTheBrowserWillNotOpen) {
    show({{"plan_row_id", "r1"}, {"plan_sheet_id", "s1"}, {"plan_episode", "3"}, {"plan_title", "Harbour"}});
    EXPECT_NE(info.planLine(), "");
    EXPECT_FALSE(info.canOpenPlan()) << "no board: the line without the button";
    info.openPlan();
    EXPECT_TRUE(opened.isEmpty());

    // The board id is the one field added, and it alone turns the button on.
    show({{"plan_row_id", "r1"}, {"plan_board_id", "b1"}, {"plan_sheet_id", "s1"}, {"plan_episode", "3"}, {"plan_title", "Harbour"}});
    info.setCardId("c1");
    EXPECT_TRUE(info.canOpenPlan());
    QStringList said;
    QObject::connect(&info, &ActivityContextInfoState::snackbar, [&said](const QString &t) { said << t; });
    info.openPlan();
    EXPECT_EQ(opened, QStringList{"b1/s1"});
    EXPECT_TRUE(said.isEmpty());
    opens = false;
    info.openPlan();
    EXPECT_EQ(said, QStringList{ActivityContextInfoState::BrowserFailed});
}

TEST_F(ContextPlanRow, NoPlanNoRowAndAnUnknownCardShowsNothing) {
    show({{"series_title", "Night Shift"}});
    EXPECT_EQ(info.planLine(), "");
    EXPECT_FALSE(info.canOpenPlan());
    EXPECT_FALSE(info.lines().isEmpty());
    // The controller still holds c1; an id it does not know has to clear the lines of the card
    // shown before.
    info.setCardId("gone");
    EXPECT_TRUE(info.lines().isEmpty());
    EXPECT_TRUE(info.tags().isEmpty());
}

TEST_F(ContextPlanRow, ACardOnNoBoardIsReadFromItsGivenDocument) {
    // The decision sheet's card is made from its request and is on no board.
    const Json given = {{"id", "ar_ev1"}, {"doc", {{"text", "Approve the cut"}, {"context", {{"series_title", "Night Shift"}, {"episode_number", 4}}}}}};
    // The id sits beside the document and both travel as text; the controller has been given no
    // card here.
    info.setCardJson(QString::fromUtf8(dumpJson(given)));
    EXPECT_FALSE(info.lines().isEmpty());
    EXPECT_TRUE(info.lines().join(" ").contains("Night Shift"));
    info.setCardJson("not json");
    EXPECT_TRUE(info.lines().isEmpty()) << "an unreadable card shows nothing";
}
