/*
 * Checks the filter chips above the board and the board switcher of the same page. For the chips,
 * choicesFor turns a directory, a board snapshot and the current filter into a list with counts,
 * chosen turns a chip id and the current filter into the next filter, and fitting tells how many
 * chips a width can hold. These are static calls with everything passed in, so the tests need no
 * page. The switcher test does need one, and supplies its controller through the registry.
 */
#include <gtest/gtest.h>

#include "features/loops/board/assignee_directory.h"
#include "features/loops/board/loops_controller.h"
#include "services/loops/model/activity_snapshot.h"
#include "services/loops/model/loop.h"
#include "services/loops/model/board.h"
#include "features/loops/today/board_filter_bar.h"
#include "features/loops/today/today_screen_state.h"
#include "platform/registry/registry.h"

using namespace qh;

namespace {

// Nova is the person's agent; Luna an avatar.
std::shared_ptr<AssigneeDirectory> bfDirectory() {
    auto d = std::make_shared<AssigneeDirectory>();
    d->agentProfiles = [] { return QList<Assignee>{{"primary", "Nova", std::nullopt, AssigneeKind::agent}}; };
    d->setUser("u1");
    d->setAvatarDocuments("u1", {{"av_1", {{"name", "Luna"}}}});
    return d;
}

// Fields in extra overwrite those of the base document, so a card can be given an assignee or even
// another text. Without extra, card "a" has the text "Do a" and no assignee.
LoopPtr bfCard(const QString &id, Json extra = Json::object()) {
    Json doc = {{"text", "Do " + id.toStdString()}};
    doc.update(extra);
    return std::make_shared<const Loop>(Loop::fromFirestore(id, doc));
}

// "id:label[count]*" per chip, * when selected.
QStringList bfRead(const QList<WhoChoice> &choices) {
    QStringList out;
    for (const WhoChoice &c : choices)
        out << QStringLiteral("%1:%2[%3]%4").arg(c.id, c.label).arg(c.count).arg(c.selected ? "*" : "");
    return out;
}

} // namespace

TEST(BoardFilterChips, EveryoneMeAgentsAndAvatarsWithTheirCounts) {
    LoopsController c;
    // One card without an assignee, one for Nova and one for an agent the directory does not have.
    c._setLoops({bfCard("a"), bfCard("b", {{"assignee", "primary"}}), bfCard("c", {{"assignee", "ghost_agent"}})});
    auto d = bfDirectory();
    const auto chipsFor = [&](const BoardFilter &f) { return bfRead(BoardFilterBarState::choicesFor(*d, *c.snapshot(), f)); };

    const QStringList all = chipsFor({});
    // Stops the test before the fixed positions below are read from a list that is too short.
    ASSERT_GE(all.size(), 4) << all.join(' ').toStdString();
    EXPECT_TRUE(all[0].startsWith("__all__:Everyone[") && all[0].endsWith("*")) << all[0].toStdString();
    EXPECT_TRUE(all[1].startsWith("__me__:Me[") && !all[1].endsWith("*")) << all[1].toStdString();
    // Nova's count is compared exactly: card b is the one card assigned to "primary". Everyone, Me
    // and Luna are matched up to the bracket, which leaves their counts open.
    EXPECT_TRUE(all.contains("primary:Nova[1]")) << all.join(' ').toStdString();
    EXPECT_FALSE(all.join(' ').contains("ghost_agent")) << "an agent the directory cannot resolve gets no chip";
    EXPECT_TRUE(all.last().startsWith("av:av_1:Luna[")) << all.last().toStdString();

    BoardFilter mine;
    mine.mode = BoardFilterMode::mine;
    const QStringList me = chipsFor(mine);
    // The selection star has moved from the first chip to the second; the order of the two is
    // unchanged.
    EXPECT_FALSE(me[0].endsWith("*"));
    EXPECT_TRUE(me[1].endsWith("*"));
}

TEST(BoardFilterChips, ChoosingSetsTheFilterAndASecondAvatarChoiceGoesBackToEveryone) {
    const BoardFilter none;
    EXPECT_EQ(BoardFilterBarState::chosen("__me__", none).mode, BoardFilterMode::mine);
    const BoardFilter agent = BoardFilterBarState::chosen("primary", none);
    EXPECT_EQ(agent.mode, BoardFilterMode::agent);
    EXPECT_EQ(agent.agentId, "primary");

    // Starts from the agent filter rather than an empty one, to show that agentId is cleared and
    // not merely ignored.
    const BoardFilter luna = BoardFilterBarState::chosen("av:av_1", agent);
    EXPECT_EQ(luna.mode, BoardFilterMode::everything) << "an avatar drops the agent choice";
    EXPECT_EQ(luna.agentId, std::nullopt);
    EXPECT_EQ(luna.avatarId, "av_1");
    // The second argument decides this case: the same id sets the avatar when the filter lacks it
    // and clears the filter when it is already there.
    EXPECT_EQ(BoardFilterBarState::chosen("av:av_1", luna), BoardFilter{}) << "chosen again: everyone";
    EXPECT_EQ(BoardFilterBarState::chosen("__all__", luna), BoardFilter{});
}

TEST(BoardFilterChips, ChipsThatDoNotFitGoBehindMore) {
    // Chips of 50 each, 6 apart; "More" keeps 40 (and its own 6) before every chip but the last.
    const QList<qreal> five{50, 50, 50, 50, 50};
    // Five chips take 5 * 50 + 4 * 6 = 274. At 150 the first chip fits with "More" (50 + 46 = 96),
    // but a second would need 106 + 46 = 152. At 95 even the 96 for one chip is too much, so none
    // is shown.
    const struct {
        qreal width;
        int shown;
    } cases[] = {
        {274, 5},  // all five fit exactly: no "More", though its room was kept before
        {273, 4},  // the fifth does not fit, and "More" has room after the fourth (218 + 46)
        {150, 1},
        {95, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(BoardFilterBarState::fitting(five, 40, c.width), c.shown) << c.width;
}

TEST(TodayBoardSwitcher, TheBuiltInBoardIsNeverRenamedOrDeletedAndABlankNameAddsNone) {
    auto c = std::make_shared<LoopsController>();
    platform::Registry::instance().put(c);
    {
        TodayScreenState page;
        // Reads each board as its id, with a star when active and "(main)" for the built-in one,
        // so one comparison covers the number of boards and their state.
        const auto rows = [&] {
            QStringList out;
            for (const QVariant &v : page.boardRows()) {
                const QVariantMap m = v.toMap();
                out << m["id"].toString() + (m["active"].toBool() ? "*" : "") + (m["main"].toBool() ? "(main)" : "");
            }
            return out;
        };
        EXPECT_EQ(rows(), QStringList{"main*(main)"});
        page.deleteBoard("main");
        page.renameBoard("Home");
        // Three spaces count as a blank name, so the rows below must be the same as before.
        page.addBoard("   ");
        EXPECT_EQ(rows(), QStringList{"main*(main)"});
        EXPECT_EQ(page.boardTitle(), Board::main().title);

        // A board that is not (yet) among the stored ones reads as the built-in one.
        page.switchBoard("bd_gone");
        EXPECT_EQ(page.boardTitle(), Board::main().title);
    }
    // Removed after the block has destroyed the page, so the page never outlives its registry
    // entry and later tests do not find this controller.
    platform::Registry::instance().remove<LoopsController>();
}
