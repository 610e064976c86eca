/*
 * Checks that each tracking call appends one entry with the right action and payload to the
 * signed-in person's usage document for the day, and that nothing is written while signed out. The
 * calls return no result, so the tests settle pending work and then read the document back through
 * `admin`.
 */
#include <gtest/gtest.h>
#include "platform/cloud/db/cloud_json.h"
#include "platform/json_fields.h"
#include "services/activity/user_activity_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;

namespace {

class UserActivityTest : public SignedInCloudTest {
protected:
    // Reads today's document of u1, so a test must sign in under that id. A document that does not
    // exist yet counts as no activities.
    Json activities() {
        settle();
        const auto doc = admin.read("users/u1/usage/" + UserActivityService::dayKey());
        if (!doc) return Json::array();
        return platform::cloud::toJson(*doc)["activities"];
    }
};

TEST_F(UserActivityTest, EachTrackCallAddsItsActionAndPayload) {
    signIn("u1");
    struct Case {
        std::function<void()> track;
        Json expected;  // the activity without its "timestamp"
    };
    // Optional arguments leave their key out when not given. query_length counts UTF-16 units:
    // "héllo " has six and the globe emoji takes two, which makes 8.
    const std::vector<Case> cases = {
        {[] { UserActivityService::trackError("toggleRecording_start", "voice_recording_error"); },
         {{"action", "error_encountered"}, {"error_type", "voice_recording_error"}, {"context", "toggleRecording_start"}}},
        {[] { UserActivityService::trackFeatureDiscovered("feed"); }, {{"action", "feature_discovered"}, {"feature", "feed"}}},
        {[] { UserActivityService::trackShowcaseCompleted("journal", "first"); },
         {{"action", "showcase_completed"}, {"showcase_type", "first"}, {"context", "journal"}}},
        {[] { UserActivityService::trackPreferenceAnswered("yes", "q1"); },
         {{"action", "preference_answered"}, {"question", "q1"}, {"answer", "yes"}}},
        {[] { UserActivityService::trackCharacterCreated("c1"); }, {{"action", "character_created"}, {"character_id", "c1"}}},
        {[] { UserActivityService::trackCharacterViewed("c2"); }, {{"action", "character_viewed"}, {"character_id", "c2"}}},
        {[] { UserActivityService::trackScenarioViewed("s1"); }, {{"action", "scenario_viewed"}, {"scenario_id", "s1"}}},
        {[] { UserActivityService::trackAgentChatInitiated(QString::fromUtf8("héllo 🌍")); },
         {{"action", "agent_chat_initiated"}, {"query_length", 8}}},
        {[] { UserActivityService::trackAgentChatInitiated(); }, {{"action", "agent_chat_initiated"}}},
        {[] { UserActivityService::trackAccountDeleteButtonClicked(); }, {{"action", "account_delete_button_clicked"}}},
    };
    // All cases write to the same document, so after case i it must hold i + 1 entries, with the
    // newest last.
    for (size_t i = 0; i < cases.size(); ++i) {
        cases[i].track();
        const Json all = activities();
        ASSERT_EQ(all.size(), i + 1) << cases[i].expected.dump();
        Json got = all.back();
        // The time is only checked for presence, then removed so that the rest can be compared
        // exactly.
        EXPECT_TRUE(got.contains("timestamp"));
        got.erase("timestamp");
        EXPECT_EQ(got, cases[i].expected);
        clock->advance(std::chrono::microseconds(1));  // distinct times, as real calls have
    }
}

TEST_F(UserActivityTest, NothingIsWrittenWhileSignedOut) {
    UserActivityService::trackFeatureDiscovered("feed");
    settle();
    // Looks at the whole users tree, so a write under any user id would fail this.
    EXPECT_TRUE(admin.dump("users").empty());
}

} // namespace
