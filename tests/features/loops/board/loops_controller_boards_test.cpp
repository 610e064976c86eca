/*
 * Drives LoopsController's boards and columns against the test cloud and checks both what the
 * controller shows and what is stored. The admin handle writes and reads documents directly, so
 * its changes reach the controller through the listeners that retainBoard starts, and tests wait
 * for them to arrive. Calls that should do nothing are checked by clearing the write journal first
 * and finding it empty afterwards. The last test moves the clock by hand to follow how long the
 * listeners outlive their last user.
 */
#include <gtest/gtest.h>

#include "signed_in_cloud.h"

#include "features/loops/board/loops_controller.h"
#include "services/loops/model/loop.h"
#include "platform/cloud/db/cloud_json.h"

using namespace qh;
using platform::cloud::CloudMap;
using test::runTask;

namespace {

class LoopsControllerBoards : public test::SignedInCloudTest {
protected:
    LoopsController controller;

    void SetUp() override { signIn(QStringLiteral("u1")); }

    QString colPath(const QString &id) const { return QStringLiteral("users/u1/board_columns/") + id; }
    void storeColumn(const QString &id, const Json &doc) { admin.set(colPath(id), CloudMap::fromJson(doc)); }
    // No value means the document is gone, which is different from a document whose field holds
    // null.
    std::optional<Json> read(const QString &path) {
        const auto data = admin.read(path);
        if (!data) return std::nullopt;
        return platform::cloud::toJson(*data);
    }
    QStringList columnTitles() const {
        QStringList out;
        for (const BoardColumn &c : controller.columns()) out << c.title;
        return out;
    }
    // Retaining comes first because it starts the listeners. columnCount has to match the columns
    // stored for that board, or the wait runs out.
    void startOnBoard(const QString &boardId, int columnCount) {
        controller.retainBoard();
        controller.switchBoard(boardId);
        ASSERT_TRUE(test::waitUntil([&] { return controller.columns().size() == columnCount; }));
    }
};

} // namespace

TEST_F(LoopsControllerBoards, ColumnsAreAddedMovedRenamedAndDeletedOnTheActiveBoard) {
    admin.set("users/u1/activity_boards/bd_1", CloudMap::fromJson({{"title", "Work"}, {"order", 1}}));
    for (int i = 0; i < 5; ++i)
        storeColumn(QStringLiteral("c%1").arg(i),
                    {{"title", toStd(QStringLiteral("C%1").arg(i))}, {"rule", "custom"}, {"order", i}, {"board_id", "bd_1"}});
    startOnBoard("bd_1", 5);

    // Index 99 lies past the end and is taken as the last place, so C0 moves behind C4 and c1
    // becomes the first column.
    runTask(controller.moveColumn(0, 99));
    ASSERT_TRUE(test::waitUntil([&] { return columnTitles().first() == "C1"; }));
    EXPECT_EQ(columnTitles(), (QStringList{"C1", "C2", "C3", "C4", "C0"}));

    // A move onto itself writes nothing.
    admin.clearJournal();
    runTask(controller.moveColumn(2, 2));
    EXPECT_TRUE(admin.journal().empty());

    // The title is trimmed, and a blank one adds nothing: five columns and two calls give six, not
    // seven.
    runTask(controller.addColumn("  Blocked "));
    runTask(controller.addColumn("   "));
    ASSERT_TRUE(test::waitUntil([&] { return controller.columns().size() == 6; }));
    EXPECT_EQ(columnTitles().last(), "Blocked");
    EXPECT_TRUE(controller.columns().last().id.startsWith("col_"));

    runTask(controller.renameColumn(controller.columns().first(), " Next "));
    ASSERT_TRUE(test::waitUntil([&] { return columnTitles().first() == "Next"; }));

    // Deleting a custom column takes its cards out of it; a built-in column is never deleted.
    const Json stamp = "2026-04-01T00:00:00.000Z";
    // c1 is the column now titled "Next"; moving and renaming left its id alone, so these cards
    // sit in the first column.
    admin.set("users/u1/loops/lp_1", CloudMap::fromJson({{"text", "a"}, {"column_id", "c1"}, {"updated_at", stamp}}));
    admin.set("users/u1/loops/lp_2", CloudMap::fromJson({{"text", "b"}, {"column_id", "c1"}, {"updated_at", stamp}}));
    // The cards were written by admin and come in through the listener; the wait lets both arrive
    // before their column is deleted.
    ASSERT_TRUE(test::waitUntil([&] { return controller.loops().size() == 2; }));
    runTask(controller.deleteColumn(controller.columns().first()));
    EXPECT_FALSE(read(colPath("c1")));
    // at throws on an absent key, so this also shows that the field is kept and set to null, not
    // removed.
    EXPECT_TRUE(read("users/u1/loops/lp_1")->at("column_id").is_null());
    EXPECT_TRUE(read("users/u1/loops/lp_2")->at("column_id").is_null());
    admin.clearJournal();
    runTask(controller.deleteColumn(BoardColumn::defaults().first()));
    EXPECT_TRUE(admin.journal().empty());
}

TEST_F(LoopsControllerBoards, BoardsAreAddedRenamedAndDeleted) {
    controller.retainBoard();
    // With no column stored, the main board shows nine built-in ones.
    ASSERT_TRUE(test::waitUntil([&] { return controller.columns().size() == 9; }));
    runTask(controller.addBoard(" Side project "));
    // addBoard has already switched to the new board when it finishes, so its generated id can be
    // read here before the listener's update is awaited.
    const QString id = controller.activeBoardId();
    EXPECT_TRUE(id.startsWith("bd_"));
    ASSERT_TRUE(test::waitUntil([&] { return controller.boards().size() == 2 && controller.columns().size() == 3; }));
    EXPECT_EQ(controller.activeBoard().title, "Side project");
    EXPECT_EQ(controller.activeBoard().order, 1);
    EXPECT_EQ(columnTitles(), (QStringList{"To do", "Doing", "Done"}));

    runTask(controller.renameBoard(controller.activeBoard(), "Garden"));
    ASSERT_TRUE(test::waitUntil([&] { return controller.activeBoard().title == "Garden"; }));
    // The main board cannot be renamed: the call is ignored and the title stays "Activity".
    runTask(controller.renameBoard(Board::main(), "Mine"));
    EXPECT_EQ(controller.boards().first().title, "Activity");

    runTask(controller.deleteBoard(controller.activeBoard()));
    EXPECT_EQ(controller.activeBoardId(), "main");
    EXPECT_FALSE(read("users/u1/activity_boards/" + id));
    // A new board's starter columns have ids made from the board's id, and they are deleted along
    // with it.
    EXPECT_FALSE(read(colPath(id + "_todo")));
    ASSERT_TRUE(test::waitUntil([&] { return controller.boards().size() == 1; }));

    // A board deleted elsewhere while shown sends the view back to the main board.
    admin.set("users/u1/activity_boards/bd_x", CloudMap::fromJson({{"title", "X"}}));
    ASSERT_TRUE(test::waitUntil([&] { return controller.boards().size() == 2; }));
    controller.switchBoard("bd_x");
    admin.remove("users/u1/activity_boards/bd_x");
    ASSERT_TRUE(test::waitUntil([&] { return controller.activeBoardId() == "main"; }));
}

TEST_F(LoopsControllerBoards, ListenersStopThirtySecondsAfterTheLastRelease) {
    controller.retainBoard();
    EXPECT_TRUE(controller.boardListenersRunning());
    controller.releaseBoard();
    advance(std::chrono::seconds(29));
    controller.retainBoard();  // back within 30 s: no restart, nothing pending
    // 29 and 5 seconds make 34 since the first release, so a stop still pending from it would have
    // fired by now.
    advance(std::chrono::seconds(5));
    EXPECT_TRUE(controller.boardListenersRunning());

    controller.releaseBoard();
    // The count has to stay at zero. If it sank to minus one, the single retain at the end would
    // only bring it back to zero and the listeners would not start again.
    controller.releaseBoard();  // never below zero
    advance(std::chrono::seconds(30));
    EXPECT_FALSE(controller.boardListenersRunning());

    // Stopped: stored changes no longer arrive; the next retain shows them again.
    storeColumn("c_new", {{"title", "New"}, {"rule", "custom"}, {"order", 0}});
    settle();
    // Stopping the listeners keeps the columns already loaded, so the nine remain and the stored
    // tenth is not seen. It has no board_id, which places it on the main board.
    EXPECT_EQ(controller.columns().size(), 9);
    controller.retainBoard();
    ASSERT_TRUE(test::waitUntil([&] { return controller.columns().size() == 10; }));
}
