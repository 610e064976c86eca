/*
 * Checks how stored boards and columns are read and written, and how a list of columns is
 * completed, ordered and grouped for display. Columns are built in memory by bcCol, passed through
 * the static functions of BoardColumn, and reduced to their rules or orders before comparison. The
 * tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "services/loops/model/board.h"
#include "services/loops/model/board_column.h"

using namespace qh;

namespace {

// Comparing the whole list of rules checks sequence, length and duplicates in one expectation.
QStringList bcRulesOf(const QList<BoardColumn> &columns) {
    QStringList out;
    for (const BoardColumn &c : columns) out << c.rule;
    return out;
}
QList<int> bcOrdersOf(const QList<BoardColumn> &columns) {
    QList<int> out;
    for (const BoardColumn &c : columns) out << c.order;
    return out;
}
// The title is the id in upper case and the colour is unset, which is why the write test below
// expects "A" and a null colour.
BoardColumn bcCol(const QString &id, const QString &rule, int order, const QString &board = QStringLiteral("main")) {
    return BoardColumn{id, id.toUpper(), rule, order, std::nullopt, board};
}

} // namespace

TEST(BoardColumnRecords, ReadsStoredColumnsWithTheirDefaults) {
    const BoardColumn bare = BoardColumn::fromFirestore("c1", Json::object());
    EXPECT_EQ(bare.title, "Untitled");
    EXPECT_EQ(bare.rule, "custom");
    EXPECT_EQ(bare.order, 99);
    // Checks that no colour is present at all, not that its value is zero.
    EXPECT_FALSE(bare.colorValue);
    EXPECT_EQ(bare.boardId, "main");

    // One record covers several conversions: a blank title counts as missing, "Doing" is not a
    // known rule, 2.9 is cut to 2 instead of rounded to 3, and the board id loses its spaces. The
    // colour 4294901760 is 0xFF-FF-00-00 as alpha, red, green and blue, so it reads as opaque red.
    const BoardColumn full = BoardColumn::fromFirestore(
        "c2", Json{{"title", "  "}, {"rule", "Doing"}, {"order", 2.9}, {"color", 4294901760.0}, {"board_id", " bd_1 "}});
    EXPECT_EQ(full.title, "Untitled");
    EXPECT_EQ(full.rule, "custom");
    EXPECT_EQ(full.order, 2);
    EXPECT_EQ(full.boardId, "bd_1");
    EXPECT_EQ(full.color(), QColor(255, 0, 0, 255));

    EXPECT_EQ(BoardColumn::fromFirestore("c3", Json{{"rule", "today"}}).rule, "today");
    // An unknown rule of any kind is custom, but a wrong kind of a text or number fails the record.
    EXPECT_EQ(BoardColumn::fromFirestore("c4", Json{{"rule", 7}}).rule, "custom");
    for (const Json &bad : {Json{{"title", 5}}, Json{{"order", "2"}}, Json{{"color", "red"}}, Json{{"board_id", true}}})
        EXPECT_THROW(BoardColumn::fromFirestore("bad", bad), BoardRecordError) << bad.dump();

    // The order passed in wins over the column's own 7. The text comparison also fixes the key
    // order and requires an unset colour to be written as an explicit null.
    const Json written = bcCol("a", "custom", 7).toFirestore(3);
    EXPECT_EQ(written.dump(), R"({"title":"A","rule":"custom","order":3,"color":null,"board_id":"main"})");
}

TEST(BoardColumnRecords, BoardsReadTrimmedAndTheSwitcherLeadsWithMain) {
    // The title is trimmed and 3.7 is cut to 3. A missing board order is 0, unlike the 99 of a
    // column.
    EXPECT_EQ(Board::fromFirestore("b1", Json{{"title", "  Work  "}, {"order", 3.7}}), (Board{"b1", "Work", 3}));
    EXPECT_EQ(Board::fromFirestore("b2", Json{{"title", "   "}}).title, "Untitled board");
    EXPECT_EQ(Board::fromFirestore("b3", Json::object()).order, 0);
    EXPECT_THROW(Board::fromFirestore("b4", Json{{"order", "1"}}), BoardRecordError);
    EXPECT_EQ((Board{"b1", "Work", 3}).toFirestore().dump(), R"({"title":"Work","order":3})");

    // The stored board with the id "main" gives way to the built-in one instead of standing beside
    // it, hence three boards and not four. The rest follow by order, so "b1" with 1 comes before
    // "b2" with 2.
    const QList<Board> shown = Board::withMain({{"b2", "Two", 2}, {"main", "Impostor", 0}, {"b1", "One", 1}});
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0], Board::main());
    EXPECT_EQ(shown[0].title, "Activity");
    EXPECT_EQ(shown[1].id, "b1");
    EXPECT_EQ(shown[2].id, "b2");
}

TEST(BoardColumnLayout, WithBuiltInsCompletesOnlyTheMainBoard) {
    const QStringList all{"waiting", "suggested", "now", "attention", "today", "anytime", "later", "done", "archived"};
    const QList<BoardColumn> empty = BoardColumn::withBuiltIns({}, "main");
    EXPECT_EQ(bcRulesOf(empty), all);
    EXPECT_EQ(bcOrdersOf(empty), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));

    // Missing built-ins go before the first built-in after them by default; the person's own
    // order of the stored ones stands.
    const QList<BoardColumn> healed =
        BoardColumn::withBuiltIns({bcCol("waiting", "waiting", 5), bcCol("a", "custom", 0), bcCol("done", "done", 2)}, "main");
    // By order the stored columns run custom 0, done 2, waiting 5. The six from "suggested" to
    // "later" go in front of "done", their nearest stored successor, while "archived" has no
    // successor and goes last. "waiting" is already stored, so it stays behind "done".
    EXPECT_EQ(bcRulesOf(healed), (QStringList{"custom", "suggested", "now", "attention", "today", "anytime", "later",
                                            "done", "waiting", "archived"}));
    // Once something is inserted the orders are renumbered from 0 without gaps, replacing the
    // stored 0, 2 and 5.
    EXPECT_EQ(bcOrdersOf(healed), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    EXPECT_TRUE(BoardColumn::withBuiltIns({}, "bd_1").isEmpty());

    // Nothing missing: sorted, gaps in the orders kept.
    QList<BoardColumn> complete;
    // The first rule gets 40 and the ninth 120, while prepending leaves the list reversed, so the
    // expected sequence can only come from sorting by order.
    int order = 30;
    for (const QString &rule : all) complete.prepend(bcCol(rule, rule, order += 10));
    const QList<BoardColumn> kept = BoardColumn::withBuiltIns(complete, "main");
    EXPECT_EQ(bcRulesOf(kept), all);
    EXPECT_EQ(kept.first().order, 40);
}

TEST(BoardColumnLayout, ForDisplayGroupsTheMainBoard) {
    const QList<BoardColumn> shown = BoardColumn::forDisplay(BoardColumn::defaults());
    // "attention" has no column on display, and a "working" column is supplied although the
    // defaults contain none.
    EXPECT_EQ(bcRulesOf(shown), (QStringList{"waiting", "working", "suggested", "now", "today", "anytime", "later", "done",
                                           "archived"}));
    EXPECT_EQ(shown[1].title, "Working now");

    // Only the first stored working column; a custom column sits among the up-next ones by order.
    QList<BoardColumn> stored = BoardColumn::defaults();
    // "First" goes by order and not by list position: w1 with 0 beats w2 with 6 although it was
    // added later. The surplus working column disappears from the display.
    stored << bcCol("w2", "working", 6) << bcCol("w1", "working", 0) << bcCol("mine", "custom", 4);
    const QList<BoardColumn> grouped = BoardColumn::forDisplay(stored);
    EXPECT_EQ(grouped[1].id, "w1");
    QStringList ids;
    for (const BoardColumn &c : grouped) ids << c.id;
    EXPECT_EQ(ids, (QStringList{"waiting", "w1", "suggested", "now", "today", "mine", "anytime", "later", "done",
                                "archived"}));

    // Other boards show as stored, by order.
    EXPECT_EQ(bcRulesOf(BoardColumn::forDisplay({bcCol("b", "done", 1), bcCol("a", "attention", 0)}, false)),
              (QStringList{"attention", "done"}));
}

TEST(BoardColumnLayout, GroupsEmptyTextsAndStarters) {
    // An unknown rule falls into the same group as "custom", so such a column stays visible among
    // the up-next ones.
    const QList<std::pair<QString, QString>> groups{{"waiting", "waiting"}, {"working", "working"},
                                                    {"done", "done"},       {"archived", "archived"},
                                                    {"attention", "hidden"}, {"today", "upnext"},
                                                    {"custom", "upnext"},   {"whatever", "upnext"}};
    for (const auto &[rule, group] : groups) EXPECT_EQ(BoardColumn::groupOf(rule), group) << rule.toStdString();

    EXPECT_EQ(BoardColumn::emptyTextFor("waiting"), "Nothing needs you.");
    EXPECT_EQ(BoardColumn::emptyTextFor("working"), "Nothing is running.");
    EXPECT_EQ(BoardColumn::emptyTextFor("today"), "The rest of the day is open.");
    EXPECT_EQ(BoardColumn::emptyTextFor("custom"), "Drag cards here.");

    const QList<BoardColumn> starters = BoardColumn::startersFor("bd_7");
    // Stops the test here on a wrong size, because the lines below index the list.
    ASSERT_EQ(starters.size(), 3);
    EXPECT_EQ(starters[0].id, "bd_7_todo");
    EXPECT_EQ(starters[1].title, "Doing");
    EXPECT_EQ(starters[2].rule, "custom");  // its "Done" completes nothing
    EXPECT_EQ(starters[2].boardId, "bd_7");
}
