/*
 * Drives LoopCardDetail with its outside steps replaced by hooks that only write down what they
 * were asked to do. A tap looks up the request named in the card's source ref, then ends in a
 * sheet, a chat, an editor, the run sheet or nowhere, and the log shows which. The hooks are
 * shared static state, so the fixture installs them before a test and clears them afterwards. The
 * idea tests put in their own set, to follow what happens after the review sheet: starting,
 * rejecting or discussing.
 */
#include <gtest/gtest.h>

#include "run_task.h"

#include "services/loops/model/loop.h"
#include "features/loops/today/loop_card_detail.h"
#include "features/requests/action_required_item.h"
#include "services/activity/action_required_service.h"

using namespace qh;
using test::runTask;

namespace {

LoopPtr routedCard(const QString &id, Json doc) {
    if (!doc.contains("text")) doc["text"] = "Review the post";
    return std::make_shared<const Loop>(Loop::fromFirestore(id, doc));
}

// Only arguments that are not empty are written, so a row that leaves out the stage, link or chat
// tests the item with its default there.
ActionRequiredItem event(const QString &id, const QString &stage = {}, const QString &editorUrl = {}, const QString &chat = {}) {
    ActionRequiredItem item;
    item.eventId = id;
    if (!stage.isEmpty()) item.widgetConfig.stage = stage;
    if (!editorUrl.isEmpty()) item.widgetConfig.editorUrl = editorUrl;
    if (!chat.isEmpty()) item.widgetConfig.conversationId = chat;
    return item;
}

// What each tap opened, in order: "sheet:E", "chat:C", "editor:U", "run:ID".
class LoopCardDetailRoutes : public ::testing::Test {
protected:
    QStringList opened;
    QList<ActionRequiredItem> events;
    // When false, the editor hook reports failure and logs nothing, which sends the route on to
    // its next choice.
    bool editorOpens = true;
    // Called inside the sheet hook before it returns, so a test can act while the first tap is
    // still under way.
    std::function<void()> whileSheetShows;

    void SetUp() override {
        LoopCardDetail::HooksForTesting h;
        // The hooks take their arguments by value: a coroutine keeps such copies in its own frame,
        // while a reference could outlive the caller's string.
        h.findEvent = [this](QString id) -> QCoro::Task<std::optional<ActionRequiredItem>> {
            for (const ActionRequiredItem &e : events)
                if (e.eventId == id) {
                    std::optional<ActionRequiredItem> hit = e;
                    co_return hit;
                }
            co_return std::nullopt;
        };
        h.openSheet = [this](ActionRequiredItem item) -> QCoro::Task<> {
            opened << "sheet:" + item.eventId;
            if (whileSheetShows) whileSheetShows();
            co_return;
        };
        h.openEditor = [this](QString url, std::optional<QString>) -> QCoro::Task<bool> {
            if (editorOpens) opened << "editor:" + url;
            co_return editorOpens;
        };
        h.openChat = [this](QString id, QString) -> QCoro::Task<> {
            opened << "chat:" + id;
            co_return;
        };
        LoopCardDetail::setHooksForTesting(std::move(h));
    }
    // The hooks capture this fixture, which is destroyed after each test, so they must not stay
    // installed.
    void TearDown() override { LoopCardDetail::setHooksForTesting({}); }
    // Returns whether the tap was handled. The callback stands for the caller's run sheet and logs
    // the card's id, so "run:c" means the route was handed back to the caller.
    bool tap(const LoopPtr &c) {
        return runTask(LoopCardDetail::open(c, [this](LoopPtr x) {
            opened << "run:" + x->id;
            return true;
        }));
    }
};

} // namespace

TEST_F(LoopCardDetailRoutes, EachKindOfCardOpensItsOwnPlace) {
    struct Case {
        const char *name;
        LoopPtr card;
        ActionRequiredItem event;
        bool editorOpens;
        bool handled;
        QString opened;
    };
    // Two rows share this run and differ only in the event's stage: "generating" leads to the
    // run's chat, "review" to the sheet, although the run is still working.
    const Json activeRun = {{"status", "running"}, {"conversation_id", "run_chat"}};
    // The part of the source ref after the colon is the event id, so "draft:e1" finds event "e1".
    // A storyboard tries the editor first, then the event's chat, then the sheet: with the editor
    // failing, "evt_chat" gives "chat:evt_chat", and without a chat the result is "sheet:e1". Rows
    // with handled false expect an empty log, since the caller then has to act.
    const QList<Case> cases = {
        {"a plain card", routedCard("c", {}), event("x"), true, false, ""},
        {"a request card", routedCard("c", {{"source_ref", "draft:e1"}}), event("e1"), true, true, "sheet:e1"},
        {"its request is gone", routedCard("c", {{"source_ref", "draft:gone"}}), event("e1"), true, false, ""},
        {"an empty event id", routedCard("c", {{"source_ref", "draft:"}}), event(""), true, false, ""},
        {"a storyboard", routedCard("c", {{"source_ref", "idea:e1"}}), event("e1", "storyboarding", "/board/b1"), true, true, "editor:/board/b1"},
        {"a storyboard the editor cannot open", routedCard("c", {{"source_ref", "idea:e1"}}), event("e1", "storyboarding", "/board/b1", "evt_chat"),
         false, true, "chat:evt_chat"},
        {"a storyboard with nowhere else to go", routedCard("c", {{"source_ref", "idea:e1"}}), event("e1", "storyboarding", "/board/b1"), false,
         true, "sheet:e1"},
        {"a generation", routedCard("c", {{"source_ref", "idea:e1"}, {"run", activeRun}}), event("e1", "generating"), true, true, "chat:run_chat"},
        {"in review while the run works", routedCard("c", {{"source_ref", "idea:e1"}, {"run", activeRun}}), event("e1", "review"), true, true,
         "sheet:e1"},
        {"a done idea without a run", routedCard("c", {{"source_ref", "idea:e1"}, {"state", "done"}}), event("e1"), true, false, ""},
        {"a done idea with a run", routedCard("c", {{"source_ref", "idea:e1"}, {"state", "done"}, {"run", {{"status", "done"}}}}), event("e1"),
         true, true, "run:c"},
        {"an agent's job", routedCard("c", {{"run", {{"status", "queued"}}}}), event("x"), true, true, "run:c"},
        {"a request's own card", routedCard("ar_e1", {{"source_ref", "gate:e1"}, {"run", {{"status", "needs_input"}}}}), event("e1"), true,
         true, "sheet:e1"},
        {"a request's card whose request is gone", routedCard("ar_gone", {{"source_ref", "gate:gone"}, {"run", {{"status", "needs_input"}}}}),
         event("e1"), true, false, ""},
        // Its event id lives in the source ref: without one there is nothing to open, not even the run sheet.
        {"a request's card without its event id", routedCard("ar_e1", {{"run", {{"status", "needs_input"}}}}), event("e1"), true, false, ""},
    };
    // One fixture serves all rows, so the log, the events and the editor's answer are set again
    // for each; otherwise an earlier row would show up in the next one's log.
    for (const Case &c : cases) {
        opened.clear();
        events = {c.event};
        editorOpens = c.editorOpens;
        EXPECT_EQ(tap(c.card), c.handled) << c.name;
        EXPECT_EQ(opened.join(','), c.opened) << c.name;
    }
}

TEST_F(LoopCardDetailRoutes, ASecondTapWhileASheetShowsOpensNothing) {
    events = {event("e1"), event("e2")};
    bool second = false;
    // The second tap starts from within the first one's sheet hook, so the first call has not
    // finished when it is made.
    whileSheetShows = [&] {
        whileSheetShows = {};
        second = tap(routedCard("other", {{"source_ref", "draft:e2"}}));
    };
    EXPECT_TRUE(tap(routedCard("c", {{"source_ref", "draft:e1"}})));
    EXPECT_TRUE(second) << "handled, so the caller opens no editor either";
    EXPECT_EQ(opened, QStringList{"sheet:e1"});
    EXPECT_FALSE(LoopCardDetail::busy());
    // The busy mark must be dropped when the sheet closes, or later taps would be swallowed as
    // handled without opening anything.
    EXPECT_TRUE(tap(routedCard("c", {{"source_ref", "draft:e2"}}))) << "free again after the sheet closed";
}

// The idea review sheet's ways out, once it has closed.
TEST_F(LoopCardDetailRoutes, AnIdeaStartsItsGenerationAndSaysHowItWent) {
    QStringList said;
    IdeaStartResult next;
    LoopCardDetail::HooksForTesting h;
    h.generate = [&](ActionRequiredItem item) -> QCoro::Task<IdeaStartResult> {
        opened << "generate:" + item.eventId;
        co_return next;
    };
    h.openEditor = [this](QString url, std::optional<QString>) -> QCoro::Task<bool> {
        if (editorOpens) opened << "editor:" + url;
        co_return editorOpens;
    };
    h.say = [&](QString text, bool failure) { said << (failure ? "failed: " : "") + text; };
    // These hooks refer to locals of the test, so they may be called only while its body runs;
    // TearDown then takes them out.
    LoopCardDetail::setHooksForTesting(std::move(h));

    const struct {
        IdeaStartResult result;
        bool editorOpens;
        QString said;
    } cases[] = {
        {{false, "generation", std::nullopt}, true, "failed: Couldn't start that one. Tap it and try again."},
        {{true, "generation", std::nullopt}, true, "Making it — the card will show you when it's ready."},
        {{true, "storyboard", "https://edit/1"}, true, "Storyboard open — block out the shots and the video follows."},
        {{true, "storyboard", "https://edit/1"}, false, "Storyboard ready — open Quarnhold in your browser to lay it out."},
    };
    for (const auto &c : cases) {
        next = c.result;
        editorOpens = c.editorOpens;
        // Only the messages are cleared between rows. The log of opened places keeps growing,
        // which lets the count after the loop cover all four results: two are storyboards, but one
        // of them meets an editor that does not open, leaving a single entry.
        said.clear();
        runTask(LoopCardDetail::startGeneration(event("ev_1")));
        EXPECT_EQ(said, QStringList{c.said});
    }
    EXPECT_EQ(opened.count("editor:https://edit/1"), 1) << "only a storyboard opens the editor";
}

TEST_F(LoopCardDetailRoutes, ATurnedDownIdeaIsRejectedWithTheReasonGivenOrLeftWhenDismissed) {
    // Three answers have to be kept apart: a reason, an empty reason and no answer at all.
    std::optional<QString> answer;
    QStringList rejected, discussed;
    LoopCardDetail::HooksForTesting h;
    h.askRejectReason = [&]() -> QCoro::Task<std::optional<QString>> { co_return answer; };
    h.reject = [&](QString id, QString reason) -> QCoro::Task<bool> {
        rejected << id + "|" + reason;
        co_return true;
    };
    h.discuss = [&](QString id, QString kind) -> QCoro::Task<> {
        discussed << kind + ":" + id;
        co_return;
    };
    LoopCardDetail::setHooksForTesting(std::move(h));

    answer = QStringLiteral("Too generic");
    runTask(LoopCardDetail::rejectIdea(event("ev_1")));
    // An optional holding an empty string still has a value, so this idea is rejected and logged
    // as "ev_2|". Only the reset below, with no value, leaves the idea alone.
    answer = QString();  // "Just no"
    runTask(LoopCardDetail::rejectIdea(event("ev_2")));
    answer.reset();      // dismissed
    runTask(LoopCardDetail::rejectIdea(event("ev_3")));
    EXPECT_EQ(rejected, (QStringList{"ev_1|Too generic", "ev_2|"}));

    // This item has a review id and no event id, so it is discussed as a post draft under "rv_9",
    // while an item with just an event id goes as an approval.
    ActionRequiredItem draft;
    draft.reviewId = QStringLiteral("rv_9");
    runTask(LoopCardDetail::discussIdea(event("ev_1")));
    runTask(LoopCardDetail::discussIdea(draft));
    EXPECT_EQ(discussed, (QStringList{"approval:ev_1", "post_draft:rv_9"}));
    EXPECT_EQ(LoopCardDetail::ideaRejectReasons(),
              (QStringList{"Not their voice", "Seen it before", "Too generic", "Wrong topic", "Wrong format"}));
}
