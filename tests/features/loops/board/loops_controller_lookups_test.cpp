/*
 * Checks how ids are resolved to approval events, cards and requests, and that the answers follow
 * later changes. The tests put cards, approvals and computer asks into the controller through its
 * setters, then look them up. Each setter replaces what was held before, so a lookup that worked
 * earlier must fail once its source is gone.
 */
#include <gtest/gtest.h>

#include "features/loops/board/loops_controller.h"
#include "services/loops/model/loop.h"
#include "platform/time/clock.h"

using namespace qh;

namespace {

ActionRequiredItem lookupEvent(const char *eventId, const char *reviewId, const char *title = "Post the teaser") {
    return ActionRequiredItem::fromJson(
        {{"eventId", eventId}, {"reviewId", reviewId}, {"status", "pending"}, {"title", title}, {"widgetType", "approval"}});
}

LoopPtr lookupCard(const char *id, Json doc) {
    doc["text"] = "Write the newsletter";
    return std::make_shared<const Loop>(Loop::fromFirestore(id, doc));
}

} // namespace

TEST(LoopsControllerLookups, TargetsFindTheirEventAndCard) {
    // Declared before the controller so that the clock is destroyed after it.
    platform::ScopedManualClock clock;
    LoopsController controller;
    const LoopPtr stored = lookupCard("c1", Json::object());
    controller._setLoops({stored});
    controller.setApprovals({lookupEvent("e1", " r1 "), lookupEvent("e2", "r2")});

    using T = LoopsController::ApprovalTarget;
    // The target's fields are event id, review id and card id, in that order. An event id is
    // returned as given, although no event "ex" is held.
    EXPECT_EQ(controller.eventIdFor(T{"ex", "r1", std::nullopt}), "ex") << "an event id wins";
    EXPECT_EQ(controller.eventIdFor(T{std::nullopt, "r1", std::nullopt}), "e1") << "review ids are trimmed";
    EXPECT_EQ(controller.eventIdFor(T{std::nullopt, "r9", std::nullopt}), std::nullopt);
    EXPECT_EQ(controller.eventIdFor(T{}), std::nullopt);

    const LoopPtr byEvent = controller.cardFor(T{std::nullopt, "r2", std::nullopt});
    ASSERT_TRUE(byEvent);
    // The card of an event is named "ar_" plus the event id: r2 leads to e2, and e2 to ar_e2.
    EXPECT_EQ(byEvent->id, "ar_e2");
    EXPECT_EQ(controller.cardFor(T{std::nullopt, std::nullopt, "c1"}), stored) << "the very card object";
    // Falling back to c1 here would show a card that has nothing to do with the event asked for.
    EXPECT_FALSE(controller.cardFor(T{"e9", std::nullopt, "c1"})) << "an unknown event finds nothing, not the card";
    EXPECT_FALSE(controller.cardFor(T{}));

    ASSERT_TRUE(controller.eventFor("e2"));
    EXPECT_EQ(controller.eventFor("e2")->reviewId, "r2");
    controller.setApprovals({lookupEvent("e3", "r3")});
    EXPECT_FALSE(controller.eventFor("e2")) << "the map follows a change of the approvals";
    EXPECT_TRUE(controller.eventFor("e3"));
}

TEST(LoopsControllerLookups, RequestsOfRunsEventsAndComputerAsks) {
    platform::ScopedManualClock clock;
    LoopsController controller;
    // A run that needs input is a request by itself: its "needs" text becomes the title.
    const LoopPtr waiting = lookupCard("c1", {{"run", {{"status", "needs_input"}, {"needs", "Which tone?"}, {"needs_kind", "question"}}}});
    const LoopPtr idle = lookupCard("c2", Json::object());
    controller._setLoops({waiting, idle});
    controller.setApprovals({lookupEvent("e1", "r1")});

    const std::optional<RequestModel> question = controller.requestFor(*waiting);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->title, "Which tone?");
    EXPECT_FALSE(controller.requestFor(*idle));

    const LoopPtr eventCard = controller.cardFor(LoopsController::ApprovalTarget{"e1", std::nullopt, std::nullopt});
    ASSERT_TRUE(eventCard);
    EXPECT_TRUE(controller.requestFor(*eventCard)) << "an event card shows its event's request";
    // The card object is still held, but its request is looked up anew in the approvals, now
    // empty.
    controller.setApprovals({});
    EXPECT_FALSE(controller.requestFor(*eventCard)) << "an event no longer pending has no request";

    RequestModel ask;
    ask.id = "k1";
    ask.title = "Run this command?";
    // Loose asks are found through a card id made of "ar_device_" and the ask's id. Asks in byCard
    // are found through the id of the card they belong to.
    LoopsController::SplitAsks asks;
    asks.loose = {ask};
    RequestModel runAsk;
    runAsk.id = "k2";
    asks.byCard.insert("c2", runAsk);
    controller.setComputerAsks(asks);
    const Loop askCard = Loop::fromFirestore("ar_device_k1", {{"text", "x"}});
    ASSERT_TRUE(controller.requestFor(askCard));
    EXPECT_EQ(controller.requestFor(askCard)->title, "Run this command?");
    // This card had no request before the asks were set.
    EXPECT_EQ(controller.requestFor(*idle)->id, "k2") << "a card's own computer ask";
    controller.setComputerAsks({});
    EXPECT_FALSE(controller.requestFor(askCard)) << "answered elsewhere: gone";
}
