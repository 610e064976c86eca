/*
 * Pins the words and flags a card shows: the editor button, the title, the archive rules and the
 * main action. Every card is built from a literal document through Loop::fromFirestore, so the
 * parsing rules of Loop apply before CardPresentation sees anything. The tables list their cases
 * next to the exact label expected, and several rows fit more than one rule in order to fix which
 * rule wins. Only the main action test replaces the clock, because a running card is judged by the
 * age of its last update.
 */
#include <gtest/gtest.h>

#include "services/loops/model/card_presentation.h"
#include "services/loops/model/loop.h"
#include "platform/time/clock.h"

using namespace qh;

TEST(CardEditorLabel, ByTheEditorAgentElseByTheAddress) {
    // run is the bare run map, wrapped into a document in the loop below.
    struct Row {
        Json run;
        const char *label;
    };
    // The editor agent beats the address: "music" wins over a /board link. Without
    // editor_agent_id, agent_id is used, but an editor_agent_id of "primary" gives the general
    // label and does not fall through to agent_id "image". In addresses, mode=music beats
    // fromSceneList=1, and outer blanks and letter case do not matter.
    const std::vector<Row> rows = {
        {{{"editor_agent_id", "music"}, {"editor_url", "https://x.test/board"}}, "Open music"},
        {{{"editor_agent_id", "studio"}}, "Open video"},
        {{{"agent_id", "board"}}, "Open board"},
        {{{"editor_agent_id", "primary"}, {"agent_id", "image"}}, "Open editor"},
        {{{"editor_url", "https://x.test/ai?fromSceneList=1&mode=music"}}, "Open music"},
        {{{"editor_url", "https://x.test/ai?fromSceneList=1"}}, "Open video"},
        {{{"editor_url", " https://x.test/Studio/IMAGE/edit "}}, "Open image"},
        {{{"editor_url", "https://x.test/openreel/p1"}}, "Open video"},
        {{{"editor_url", "https://x.test/home"}}, "Open editor"},
        {Json::object(), "Open editor"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(CardPresentation::editorLabel(Loop::fromFirestore("lp", {{"run", r.run}})), r.label) << r.run.dump();
}

namespace {
// Fills in a text only when the key is missing, so a test may pass its own placeholder title. The
// document is taken by value and the caller's map stays as it was.
Loop cpCard(Json doc) {
    if (!doc.contains("text")) doc["text"] = "x";
    return Loop::fromFirestore("lp_t", doc);
}
} // namespace

TEST(CardPresentationTitles, PlaceholdersLongTitlesAndToolRequests) {
    // A placeholder title gives way to the first sentence of the run's prompt.
    EXPECT_EQ(CardPresentation::title(cpCard({{"text", "Untitled video"}, {"run", {{"prompt", "Make a 30s teaser. Use the logo."}}}})),
              "Make a 30s teaser.");
    // Without a run the agent_task prompt serves, and an exclamation mark ends the sentence too.
    EXPECT_EQ(CardPresentation::title(cpCard({{"text", "New chat"}, {"agent_task", {{"prompt", "Plan the week!\nThen rest"}}}})),
              "Plan the week!");
    // With no prompt to borrow from, the placeholder itself is shown rather than an empty title.
    EXPECT_EQ(CardPresentation::title(cpCard({{"text", "Untitled"}})), "Untitled");

    // One over and exactly at the limit: 121 characters are cut to 117 plus the ellipsis, while
    // 120 stay whole.
    const QString long121(121, u'a'), long120(120, u'b');
    EXPECT_EQ(CardPresentation::title(cpCard({{"text", "untitled"}, {"run", {{"prompt", toStd(long121)}}}})),
              QString(117, u'a') + "…");
    EXPECT_EQ(CardPresentation::cut(long120), long120);
    // This text has 124 characters. Its first 117 are 116 letters and one blank, and that blank is
    // dropped so that the ellipsis follows a letter.
    EXPECT_EQ(CardPresentation::cut(QString(116, u'c') + "    tail"), QString(116, u'c') + "…");

    EXPECT_EQ(CardPresentation::title(cpCard({{"text", "Run img_generate(prompt)"}, {"run", {{"parent_run_id", "lp_p"}}}})),
              "Generate an image(prompt)");
    EXPECT_EQ(CardPresentation::title(cpCard({{"text", "Run img_generate(prompt)"}})), "Generate an image(prompt)")
        << "a plain card's title too";

    // A delegated step is named by its content title, else by the quoted name in its text.
    EXPECT_EQ(CardPresentation::title(cpCard({{"text", "Write it. Then more"}, {"context", {{"content_title", "Spring promo"}}},
                                              {"run", {{"parent_run_id", "lp_p"}}}})),
              "Spring promo");
    // parent_run_id marks the delegated step; the curly quotes are what delimit the name.
    EXPECT_EQ(CardPresentation::title(cpCard({{"text", "Make the document titled \u201CQ3 plan\u201D for me. Soon"},
                                              {"run", {{"parent_run_id", "lp_p"}}}})),
              "Q3 plan");
    // With neither a content title nor a quoted name, the first sentence is used.
    EXPECT_EQ(CardPresentation::title(cpCard({{"text", "Check the cuts. Then export"}, {"run", {{"parent_run_id", "lp_p"}}}})),
              "Check the cuts.");
}

TEST(CardPresentationTitles, ArchiveAndEditorChats) {
    // Filed, yet with an open question: the question outranks the filed flag, so the card does not
    // count as archived.
    const Loop asking = cpCard({{"filed", true}, {"run", {{"status", "needs_input"}, {"needs_kind", "question"}}}});
    EXPECT_FALSE(CardPresentation::isArchived(asking));
    EXPECT_EQ(CardPresentation::archiveBlockReason(asking), "Answer this request before archiving.");
    EXPECT_TRUE(CardPresentation::isArchived(cpCard({{"filed", true}})));
    EXPECT_EQ(CardPresentation::archiveBlockReason(cpCard({{"next_fire_at", "2026-06-01T09:00:00Z"}, {"repeat", {{"freq", "daily"}}}})),
              "Remove the schedule before archiving.");

    // Both parts are needed: an editor address on the run and a conversation id of a fitting form.
    // The next two checks take away one part each.
    EXPECT_TRUE(CardPresentation::chatLivesInEditor(
        cpCard({{"conversation_id", "c_video_1"}, {"run", {{"editor_url", "https://x/video"}}}})));
    EXPECT_FALSE(CardPresentation::chatLivesInEditor(cpCard({{"conversation_id", "c_video_1"}})));
    EXPECT_FALSE(CardPresentation::chatLivesInEditor(
        cpCard({{"conversation_id", "c_legacy_1"}, {"run", {{"editor_url", "https://x/video"}}}})));
}

TEST(CardPresentationPrimaryLabel, FirstRowThatApplies) {
    // Must exist before the table, because row "j" stamps its run with this clock's current time
    // and so counts as freshly updated.
    platform::ScopedManualClock clock;
    // Row order mirrors precedence: "a" is proposed but filed, so filing wins, and "h" is done
    // with a stopped run, so done wins. Row "ar_e" has no run at all; its gate reference alone
    // asks for a review.
    const struct {
        const char *id;
        Json doc;
        const char *label;
    } rows[] = {
        {"a", {{"state", "proposed"}, {"filed", true}}, "View details"},
        {"b", {{"state", "proposed"}, {"source_ref", "idea:ev1"}}, "Review idea"},
        {"c", {{"state", "proposed"}}, "Add to my tasks"},
        {"d", {{"run", {{"status", "needs_input"}, {"needs_kind", "approval"}}}}, "Review request"},
        {"ar_e", {{"source_ref", "gate:ev2"}}, "Review request"},
        {"f", {{"run", {{"status", "stopped"}}}}, "Review & resume"},
        {"g", {{"run", {{"status", "failed"}}}}, "Review & resume"},
        {"h", {{"state", "done"}, {"run", {{"status", "stopped"}}}}, "View result"},
        {"i", Json::object(), "View task"},
        {"j", {{"run", {{"status", "running"}, {"updated_at", Loop::_iso(clock->now())->toStdString()}}}}, "View progress"},
    };
    for (const auto &r : rows) {
        // The table is const, so the text is added to a copy.
        Json doc = r.doc;
        doc["text"] = "Card";
        EXPECT_EQ(CardPresentation::primaryLabel(Loop::fromFirestore(r.id, doc)), r.label) << r.id;
    }
}
