/*
 * Covers the automation policy as data, as panel state and as a rendered QML panel. The model
 * tests fix how strictly JSON is read and in what order it is written. The panel tests answer the
 * policy route from a fake server and count its requests, because a load is started by input
 * changes rather than by an explicit call. Waiting on those counts also tells a new load from the
 * state an earlier one left behind.
 */
#include <gtest/gtest.h>

#include "features/avatar_setup/automation_policy.h"
#include "features/avatar_setup/automation_policy_widget_state.h"
#include <QQuickItem>
#include <QTimer>
#include "pointer_input.h"
#include "qml_harness.h"
#include "signed_in_cloud.h"

using namespace qh;
using qh::test::waitUntil;

TEST(AutomationPolicyModel, FlagsAreBooleansAndCountsNumbers) {
    EXPECT_EQ(AutomationPolicy::fromJson(Json::object()), AutomationPolicy());
    // Flags accept only JSON booleans, so "true" and 1 both read as false without an error. Counts
    // accept fractions and drop them: 2.7 gives 2 and -1.5 gives -1, where rounding down would
    // give -2. Negative counts are not raised to zero.
    const AutomationPolicy p = AutomationPolicy::fromJson(
        Json{{"autoVideo", "true"}, {"videosPerDay", 2.7}, {"autoMusic", true}, {"musicPerDay", -1.5}, {"autoText", 1},
             {"autoApprove", {{"music", true}, {"text", "true"}}}});
    EXPECT_FALSE(p.autoVideo) << "the word true written as text is not a flag";
    EXPECT_EQ(p.videosPerDay, 2);
    EXPECT_TRUE(p.autoMusic);
    EXPECT_EQ(p.musicPerDay, -1) << "cut toward zero";
    EXPECT_FALSE(p.autoText);
    EXPECT_TRUE(p.autoApprove.music);
    EXPECT_FALSE(p.autoApprove.text);
    // Counts are stricter than flags: a number written as text throws, as does an approval block
    // that is not an object. The panel test below relies on this to produce a failed load.
    EXPECT_THROW(AutomationPolicy::fromJson(Json{{"videosPerDay", "2"}}), std::invalid_argument);
    EXPECT_THROW(AutomationPolicy::fromJson(Json{{"autoApprove", Json::array()}}), std::invalid_argument);

    AutomationPolicy copy = p.clone();
    EXPECT_EQ(copy, p);
    copy.autoApprove.video = true;
    EXPECT_FALSE(p.autoApprove.video) << "a clone shares nothing";
    const Json form = p.toJson();
    QStringList keys;
    for (auto it = form.begin(); it != form.end(); ++it) keys << QString::fromStdString(it.key());
    // List equality depends on order, so this fixes the sequence of the written keys as well as
    // their names.
    EXPECT_EQ(keys, (QStringList{"autoVideo", "videosPerDay", "autoMusic", "musicPerDay", "autoImage", "imagesPerDay", "autoText",
                                 "textPostsPerDay", "autoJournalEntries", "journalEntriesPerDay", "autoApprove"}));
}

namespace {
class AutomationPanelTest : public test::SignedInCloudTest {
protected:
    AutomationPanelTest() { signIn("ada"); }
};
} // namespace

TEST_F(AutomationPanelTest, ThePolicyLoadsForTheAvatarAndAFailedReadKeepsIt) {
    server.on("GET", "/api/v1/automation/avatars/{uid}/{avatar}/policy")
        .replyJson(200, Json{{"policy", {{"autoImage", true}, {"imagesPerDay", 3}}}});
    AutomationPolicyWidgetState panel;
    // Setting the avatar id starts the load. The ? and # in this id would end the path early if
    // they were not percent-encoded, and the route would not match.
    panel.setAvatarId("av?1#x");
    // Waits for a loaded value as well as for the end of loading, because the panel's idle state
    // alone would not prove that the reply was applied.
    ASSERT_TRUE(waitUntil([&] { return !panel.loading() && panel.policy().autoImage; }));
    EXPECT_EQ(panel.policy().imagesPerDay, 3);
    EXPECT_EQ(panel.savedPolicy(), panel.policy());
    const auto asked = server.requestsTo("GET", "/api/v1/automation/avatars/{uid}/{avatar}/policy");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].params.value("avatar"), "av?1#x") << "the avatar id is one encoded segment";

    // Switching automation off asks nothing; on asks again.
    panel.setAutomationEnabled(false);
    panel.setAutomationEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo("GET", "/api/v1/automation/avatars/{uid}/{avatar}/policy").size() == 2; }));

    // The reply is well-formed JSON with status 200, but its count is text, so reading the policy
    // fails rather than the request.
    server.on("GET", "/api/v1/automation/avatars/{uid}/{avatar}/policy").replyJson(200, Json{{"policy", {{"videosPerDay", "2"}}}});
    panel.setAvatarId("av2");
    ASSERT_TRUE(waitUntil([&] { return panel.error().has_value() && !panel.loading(); }));
    EXPECT_EQ(*panel.error(), AutomationPolicyWidgetState::LoadError);
    EXPECT_TRUE(panel.policy().autoImage) << "a failed read keeps the policy";

    server.on("GET", "/api/v1/automation/avatars/{uid}/{avatar}/policy").reply(404, R"({"detail":"none here"})");
    panel.setAvatarId("av3");
    // The error from av2 may still be set, so the wait is on the request count: one for the first
    // avatar, one for switching on again, one for av2 and one for av3.
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo("GET", "/api/v1/automation/avatars/{uid}/{avatar}/policy").size() == 4 && !panel.loading(); }));
    EXPECT_EQ(panel.error(), AutomationPolicyWidgetState::LoadError) << "a refusal is a failed read too";
    EXPECT_TRUE(panel.policy().autoImage);
    EXPECT_EQ(AutomationPolicyWidgetState::sentence(true, "Nova"), "Nova will create content daily based on your settings below.");
}

// A panel made for an avatar that already has automation asks once, not once per input.
TEST_F(AutomationPanelTest, APanelMadeForAnEnabledAvatarAsksOnceAndFollowsItsInputs) {
    const char *route = "/api/v1/automation/avatars/{uid}/{avatar}/policy";
    server.on("GET", route).replyJson(200, Json{{"policy", Json::object()}});
    test::QmlHarness h;
    auto *root = qobject_cast<QQuickItem *>(h.load(
        "AutomationPolicyWidget.qml", {{"automationEnabled", true}, {"avatarId", "av1"}, {"avatarName", "Nova"}, {"isToggling", false}}));
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo("GET", route).size() == 1; }));
    // Extra frames give a duplicate request, one per initial property for example, time to show up
    // before the count is checked again.
    ASSERT_TRUE(h.waitForFrames(3));
    EXPECT_EQ(server.requestsTo("GET", route).size(), 1);
    EXPECT_EQ(h.find<QQuickItem>("automationSentence")->property("text").toString(),
              "Nova will create content daily based on your settings below.");

    // Automation is off when the avatar changes, yet the second request still arrives and carries
    // av2, so following the avatar does not depend on the switch.
    root->setProperty("automationEnabled", false);
    root->setProperty("avatarId", "av2");
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo("GET", route).size() == 2; }));
    EXPECT_EQ(server.requestsTo("GET", route).last().params.value("avatar"), "av2");

    // The button asks the host; while the host switches, it does not react. A stopped timer
    // notes whether the request came.
    root->setWidth(420);
    ASSERT_TRUE(h.waitForFrames(2));
    QTimer asked;
    // The timer serves as a latch: once started it stays active for an hour, far longer than the
    // test runs, so isActive tells whether the signal has come.
    asked.setInterval(std::chrono::hours(1));
    // The string-based connect is needed because root is known here only as a QQuickItem, which
    // has no C++ member for enableRequested.
    QObject::connect(root, SIGNAL(enableRequested()), &asked, SLOT(start()));
    root->setProperty("isToggling", true);
    ASSERT_TRUE(h.waitForFrames(2));
    test::clickItem(h.find<QQuickItem>("automationToggle"));
    ASSERT_TRUE(h.waitForFrames(2));
    EXPECT_FALSE(asked.isActive()) << "pressed while switching";
    root->setProperty("isToggling", false);
    ASSERT_TRUE(h.waitForFrames(2));
    // The same click now has to get through, which shows that isToggling held back the earlier one
    // and not a missed target.
    test::clickItem(h.find<QQuickItem>("automationToggle"));
    EXPECT_TRUE(waitUntil([&] { return asked.isActive(); }));
}
