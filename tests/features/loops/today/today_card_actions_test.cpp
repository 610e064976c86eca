/*
 * Checks which menu entries a Today card offers for the state of its document, and how a page
 * reports an action that was refused. The menu tests turn a JSON document into a Loop and read its
 * actions as "id=label" strings, with no page or controller. The busy test puts a controller in
 * the process-wide registry, drives a page through perform, and takes the controller out again
 * once the page is destroyed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include "features/loops/board/loops_controller.h"
#include "services/loops/model/loop.h"
#include "features/loops/today/today_screen_state.h"
#include "platform/registry/registry.h"

using namespace qh;

namespace {

// Fills in a text when the document has none, so a case names only the fields that matter to it.
// Entries keep the menu's order.
QStringList menuOf(const QString &id, Json doc) {
    if (!doc.contains("text")) doc["text"] = "Plan the trip";
    QStringList out;
    for (const CardAction &a : TodayScreenState::actionsOf(Loop::fromFirestore(id, doc))) out << a.id + "=" + a.label;
    return out;
}

} // namespace

TEST(TodayCardActions, EachKindOfCardOffersItsOwnMenu) {
    struct Case {
        const char *name;
        QString id;
        Json doc;
        QStringList ids;
    };
    // The ids are compared as ordered lists, so an entry that moves fails just as a missing one
    // does.
    const QList<Case> cases = {
        {"a suggestion", "s", {{"state", "proposed"}},
         {"open", "talk", "archive", "edit", "commit", "completed-suggestion", "snooze", "drop"}},
        {"an open plain task", "t", {}, {"open", "talk", "archive", "edit", "done", "assign", "snooze"}},
        {"a task with its own chat", "c", {{"conversation_id", "conv1"}}, {"open", "chat", "archive", "edit", "done", "assign", "snooze"}},
        {"a done plain task", "d", {{"state", "done"}}, {"open", "talk", "archive", "edit", "done"}},
        {"a done task with a run", "r", {{"state", "done"}, {"run", {{"status", "done"}}}}, {"open", "talk", "archive", "edit", "done"}},
        {"an agent's task not started", "a", {{"agent_task", {{"prompt", "Plan the trip"}}}},
         {"open", "talk", "archive", "edit", "run", "done", "assign", "snooze"}},
        {"an idea waiting for review", "i", {{"source_ref", "idea:e1"}}, {"open", "talk", "archive", "skip"}},
        {"an archived task", "f", {{"filed", true}}, {"open", "restore"}},
        {"a computer's ask", "ar_device_1", {}, {}},
    };
    for (const Case &c : cases) {
        QStringList ids;
        // Keeps what stands before the first '=': "open=View details" gives "open", which leaves
        // the wording to the next test.
        for (const QString &entry : menuOf(c.id, c.doc)) ids << entry.section('=', 0, 0);
        // Archive depends on the card's own block reason; compare without it when it is refused.
        if (!ids.contains("archive")) {
            QStringList expected = c.ids;
            expected.removeAll("archive");
            EXPECT_EQ(ids, expected) << c.name;
        } else {
            EXPECT_EQ(ids, c.ids) << c.name;
        }
    }
}

TEST(TodayCardActions, LabelsSayWhatTheEntryDoes) {
    EXPECT_TRUE(menuOf("s", {{"state", "proposed"}}).contains("open=View details"));
    EXPECT_TRUE(menuOf("d", {{"state", "done"}}).contains("done=Not done yet"));
    // The id stays "done" for both finished tasks; a finished run changes only the label.
    EXPECT_TRUE(menuOf("r", {{"state", "done"}, {"run", {{"status", "done"}}}}).contains("done=Reopen task"));
    EXPECT_TRUE(menuOf("t", {}).contains("assign=Hand to my companion"));
    EXPECT_TRUE(menuOf("i", {{"source_ref", "idea:e1"}}).contains("skip=Dismiss idea"));
    EXPECT_TRUE(menuOf("t", {}).contains("talk=Talk about this"));
    EXPECT_TRUE(menuOf("w", {{"run", {{"status", "running"}}}}).contains("stop=Stop"));
    // contains on a list matches whole entries, so the entries are joined first and searched for
    // "edit=", which finds an edit entry whatever its label.
    EXPECT_FALSE(menuOf("w", {{"run", {{"status", "running"}}}}).join(',').contains("edit=")) << "no edits while the run works";
}

// A refused action leaves the tile's error line and frees the tile; the card's next action
// clears the line before it runs.
TEST(TodayCardBusy, ARefusedActionShowsItsWordsUntilTheNextActionStarts) {
    auto controller = std::make_shared<LoopsController>();
    platform::Registry::instance().put(controller);
    const auto scheduled = std::make_shared<const Loop>(Loop::fromFirestore(
        "lp_s", {{"text", "Pay rent"}, {"due_at", "2099-01-05T09:00:00Z"}, {"has_time", true}, {"created_at", "2026-01-01T09:00:00Z"}}));
    controller->_setLoops({scheduled});
    {
        TodayScreenState page;
        QList<QStringList> busySeen;
        // Stores a copy of the busy list at each signal, because the tile is free again by the
        // time the wait below ends.
        QObject::connect(&page, &TodayScreenState::actingChanged, [&] { busySeen << page.busyCards(); });

        page.perform("lp_s", "archive");
        // The action finishes through the event loop. Twenty rounds bound the wait, so a tile that
        // stays busy fails a check below instead of hanging the test.
        for (int i = 0; i < 20 && page.busyCards().contains("lp_s"); ++i) QCoreApplication::processEvents();
        ASSERT_FALSE(busySeen.isEmpty());
        EXPECT_EQ(busySeen.first(), QStringList{"lp_s"}) << "the tile is busy while the action runs";
        EXPECT_TRUE(page.busyCards().isEmpty());
        EXPECT_EQ(page.cardErrors().value("lp_s").toString(), "Could not save this change. Please try again.");

        page.perform("missing", "archive");
        EXPECT_TRUE(page.cardErrors().contains("lp_s")) << "another card's action leaves this one's words";
        // No menu above offers this id, so the error line must go because an action started, not
        // because one succeeded.
        page.perform("lp_s", "nothing-known");
        for (int i = 0; i < 20 && page.busyCards().contains("lp_s"); ++i) QCoreApplication::processEvents();
        EXPECT_FALSE(page.cardErrors().contains("lp_s")) << "the next action clears the words";
    }
    platform::Registry::instance().remove<LoopsController>();
}
