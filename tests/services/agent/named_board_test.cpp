/*
 * Pins how the words of a message are matched to the title of a board. Text is split into
 * simplified words, plurals are folded, and a board is picked when one title fits best; ties,
 * missing cues and requests for a new board give none. The helpers build the rows and reduce a
 * pick to its title, so each expectation reads as words in, title out.
 */
#include <gtest/gtest.h>

#include "services/agent/delegation/named_board.h"

using namespace qh;
using namespace qh::named_board;

namespace {

// Numbers the ids b1, b2 and so on, so two boards with the same title are still different rows.
QList<BoardRow> boards(std::initializer_list<const char *> titles) {
    QList<BoardRow> out;
    int n = 0;
    for (const char *t : titles) out << BoardRow{QStringLiteral("b%1").arg(++n), QString::fromUtf8(t)};
    return out;
}

// Gives back the title as stored, not its folded form, or nullopt when no board was picked.
std::optional<QString> picked(const QList<BoardRow> &rows, const char *words, const char *title = "") {
    const auto board = pickNamedBoard(rows, QString::fromUtf8(words), QString::fromUtf8(title));
    if (!board) return std::nullopt;
    return board->title;
}

} // namespace

TEST(NamedBoard, WordListsHoldTheirCounts) {
    // Fixed counts: adding or removing a word in either list has to be matched here.
    EXPECT_EQ(namingStopWords().size(), 26);
    EXPECT_EQ(newBoardWords().size(), 11);
}

TEST(NamedBoard, WordsAreFoldedAndPossessivesDropped) {
    // titleWords drops accents, punctuation and the possessive, but "plans" keeps its s; taking
    // that off is the work of fold.
    EXPECT_EQ(titleWords(QStringLiteral("Café Plans, Sam’s board!")), (QStringList{"cafe", "plans", "sam", "board"}));
    EXPECT_EQ(fold(QStringLiteral("boards")), QStringLiteral("board"));
    EXPECT_EQ(fold(QStringLiteral("ideas")), QStringLiteral("idea"));
    // A final s is not always a plural: cutting it would turn these into "clas" and "bu".
    EXPECT_EQ(fold(QStringLiteral("class")), QStringLiteral("class"));
    EXPECT_EQ(fold(QStringLiteral("bus")), QStringLiteral("bus"));
    EXPECT_EQ(nameWords(QStringLiteral("the board")), (QStringList{"the", "board"}));
}

TEST(NamedBoard, PicksTheBoardTheWordsName) {
    // Both titles occur in the words; the fuller match wins.
    EXPECT_EQ(picked(boards({"Launch Plan", "Launch"}), "put it on my Launch Plan board"), QStringLiteral("Launch Plan"));
    // Part of a title is enough when no other board competes for it.
    EXPECT_EQ(picked(boards({"Q3 Roadmap"}), "add this to the Q3 board"), QStringLiteral("Q3 Roadmap"));
    EXPECT_EQ(picked(boards({"Ideas"}), "add it to the ideas board"), QStringLiteral("Ideas"));
    EXPECT_EQ(picked(boards({"Café Plans"}), "cafe plans board"), QStringLiteral("Café Plans"));
    EXPECT_EQ(picked(boards({"Sam"}), "put it on Sam's board"), QStringLiteral("Sam"));
}

TEST(NamedBoard, GivesNoBoardRatherThanGuess) {
    // The reverse of a partial title: the words say more than the title does, so "Launch" is not
    // taken for "Launch Plan".
    EXPECT_EQ(picked(boards({"Launch"}), "put it on my Launch Plan board"), std::nullopt);
    // Equal titles cannot be told apart, so neither row is chosen.
    EXPECT_EQ(picked(boards({"Launch Plan", "Launch Plan"}), "put it on my Launch Plan board"), std::nullopt);
    // The title occurs, but the word "board" does not.
    EXPECT_EQ(picked(boards({"Ideas"}), "write these ideas down"), std::nullopt);
    EXPECT_EQ(picked(boards({"Launch"}), "make a new board for the launch"), std::nullopt);
    EXPECT_EQ(picked(boards({"Ideas"}), "create a board called Ideas"), std::nullopt);
    EXPECT_EQ(picked(boards({"Untitled board", "Untitled"}), "put it on the untitled board"), std::nullopt);
}

TEST(NamedBoard, MayNameABoard) {
    EXPECT_FALSE(mayNameABoard(QStringLiteral("make a new board for the launch"), {}));
    EXPECT_FALSE(mayNameABoard(QStringLiteral("start another one"), {}));
    EXPECT_FALSE(mayNameABoard(QStringLiteral("   "), {}));
    EXPECT_TRUE(mayNameABoard(QStringLiteral("put it on my launch board"), {}));
    // Differs from the "create a marketing board" case in the verb, and that alone turns the
    // answer to false.
    EXPECT_TRUE(mayNameABoard(QStringLiteral("the marketing board is a mess"), {}));
    EXPECT_FALSE(mayNameABoard(QStringLiteral("create a marketing board"), {}));
    // "board" is not said here; the word shared with the title passed as second argument is
    // enough.
    EXPECT_TRUE(mayNameABoard(QStringLiteral("use the plans I wrote"), QStringLiteral("Launch Plans")));
    EXPECT_FALSE(mayNameABoard(QStringLiteral("use what I wrote"), QStringLiteral("Launch Plans")));
}

TEST(NamedBoard, QueryIsUpToThreeWordsBeforeBoard) {
    // Four words stand before "board" after "the"; the three nearest are kept, so "big" falls
    // away.
    EXPECT_EQ(boardNameQuery(QStringLiteral("move it to the big marketing launch tracker board")),
              QStringLiteral("marketing launch tracker"));
    EXPECT_EQ(boardNameQuery(QStringLiteral("the board")), QString());
    // "my board" yields no name, so the search goes on to the next mention; the plural counts and
    // the result is lower-case.
    EXPECT_EQ(boardNameQuery(QStringLiteral("my board, then the Q3 boards")), QStringLiteral("q3"));
}

TEST(NamedBoard, TitleMatch) {
    // Exact is meant after folding: "the" is ignored and "Plans" equals "plan".
    EXPECT_EQ(titleMatch(QStringLiteral("Launch Plans"), QStringLiteral("the launch plan")), QStringLiteral("exact"));
    EXPECT_EQ(titleMatch(QStringLiteral("launch"), QStringLiteral("Launch Plan")), QStringLiteral("near"));
    // One word out of two was near; one out of three is too little.
    EXPECT_EQ(titleMatch(QStringLiteral("launch"), QStringLiteral("Launch Plan Draft")), std::nullopt);
    EXPECT_EQ(titleMatch(QString(), QStringLiteral("Launch")), std::nullopt);
}
