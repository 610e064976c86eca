/*
 * Runs a reading's moves through DetailAnalysisState against a scripted server, from an Analysis
 * built from JSON to the cards the state offers. A change shows at once and marks the card busy,
 * then a POST confirms it or the old value comes back. The entry is shared with the state, so the
 * tests can check both the card and the data behind it. Replies are registered before the call
 * that triggers the request, and outcomes are read after busy clears.
 */
#include <gtest/gtest.h>

#include "features/analysis/detail_analysis_state.h"
#include "platform/registry/navigator.h"
#include "shared/journal/journal_move_actions.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;

namespace {

// A string becomes the legacy next_move field and anything else next_moves. A null id leaves the
// key out altogether.
std::shared_ptr<Analysis> entryWith(Json moves, const char *id = "e1") {
    Json map{{"date", "2026-12-16T08:00:00.000Z"}, {"title", "A quiet start"}, {"entry", "Tea at dawn"}};
    if (id) map["id"] = id;
    if (moves.is_string()) map["next_move"] = moves;
    else map["next_moves"] = std::move(moves);
    return std::make_shared<Analysis>(Analysis::fromJson(map));
}

// An index past the end gives an empty map rather than a failure, so a missing card reads as not
// busy with blank fields.
QVariantMap card(const DetailAnalysisState &s, int i) { return s.moves().value(i).toMap(); }

} // namespace

// A message needs move_newly_done to be the boolean true; the string "true" does not count.
// newly_completed then picks the wording, and leaving it out works like false. A body that is not
// an object, or not JSON at all, gives no message.
TEST(ReadingMoves, AnswersChooseTheMadeMessage) {
    const QString again = "Another one made. Quietly impressive.";
    const struct {
        const char *body;
        std::optional<QString> message;
    } cases[] = {
        {R"({"move_newly_done": true, "newly_completed": true})", JournalMoveActions::DefaultMadeMessage},
        {R"({"move_newly_done": true, "newly_completed": false})", again},
        {R"({"move_newly_done": true})", again},
        {R"({"move_newly_done": "true", "newly_completed": true})", std::nullopt},
        {R"({"newly_completed": true})", std::nullopt},
        {R"([true])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(JournalMoveActions::madeMessageFrom(c.body), c.message) << c.body;

    // An unknown kind such as dance falls back to REFLECT.
    const struct {
        const char *kind, *label;
    } kinds[] = {{"body", "BODY"}, {"connect", "CONNECT"}, {"voice", "VOICE"}, {"create", "CREATE"},
                 {"ship", "SHIP IT"}, {"rest", "REST"}, {"reflect", "REFLECT"}, {"dance", "REFLECT"}};
    for (const auto &k : kinds) EXPECT_EQ(DetailAnalysisState::kindLabel(k.kind), k.label) << k.kind;
}

class ReadingMovesOnline : public SignedInCloudTest {
protected:
    ReadingMovesOnline() { signIn("u1"); }
};

TEST_F(ReadingMovesOnline, TheLegacySingleMoveKeepsItsStatusThroughTheEntry) {
    // The bare text has no id, kind or effort, so the card fills in m1, REFLECT and ~15 min. The
    // filled-in m1 is also what goes to the server as move_id.
    auto entry = entryWith("Stretch before bed");
    DetailAnalysisState s;
    s.setEntry(entry);
    ASSERT_EQ(s.moves().size(), 1);
    EXPECT_EQ(card(s, 0).value("label"), "REFLECT");
    EXPECT_EQ(card(s, 0).value("effort"), "~15 min");
    EXPECT_EQ(card(s, 0).value("id"), "m1");
    EXPECT_EQ(s.movesTitle(), "Next move");
    EXPECT_EQ(s.madePill(), "");

    server.on("POST", "/journal/move/e1").replyJson(200, Json{{"move_newly_done", true}, {"newly_completed", false}});
    s.setMoveStatus("m1", "done");
    EXPECT_EQ(card(s, 0).value("label"), "MADE") << "shown at once";
    EXPECT_TRUE(card(s, 0).value("busy").toBool());
    ASSERT_TRUE(waitUntil([&] { return !card(s, 0).value("busy").toBool(); }));
    EXPECT_EQ(card(s, 0).value("message"), "Another one made. Quietly impressive.");
    EXPECT_EQ(entry->nextMoveStatus, "done") << "the single move's status is where it is saved";
    EXPECT_FALSE(entry->nextMoves.has_value()) << "no list of moves is made up for it";
    const Json sent = server.requestsTo("POST", "/journal/move/e1").first().json();
    EXPECT_EQ(sent, (Json{{"status", "done"}, {"source", "app"}, {"move_id", "m1"}}));
}

TEST_F(ReadingMovesOnline, UndoForgetsTheMessageAndARefusalPutsTheMoveBack) {
    auto entry = entryWith(Json::array({{{"id", "a"}, {"text", "Walk"}, {"kind", "body"}, {"status", "done"}},
                                        {{"id", "b"}, {"text", "Call Sam"}, {"kind", "connect"}},
                                        {{"id", "c"}, {"text", "Rest"}, {"kind", "rest"}, {"status", "dismissed"}}}));
    DetailAnalysisState s;
    s.setEntry(entry);
    EXPECT_EQ(s.movesTitle(), "Next moves");
    // Move a is done, b is open and c is dismissed; a dismissed move still counts in the total.
    EXPECT_EQ(s.madePill(), "1 of 3 made");
    EXPECT_EQ(card(s, 2).value("label"), "SET ASIDE");

    server.on("POST", "/journal/move/e1").replyJson(200, Json{{"move_newly_done", true}, {"newly_completed", false}});
    s.setMoveStatus("b", "done");
    ASSERT_TRUE(waitUntil([&] { return !card(s, 1).value("busy").toBool(); }));
    ASSERT_EQ(card(s, 1).value("message"), "Another one made. Quietly impressive.");
    s.setMoveStatus("b", "open");
    EXPECT_EQ(card(s, 1).value("message"), JournalMoveActions::DefaultMadeMessage) << "forgotten at once";
    s.setMoveStatus("b", "done");  // busy: ignored
    ASSERT_TRUE(waitUntil([&] { return !card(s, 1).value("busy").toBool(); }));
    // The earlier reply would bring its message back and hide whether undo had cleared it. An
    // empty object brings none, so the card falls back to the default text.
    server.on("POST", "/journal/move/e1").replyJson(200, Json::object());
    s.setMoveStatus("b", "done");
    ASSERT_TRUE(waitUntil([&] { return !card(s, 1).value("busy").toBool(); }));
    EXPECT_EQ(card(s, 1).value("message"), JournalMoveActions::DefaultMadeMessage) << "the first message is gone";
    // Done, open and done again make three; the call made while busy sent nothing.
    EXPECT_EQ(server.requestsTo("POST", "/journal/move/e1").size(), 3);

    // Move a starts as done while the entry's own nextMoveStatus is unset. A refusal must restore
    // each to its former value, so the entry's field ends as nullopt and not as a copy of done.
    server.on("POST", "/journal/move/e1").reply(500);
    s.setMoveStatus("a", "open");
    EXPECT_EQ(entry->nextMoveStatus, "open") << "the first move mirrors at once";
    ASSERT_TRUE(waitUntil([&] { return !card(s, 0).value("busy").toBool(); }));
    EXPECT_EQ(card(s, 0).value("status"), "done");
    EXPECT_EQ(entry->nextMoveStatus, std::nullopt) << "and back";
}

TEST_F(ReadingMovesOnline, ARefusedChangeIsUndoneEvenAfterTheReadingCloses) {
    auto entry = entryWith(Json::array({{{"id", "a"}, {"text", "Walk"}}}));
    server.on("POST", "/journal/move/e1").reply(503);
    {
        // The inner scope destroys the state without waiting for the answer. The rollback
        // therefore has to reach the entry, which the test keeps alive, without relying on the
        // state.
        DetailAnalysisState s;
        s.setEntry(entry);
        s.setMoveStatus("a", "dismissed");
        EXPECT_EQ(entry->nextMoves->at(0).status, "dismissed");
    }
    // The request's arrival does not mean its 503 has been handled, so a second wait covers the
    // rollback. The JSON gave no status, and the move returns to open.
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo("POST", "/journal/move/e1").size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return entry->nextMoves->at(0).status == "open"; }));
}

TEST_F(ReadingMovesOnline, AnEntryWithoutAnIdOffersItsMovesButDoesNothing) {
    auto entry = entryWith(Json::array({{{"id", "a"}, {"text", "Walk"}}}), nullptr);
    DetailAnalysisState s;
    s.setEntry(entry);
    EXPECT_EQ(s.moves().size(), 1);
    EXPECT_FALSE(s.canAddToList("a"));
    s.setMoveStatus("a", "done");
    s.addMoveToList("a", {{"due_at", "2026-12-16T21:00:00.000Z"}, {"has_time", true}});
    // No busy flag marks the end of a call that does nothing, so settle() comes before the checks
    // to let stray work show itself.
    settle();
    EXPECT_EQ(card(s, 0).value("status"), "open");
    EXPECT_FALSE(card(s, 0).value("listed").toBool());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ReadingMovesOnline, ARefusedAddSaysWhyInASnackbar) {
    auto entry = entryWith(Json::array({{{"id", "a"}, {"text", "Walk"}, {"when", "tonight"}}}));
    DetailAnalysisState s;
    s.setEntry(entry);
    ASSERT_TRUE(s.canAddToList("a"));
    EXPECT_EQ(card(s, 0).value("when"), "tonight");
    const QVariantMap pick{{"due_at", "2026-12-16T21:00:00.000Z"}, {"has_time", true}};
    // The server's detail is trimmed and shown if something is left. Two spaces trim to nothing
    // and an array has no detail, so both give the general text.
    const struct {
        int status;
        Json body;
        QString shown;
    } refusals[] = {{409, Json{{"detail", "  "}}, "Could not add it to your list. Try again."},
                    {409, Json{{"detail", "  Your list is full. "}}, "Your list is full."},
                    {500, Json::array(), "Could not add it to your list. Try again."}};
    // The snackbar belongs to the Navigator singleton and outlasts each round. Without the
    // dismiss() at the end of the loop, an old text could satisfy the next check, and the last one
    // would still find the bar showing.
    platform::MessageHost &bar = platform::Navigator::instance().snackbar();
    for (const auto &r : refusals) {
        server.on("POST", "/journal/move/e1/list").replyJson(r.status, r.body);
        s.addMoveToList("a", pick);
        EXPECT_TRUE(card(s, 0).value("listed").toBool()) << "shown at once";
        ASSERT_TRUE(waitUntil([&] { return !card(s, 0).value("busy").toBool(); }));
        EXPECT_FALSE(card(s, 0).value("listed").toBool());
        EXPECT_EQ(bar.text(), r.shown);
        bar.dismiss();
    }
    // The body is empty, so the move stays listed without any confirming field in the reply.
    server.on("POST", "/journal/move/e1/list").replyJson(200, Json::object());
    s.addMoveToList("a", pick);
    ASSERT_TRUE(waitUntil([&] { return !card(s, 0).value("busy").toBool(); }));
    EXPECT_TRUE(entry->nextMoves->at(0).listed);
    EXPECT_FALSE(bar.showing());
}
