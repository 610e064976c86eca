/*
 * These tests run the idea and carousel calls of ActionRequiredService against a scripted HTTP
 * server and a cloud store. Generation and slide calls are judged by the JSON body that reached
 * the server and by the result made from each scripted reply. Autosave, reject and resolve are
 * judged by reading documents back through admin, with settle() run between the call and the read.
 * A later server.on for the same path replaces the earlier reply, so the order of lines inside a
 * test matters.
 */
#include <gtest/gtest.h>

#include "clock_support.h"
#include "services/activity/action_required_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using platform::cloud::CloudMap;
using qh::test::runTask;

namespace {

const QString kIdea = QStringLiteral("/api/v1/content-plans/generate-from-idea");
const QString kRegen = QStringLiteral("/api/v1/content-plans/carousel/regenerate-slide");
const QString kInfo = QStringLiteral("/api/v1/content-plans/carousel/slide-info");

class IdeaTest : public test::SignedInCloudTest {
protected:
    // Signing in as ada fixes both the user_id expected in request bodies and the users/ada prefix
    // of the stored documents.
    void SetUp() override { signIn("ada"); }
    // Builds an item from a small base event. The extra keys are written last and at the top
    // level, so they can replace a base key or, like description, sit beside title and not inside
    // widgetConfig.
    static ActionRequiredItem idea(Json config, Json extra = Json::object()) {
        Json m{{"eventId", "ev1"}, {"avatarId", "av1"}, {"title", "Idea"}, {"widgetConfig", config}};
        for (auto &[k, v] : extra.items()) m[k] = v;
        return ActionRequiredItem::fromJson(m);
    }
    // Gives the body of the latest POST to the path. With no request it gives a null Json, so a
    // call that was never sent shows as a failed comparison and not as an access to an empty list.
    Json sentBody(const QString &path) {
        const auto sent = server.requestsTo("POST", path);
        return sent.isEmpty() ? Json() : sent.back().json();
    }
};

TEST_F(IdeaTest, StartsGenerationWithTheIdeasBrief) {
    server.on("POST", kIdea).replyJson(200, Json{{"mode", "storyboard"}, {"editor_url", "/ai?x=1"}});
    // The mixed spellings are deliberate input: "Carousel" and "X" must be sent in lower case, and
    // "travel" must gain the # that "#growth" already has.
    const IdeaStartResult r = runTask(ActionRequiredService::generateFromIdea(
        idea({{"format", "Carousel"}, {"hook", "Stop scrolling"}, {"hashtags", {"travel", "#growth"}}, {"platforms", {"X"}},
              {"referenceImages", {"https://a.example/r.png"}}})));
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.isStoryboard());
    EXPECT_EQ(r.editorUrl, "/ai?x=1");
    // Comparing the dumped text also pins the order of the keys. The idea names no slide count, so
    // the 4 is filled in by the service.
    EXPECT_EQ(sentBody(kIdea).dump(),
              R"({"user_id":"ada","avatar_id":"av1","event_id":"ev1","content_type":"carousel",)"
              R"("brief":"Hook: Stop scrolling\nHashtags: #travel #growth","platforms":["x"],"slides":4,)"
              R"("user_references":["https://a.example/r.png"]})");

    // A format that is not known falls back to text.
    EXPECT_EQ(ActionRequiredService::ideaContentType(idea({{"format", "podcast"}})), "text");
    // Without a hook or hashtags the brief comes from the description, and without that from the
    // title.
    EXPECT_EQ(ActionRequiredService::ideaBrief(idea(Json::object(), {{"description", "Desc"}})), "Desc");
    EXPECT_EQ(ActionRequiredService::ideaBrief(idea(Json::object())), "Idea");

    // A 200 status is not enough: success set to false in the body makes the start fail.
    server.on("POST", kIdea).replyJson(200, Json{{"success", false}});
    EXPECT_FALSE(runTask(ActionRequiredService::generateFromIdea(idea(Json::object()))).ok);
    // A 200 reply whose body can't be parsed still counts as started, with "generation" as the
    // mode and no editor address.
    server.on("POST", kIdea).reply(200, "not json");
    EXPECT_EQ(runTask(ActionRequiredService::generateFromIdea(idea(Json::object()))), (IdeaStartResult{true, "generation"}));
    // A refused request gives the default result, equal in every compared field to one that never
    // started.
    server.on("POST", kIdea).reply(501, R"({"detail":"no"})");
    EXPECT_EQ(runTask(ActionRequiredService::generateFromIdea(idea(Json::object()))), IdeaStartResult{});
}

// Calls under the server client's limits: a stalled server ends in each call's failure value.
TEST_F(IdeaTest, StalledIdeaAndSlideCallsFail) {
    auto &manual = *clock.operator->();
    server.on("POST", kIdea).never();
    server.on("POST", kRegen).never();
    server.on("POST", kInfo).never();
    // Each call has its own form of failure: a result with ok false, a message text, and an empty
    // value.
    EXPECT_FALSE(test::runWithClock(manual, ActionRequiredService::generateFromIdea(idea(Json::object())), std::chrono::seconds(1),
                                    std::chrono::minutes(5)).ok);
    EXPECT_EQ(test::runWithClock(manual, ActionRequiredService::regenerateCarouselSlide("d1", 2, "H", " ", "S", {}),
                                 std::chrono::seconds(1), std::chrono::minutes(5)),
              QStringLiteral("Network error \u2014 try again"));
    EXPECT_FALSE(test::runWithClock(manual, ActionRequiredService::carouselSlideInfo("d1"), std::chrono::seconds(1),
                                    std::chrono::minutes(5)));
}

TEST_F(IdeaTest, SlideRegeneration) {
    server.on("POST", kRegen).reply(200, "{}");
    // An empty return means success here, since a returned text is the error to show.
    EXPECT_FALSE(runTask(ActionRequiredService::regenerateCarouselSlide("d1", 2, "H", "  ", "S", {})));
    // The blank scene prompt and the empty reference list are left out of the body, not sent as
    // empty values.
    EXPECT_EQ(sentBody(kRegen).dump(), R"({"user_id":"ada","draft_id":"d1","slot":2,"headline":"H","sticker":"S"})");
    // The message depends on the reply: a detail text is passed on as it is, an unreadable body
    // gives the status number, and readable JSON without a detail gives the plain sentence.
    server.on("POST", kRegen).reply(422, R"({"detail":"Slot is busy"})");
    EXPECT_EQ(runTask(ActionRequiredService::regenerateCarouselSlide("d1", 2, "H", " sky ", "S", {"r"})), "Slot is busy");
    EXPECT_EQ(sentBody(kRegen)["scene_prompt"], "sky");
    server.on("POST", kRegen).reply(500, "<html>");
    EXPECT_EQ(runTask(ActionRequiredService::regenerateCarouselSlide("d1", 2, "H", "", "S", {})), "Regenerate failed (500)");
    server.on("POST", kRegen).reply(400, "{}");
    EXPECT_EQ(runTask(ActionRequiredService::regenerateCarouselSlide("d1", 2, "H", "", "S", {})), "Regenerate failed");

    server.on("POST", kInfo).replyJson(200, Json{{"slides", Json::array()}});
    EXPECT_EQ(runTask(ActionRequiredService::carouselSlideInfo("d1")), (Json{{"slides", Json::array()}}));
    // The route still answers 400 from above, which would give "Regenerate failed"; the different
    // text shows that the missing sign-in decides the result.
    signOut();
    EXPECT_EQ(runTask(ActionRequiredService::regenerateCarouselSlide("d1", 2, "H", "", "S", {})), "Not signed in");
}

TEST_F(IdeaTest, AutosaveKeepsTheFirstProposedValueOnce) {
    // The stored proposal has a hook and an angle but no slides, so the edit below changes one
    // proposed value and adds a new one.
    admin.set("users/ada/action_required_events/ev1",
              CloudMap{{"status", "pending"}, {"widgetConfig", CloudMap{{"hook", "Old hook"}, {"angle", "A"}}}});
    EXPECT_TRUE(runTask(ActionRequiredService::autosaveIdeaEdits("ev1", Json{{"hook", "New hook"}, {"slides", 6}})));
    settle();
    auto config = admin.read("users/ada/action_required_events/ev1")->value("widgetConfig").toMap();
    EXPECT_EQ(config.value("hook").toString(), "New hook");
    // Edits are merged into widgetConfig, so keys that were not edited survive.
    EXPECT_EQ(config.value("angle").toString(), "A");
    EXPECT_EQ(config.value("original").toMap(), (CloudMap{{"hook", "Old hook"}}));  // slides was never proposed
    EXPECT_EQ(config.value("slides").toInt(), 6);

    // By now the stored hook is "New hook". The copy under original must stay "Old hook", or a
    // second edit would lose the value first proposed.
    EXPECT_TRUE(runTask(ActionRequiredService::autosaveIdeaEdits("ev1", Json{{"hook", "Third"}})));
    settle();
    config = admin.read("users/ada/action_required_events/ev1")->value("widgetConfig").toMap();
    EXPECT_EQ(config.value("original").toMap().value("hook").toString(), "Old hook");
    EXPECT_EQ(config.value("hook").toString(), "Third");

    // An edit without keys and an edit of an event that does not exist both report false.
    EXPECT_FALSE(runTask(ActionRequiredService::autosaveIdeaEdits("ev1", Json::object())));
    EXPECT_FALSE(runTask(ActionRequiredService::autosaveIdeaEdits("missing", Json{{"hook", "x"}})));
}

TEST_F(IdeaTest, RejectAndResolve) {
    // The loop is tied to the event through source_ref, "idea:" followed by the event id. It may
    // be dropped only when the event itself could be rejected.
    admin.set("users/ada/loops/lp1", CloudMap{{"source_ref", "idea:ev1"}, {"state", "waiting"}});
    EXPECT_FALSE(runTask(ActionRequiredService::rejectIdea("ev1", QString("meh"))));  // no event document
    settle();
    EXPECT_EQ(admin.read("users/ada/loops/lp1")->value("state").toString(), "waiting");

    admin.set("users/ada/action_required_events/ev1", CloudMap{{"status", "pending"}});
    EXPECT_TRUE(runTask(ActionRequiredService::rejectIdea("ev1", QString("  meh "))));
    settle();
    const auto event = admin.read("users/ada/action_required_events/ev1");
    EXPECT_EQ(event->value("status").toString(), "rejected");
    EXPECT_EQ(event->value("rejectedReason").toString(), "meh");
    EXPECT_EQ(admin.read("users/ada/loops/lp1")->value("state").toString(), "dropped");

    // resolveIdea is run on an event already rejected, and its status replaces the earlier one.
    runTask(ActionRequiredService::resolveIdea("ev1"));
    settle();
    EXPECT_EQ(admin.read("users/ada/action_required_events/ev1")->value("status").toString(), "resolved");
}

TEST_F(IdeaTest, IdsThatWouldReachAnotherDocumentAreRefused) {
    // Appended to the events collection, the id "ev1/notes/n1" would name this deeper document. It
    // carries the status and hook that the calls below would change.
    const QString nested = QStringLiteral("users/ada/action_required_events/ev1/notes/n1");
    admin.set(nested, CloudMap{{"status", "pending"}, {"widgetConfig", CloudMap{{"hook", "old"}}}});
    EXPECT_FALSE(runTask(ActionRequiredService::rejectIdea("ev1/notes/n1")));
    EXPECT_FALSE(runTask(ActionRequiredService::autosaveIdeaEdits("ev1/notes/n1", Json{{"hook", "new"}})));
    runTask(ActionRequiredService::resolveIdea("ev1/notes/n1"));
    EXPECT_FALSE(runTask(ActionRequiredService::getEvent("ev1/notes/n1")));
    settle();
    EXPECT_EQ(admin.read(nested)->value("status").toString(), "pending");
    // The seeding through admin.set leaves no journal entry, so an empty journal also rules out a
    // write that stored the same values again.
    EXPECT_TRUE(admin.journalFor(nested).empty());
}

} // namespace
